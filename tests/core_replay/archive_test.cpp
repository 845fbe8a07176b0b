// The archive, delete and unarchive actions, the bring-out, the put-away and the orphan
// sweep on real folders (a Documents folder of each test's own), with the module's
// objects in the fake host: which files move where, what is never deleted, the log
// lines, the sounds played and the host asked to list its folder again.
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_archives.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_liste.h"
#include "core/replay/replay_menu.h"
#include "tests/core_replay/replay_builder.h"
#include "tests/core_replay/replay_disk.h"
#include "tests/core_replay/replay_host.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

// The two 64-bit ids get the personas "Foe" and "Other" in SetUpTestSuite.
constexpr uint64_t kFoe = 0x0110000100000201ull;
constexpr uint64_t kOther = 0x0110000100000202ull;
constexpr uint32_t kRefused = 0x1001D;
constexpr uint32_t kArchived = 0x1001A;
constexpr uint32_t kDone = 0x10000;

constexpr wchar_t kLocalName[] = L"Me";  // the fake Steam's own persona

std::vector<uint32_t> g_sounds;

// This stands in for the host's sound routine once SetUp points rm_sound_original at it. It
// records each sound id in order, ignores its second argument and returns 0.
uint32_t RecordSound(uint32_t sound, uint32_t) {
  g_sounds.push_back(sound);
  return 0;
}

// The tests pass 0 for the local player. 0 against kFoe archives as "Me_vs_Foe", while kFoe
// against kOther is refused as having no local side. Distinct lengths keep each file's bytes
// distinct, so byte comparisons can tell files apart.
Header Match(uint8_t char1, uint8_t char2, uint64_t player1, uint64_t player2, uint32_t length) {
  Header h;
  h.stage = 3;  // "Dojo" in this host
  h.char1 = char1;
  h.char2 = char2;
  h.player1 = player1;
  h.player2 = player2;
  h.length = length;
  return h;
}

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(n) - 1);
  return utf8;
}

// The file names in a folder (names the narrow form cannot hold included).
std::vector<std::wstring> NamesIn(const fs::path& folder) {
  std::vector<std::wstring> names;
  std::error_code error;
  // The error_code overload makes a missing folder yield no names instead of throwing.
  for (const auto& item : fs::directory_iterator(folder, error)) names.push_back(item.path().filename().wstring());
  return names;
}

// Archived replays of the local player "Me", as the module names them.
std::string Archived(const std::string& opponent, const std::string& own, const std::string& host) {
  return "Me_vs_" + opponent + "_" + own + "_vs_#01_Dojo_2024-03-09_21h05__" + host;
}

class ReplayFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartOnce();
    SetPersona(kFoe, "Foe");
    SetPersona(kOther, "Other");
  }

  // The original sound pointer is saved before the swap so TearDown can restore it. The rescan and
  // log baselines are taken after StartVisit, so Rescans() and Logged() see only what the test
  // itself causes.
  void SetUp() override {
    NewFolders();
    sound_ = rm_sound_original;
    uint32_t recorder = 0;
    // RecordSound must be reachable as a host address. If the conversion fails, the test stops
    // instead of letting the module call an unset pointer.
    ASSERT_TRUE(vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&RecordSound), &recorder));
    rm_sound_original = recorder;
    g_sounds.clear();
    g_replayMenu.reglages.recycle = 1;
    rescans_ = Calls().rescans;
    StartVisit(folders_.documents);
    logFrom_ = Log().size();
  }

  void TearDown() override {
    rm_sound_original = sound_;
    g_replayMenu.reglages.recycle = 1;
    // The local name is restored here because one test overwrites it for each case.
    std::wcscpy(g_replayMenu.nomLocal, kLocalName);
    // nullptr clears the Documents folder set for the test, and the folder is then removed without
    // throwing.
    ReplayMenu_DocumentsPourTest(nullptr);
    std::error_code ignored;
    fs::remove_all(folders_.documents, ignored);
  }

  // A Documents folder of its own, with an empty REPLY_SAVE, for a new menu visit.
  void NewFolders() {
    // The counter gives each call in the process a fresh folder, and the process id keeps parallel
    // test processes apart.
    static std::atomic<int> serial{0};
    // The first call finds an empty path and has nothing to remove.
    if (!folders_.documents.empty()) {
      std::error_code ignored;
      fs::remove_all(folders_.documents, ignored);
    }
    folders_ = Folders(fs::temp_directory_path() /
                       ("core_replay_files_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++)));
    // A leftover of an earlier run with the same process id and serial is cleared. This call
    // throws on failure, unlike the ones in TearDown.
    fs::remove_all(folders_.documents);
    fs::create_directories(folders_.save);
  }

  std::vector<uint8_t> Save(const std::string& name, const Header& h) {
    const std::vector<uint8_t> bytes = ReplayFile(h);
    WriteBytes(folders_.save / name, bytes);
    return bytes;
  }

  std::vector<uint8_t> Archive(const std::string& folder, const std::string& name, const Header& h) {
    const std::vector<uint8_t> bytes = ReplayFile(h);
    WriteBytes(folders_.archive / folder / name, bytes);
    return bytes;
  }

  // The list is built from the save folder as it stands, so it is called again after files are
  // brought out or written.
  void Build() { ListAndBuild(host_, folders_.save); }

  void Select(const std::string& name) {
    // A negative index means the name is not in the list, and the assertion stops the test there.
    g_replayMenu.selection = EntryOf(host_, name);
    ASSERT_GE(g_replayMenu.selection, 0) << name;
  }

  bool Logged(const std::string& pattern) const {
    // The pattern is a regex that must end a log line (CR optional), so a trailing field cannot
    // match a longer line's prefix.
    return std::regex_search(LogSince(logFrom_), std::regex("ReplayMenu " + pattern + "\r?\n"));
  }

  std::vector<uint8_t> SaveBytes(const std::string& name) const { return ReadBytes(folders_.save / name); }
  bool InSave(const std::string& name) const { return fs::exists(folders_.save / name); }
  int Rescans() const { return Calls().rescans - rescans_; }
  // Temporary copies left beside the archives.
  size_t Temporaries() const {
    size_t n = 0;
    // A '~' anywhere in the relative path marks a temporary copy, such as
    // "~copie_REPLY00_a.bin.tmp".
    for (const auto& [rel, bytes] : FilesUnder(folders_.archive)) n += rel.find('~') != std::string::npos ? 1 : 0;
    return n;
  }

  // The empty path marks that no folders exist yet, which NewFolders tests before removing.
  Folders folders_{fs::path()};
  HostMenu host_;
  uint32_t sound_ = 0;
  int rescans_ = 0;
  size_t logFrom_ = 0;
};

TEST_F(ReplayFiles, ArchivingWithTheLocalNameOnNeitherSideIsRefusedAndTheFileStays) {
  const std::vector<uint8_t> bytes = Save("REPLY00_a.bin", Match(5, 0x11, kFoe, kOther, 100));
  Build();
  Select("REPLY00_a.bin");
  ReplayMenu_Archivage(host_.Record());

  // Nothing moves: one sound, an unchanged file, an empty archive, an unchanged list and no
  // relisting.
  EXPECT_TRUE(Logged("archive_cote_inconnu 0 0 0")) << LogSince(logFrom_);
  EXPECT_EQ(g_sounds, std::vector<uint32_t>{kRefused});
  EXPECT_EQ(SaveBytes("REPLY00_a.bin"), bytes);
  EXPECT_TRUE(FilesUnder(folders_.archive).empty());
  EXPECT_EQ(g_replayMenu.liste.nombre, 1);
  EXPECT_EQ(Rescans(), 0);
}

TEST_F(ReplayFiles, ArchivingMovesTheReplayIntoItsCharacterFolderUnderItsArchivedNameAndRelists) {
  const Header h = Match(5, 0x11, 0, kFoe, 100);
  const std::vector<uint8_t> bytes = Save("REPLY00_a.bin", h);
  Save("REPLY00_b.bin", Match(1, 2, 0, 0, 7));
  Build();
  Select("REPLY00_a.bin");
  ReplayMenu_Archivage(host_.Record());

  SYSTEMTIME utc;
  SYSTEMTIME local;
  // The header's time is copied as a UTC SYSTEMTIME and converted with the current time zone, so
  // the expected date matches the module's local-time name in any zone.
  std::memcpy(&utc, h.time, sizeof utc);
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
  char date[32];
  snprintf(date, sizeof date, "%04u-%02u-%02u_%02uh%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
           local.wMinute);
  const std::string name = std::string("Me_vs_Foe_#05_vs_#11_Dojo_") + date + "__REPLY00_a.bin";
  EXPECT_EQ(ReadBytes(folders_.archive / "#05" / name), bytes) << name;
  EXPECT_FALSE(InSave("REPLY00_a.bin"));
  EXPECT_EQ(g_sounds, std::vector<uint32_t>{kArchived});
  EXPECT_TRUE(Logged("archive 1 0 0")) << LogSince(logFrom_);
  // Out of the list, and the host lists its folder again.
  ASSERT_EQ(g_replayMenu.liste.nombre, 1);
  // Only REPLY00_b.bin is left, and its char1 of 1 tells it apart from the archived one.
  EXPECT_EQ(g_replayMenu.liste.entrees[0].ordinal, 1u);
  EXPECT_EQ(g_replayMenu.liste.entrees[0].char1, 1);
  EXPECT_EQ(Rescans(), 1);
  // The host is asked to relist with the low byte of kRescanValue.
  EXPECT_EQ(Calls().rescanArgument, kRescanValue & 0xFF);
  EXPECT_EQ(host_.RefreshByte(), 1);
}

TEST_F(ReplayFiles, BringOutStopsWhereTheHostWouldListMoreThanAHundredFiles) {
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  std::vector<std::vector<uint8_t>> archived;
  for (int i = 0; i < 3; ++i)
    archived.push_back(Archive("#05", Archived("CPU", "#05", "REPLY00_" + std::to_string(i) + ".bin"), Match(5, 1, 0, 0, i)));
  Build();
  struct Case {
    uint32_t hostFiles;
    uint32_t copies;
  };
  // Host files plus copies may not pass 100: 97 leaves room for all 3, 98 for 2, 99 for 1 and 100
  // for none. The log gives copies twice and then those left, 3 - copies.
  for (const Case& c : {Case{97, 3}, Case{98, 2}, Case{99, 1}, Case{100, 0}}) {
    vesk::test::WriteHostU32(kFileCount, c.hostFiles);
    const size_t from = Log().size();
    EXPECT_EQ(ReplayMenu_Sortir(5, L""), c.copies) << c.hostFiles;
    const std::string line = "ReplayMenu archives_sorties " + std::to_string(c.copies) + " " +
                             std::to_string(c.copies) + " " + std::to_string(3 - c.copies);
    EXPECT_NE(LogSince(from).find(line), std::string::npos) << LogSince(from);
    for (uint32_t i = 0; i < c.copies; ++i) EXPECT_EQ(SaveBytes("REPLY00_" + std::to_string(i) + ".bin"), archived[i]);
    EXPECT_EQ(Temporaries(), 0u);
    // Each round the copies are put away again and the view returns to all characters, so the next
    // round starts from the same folders.
    EXPECT_EQ(ReplayMenu_Ranger(), c.copies);
    EXPECT_EQ(g_replayMenu.personnageArchive, kTousLesPersonnages);
  }
  EXPECT_EQ(FilesUnder(folders_.save).size(), 1u);
}

TEST_F(ReplayFiles, ThePutAwayDeletesOnlyCopiesOfTheArchivedFile) {
  const std::vector<uint8_t> mine = Save("REPLY00_b.bin", Match(1, 2, 0, 0, 11));
  const std::vector<uint8_t> user = Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  const std::vector<uint8_t> a = Archive("#05", Archived("CPU", "#05", "REPLY00_a.bin"), Match(5, 1, 0, 0, 1));
  Archive("#05", Archived("CPU", "#05", "REPLY00_b.bin"), Match(5, 1, 0, 0, 2));
  Build();
  // REPLY00_b.bin already holds the player's own bytes, so only REPLY00_a.bin is brought out and
  // one is logged as skipped.
  EXPECT_EQ(ReplayMenu_Sortir(5, L""), 1u);
  EXPECT_TRUE(Logged("archives_sorties 1 1 1")) << "REPLY00_b.bin is the player's own\n" << LogSince(logFrom_);
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 1u);
  EXPECT_EQ(SaveBytes("REPLY00_a.bin"), a);
  // A record made while REPLY00_b.bin was a copy, the player's own replay put there since.
  ReplayMenu_Enregistrer("REPLY00_b.bin",
                         (folders_.archive / "#05" / Archived("CPU", "#05", "REPLY00_b.bin")).wstring().c_str());

  EXPECT_EQ(ReplayMenu_Ranger(), 1u);
  EXPECT_TRUE(Logged("archives_rangees 1 0 0")) << LogSince(logFrom_);
  EXPECT_FALSE(InSave("REPLY00_a.bin"));
  EXPECT_EQ(SaveBytes("REPLY00_b.bin"), mine);  // same name as an archive, but the user's
  EXPECT_EQ(SaveBytes("REPLY00_z.bin"), user);
  // The record of REPLY00_b.bin is dropped too, without its file being deleted.
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 0u);
  EXPECT_EQ(FilesUnder(folders_.archive).size(), 2u);
}

TEST_F(ReplayFiles, TheSweepDeletesOnlyCopiesNoRecordHoldsAndLeftoverTemporaries) {
  const std::vector<uint8_t> mine = Save("REPLY00_b.bin", Match(1, 2, 0, 0, 11));
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  const std::vector<uint8_t> a = Archive("#05", Archived("CPU", "#05", "REPLY00_a.bin"), Match(5, 1, 0, 0, 1));
  const std::vector<uint8_t> c = Archive("#0a", Archived("CPU", "#0a", "REPLY00_c.bin"), Match(10, 1, 0, 0, 3));
  Archive("#05", Archived("CPU", "#05", "REPLY00_b.bin"), Match(5, 1, 0, 0, 2));
  // The save folder gets copies identical to archives a and c. A 9-byte temporary stands beside
  // the archives as a leftover.
  WriteBytes(folders_.save / "REPLY00_a.bin", a);
  WriteBytes(folders_.save / "REPLY00_c.bin", c);
  WriteBytes(folders_.archive / "~copie_REPLY00_a.bin.tmp", std::vector<uint8_t>(a.begin(), a.begin() + 9));
  Build();
  // Only c has a record, so the sweep keeps c and removes a, which has no record and matches its
  // archive. b differs from its archive and stays.
  ReplayMenu_Enregistrer("REPLY00_c.bin", (folders_.archive / "#0a" / Archived("CPU", "#0a", "REPLY00_c.bin")).wstring().c_str());

  EXPECT_EQ(ReplayMenu_Balayer(host_.Record()), 1u);
  EXPECT_TRUE(Logged("copies_orphelines 1 0 0")) << LogSince(logFrom_);
  EXPECT_FALSE(InSave("REPLY00_a.bin"));
  EXPECT_EQ(SaveBytes("REPLY00_b.bin"), mine);
  EXPECT_EQ(SaveBytes("REPLY00_c.bin"), c);  // a current record's copy
  EXPECT_EQ(Temporaries(), 0u);
  EXPECT_EQ(Rescans(), 1);
  // Once a visit.
  WriteBytes(folders_.save / "REPLY00_a.bin", a);
  // A second sweep in the same visit does nothing, even though an orphan copy is back.
  EXPECT_EQ(ReplayMenu_Balayer(host_.Record()), 0u);
  EXPECT_TRUE(InSave("REPLY00_a.bin"));
}

TEST_F(ReplayFiles, RecyclingWhenTheNameAndItsSecondAreTakenGivesTheThird) {
  const std::vector<uint8_t> bytes = Save("REPLY00_a.bin", Match(5, 1, 0, 0, 1));
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  // Both the name and its "_2" are taken in the recycle folder, so the deleted file goes to "_3"
  // and the existing two keep their bytes.
  WriteBytes(folders_.recycle / "REPLY00_a.bin", {1});
  WriteBytes(folders_.recycle / "REPLY00_a.bin_2", {2});
  Build();
  Select("REPLY00_a.bin");
  ReplayMenu_Supprimer(host_.Record());

  EXPECT_EQ(ReadBytes(folders_.recycle / "REPLY00_a.bin_3"), bytes);
  EXPECT_EQ(ReadBytes(folders_.recycle / "REPLY00_a.bin"), std::vector<uint8_t>{1});
  EXPECT_EQ(ReadBytes(folders_.recycle / "REPLY00_a.bin_2"), std::vector<uint8_t>{2});
  EXPECT_FALSE(InSave("REPLY00_a.bin"));
  EXPECT_TRUE(Logged("suppression 1 0 0")) << LogSince(logFrom_);
  EXPECT_TRUE(Logged("replay_deplace 0 0 0"));
  EXPECT_EQ(g_sounds, std::vector<uint32_t>{kDone});
  EXPECT_EQ(g_replayMenu.liste.nombre, 1);
  EXPECT_EQ(Rescans(), 1);
}

TEST_F(ReplayFiles, WithoutRecycleDeletingRemovesTheFile) {
  Save("REPLY00_a.bin", Match(5, 1, 0, 0, 1));
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  g_replayMenu.reglages.recycle = 0;
  Build();
  Select("REPLY00_a.bin");
  ReplayMenu_Supprimer(host_.Record());
  EXPECT_FALSE(InSave("REPLY00_a.bin"));
  // With Recycle off the recycle folder is not even created.
  EXPECT_FALSE(fs::exists(folders_.recycle));
  EXPECT_TRUE(Logged("replay_supprime 0 0 0")) << LogSince(logFrom_);
}

TEST_F(ReplayFiles, DeletingABroughtOutCopyRecyclesItsArchivedFile) {
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  const std::string name = Archived("CPU", "#05", "REPLY00_a.bin");
  const std::vector<uint8_t> a = Archive("#05", name, Match(5, 1, 0, 0, 1));
  Build();
  // The bring-out makes REPLY00_a.bin a copy with a record. Build relists so the copy can be
  // selected.
  ASSERT_EQ(ReplayMenu_Sortir(5, L""), 1u);
  Build();
  Select("REPLY00_a.bin");
  ReplayMenu_Supprimer(host_.Record());

  EXPECT_TRUE(Logged("suppression 1 0 1")) << LogSince(logFrom_);
  // Deleting the copy sends the archived file itself to the recycle folder under its archived
  // name. The copy and its record go too.
  EXPECT_EQ(ReadBytes(folders_.recycle / name), a);
  EXPECT_FALSE(fs::exists(folders_.archive / "#05" / name));
  EXPECT_FALSE(InSave("REPLY00_a.bin"));
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 0u);
}

TEST_F(ReplayFiles, RecyclingABroughtOutCopyWhoseArchivedNameIsTakenGivesTheSecond) {
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  const std::string name = Archived("CPU", "#05", "REPLY00_a.bin");
  const std::vector<uint8_t> a = Archive("#05", name, Match(5, 1, 0, 0, 1));
  WriteBytes(folders_.recycle / name, {1});
  Build();
  ASSERT_EQ(ReplayMenu_Sortir(5, L""), 1u);
  Build();
  Select("REPLY00_a.bin");
  ReplayMenu_Supprimer(host_.Record());

  EXPECT_TRUE(Logged("replay_deplace 0 0 0")) << LogSince(logFrom_);
  // The archived name is taken in the recycle folder, so the archive goes to "_2" and the file
  // already there keeps its bytes.
  EXPECT_EQ(ReadBytes(folders_.recycle / (name + "_2")), a);
  EXPECT_EQ(ReadBytes(folders_.recycle / name), std::vector<uint8_t>{1});
  EXPECT_FALSE(fs::exists(folders_.archive / "#05" / name));
  EXPECT_FALSE(InSave("REPLY00_a.bin"));
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 0u);
}

TEST_F(ReplayFiles, UnarchivingIsRefusedWhileTheCopyDiffersAndKeepsOnlyTheCopyOnceItIsTheSame) {
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  const std::vector<uint8_t> other = Save("REPLY00_a.bin", Match(5, 1, 0, 0, 9));
  const std::string name = Archived("CPU", "#05", "REPLY00_a.bin");
  const std::vector<uint8_t> a = Archive("#05", name, Match(5, 1, 0, 0, 1));
  Build();
  // The save folder already holds other bytes under REPLY00_a.bin, so nothing is brought out. The
  // record is then made by hand.
  ASSERT_EQ(ReplayMenu_Sortir(5, L""), 0u);
  // A record made while REPLY00_a.bin was a copy, another replay put there since.
  ReplayMenu_Enregistrer("REPLY00_a.bin", (folders_.archive / "#05" / name).wstring().c_str());
  ASSERT_EQ(g_replayMenu.nombreEnregistrements, 1u);
  Build();
  Select("REPLY00_a.bin");
  // The record alone makes the entry show as archived, so Archivage below unarchives it instead of
  // archiving.
  ASSERT_EQ(g_replayMenu.liste.entrees[g_replayMenu.selection].archived, 1u);

  ReplayMenu_Archivage(host_.Record());
  // The save file's bytes differ from the archive, so both files, the record and the silence are
  // kept.
  EXPECT_TRUE(Logged("desarchivage_refuse 1006 0 0")) << LogSince(logFrom_);
  EXPECT_EQ(ReadBytes(folders_.archive / "#05" / name), a);
  EXPECT_EQ(SaveBytes("REPLY00_a.bin"), other);
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 1u);
  EXPECT_TRUE(g_sounds.empty());

  // Once the save file holds the archive's bytes, unarchiving deletes the archive, keeps the copy
  // and drops the record.
  WriteBytes(folders_.save / "REPLY00_a.bin", a);
  ReplayMenu_Archivage(host_.Record());
  EXPECT_TRUE(Logged("desarchive 1 0 0")) << LogSince(logFrom_);
  EXPECT_FALSE(fs::exists(folders_.archive / "#05" / name));
  EXPECT_EQ(SaveBytes("REPLY00_a.bin"), a);
  EXPECT_EQ(g_replayMenu.liste.entrees[g_replayMenu.selection].archived, 0u);
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 0u);
  EXPECT_EQ(g_sounds, std::vector<uint32_t>{kArchived});
}

// The player's own replay under the host name an archive was filed with: brought out,
// the archive is not taken for it; and a record that still names it (made while a copy
// stood there) deletes neither it nor the archive, with Recycle on or off.
TEST_F(ReplayFiles, APlayersReplayUnderAnArchivedNameIsNeverTakenForTheArchiveNorDeletedInItsPlace) {
  for (const int recycle : {1, 0}) {
    // Each pass repeats SetUp's steps on fresh folders, since one test body runs both Recycle
    // settings.
    NewFolders();
    StartVisit(folders_.documents);
    logFrom_ = Log().size();
    rescans_ = Calls().rescans;
    g_sounds.clear();
    g_replayMenu.reglages.recycle = recycle;
    Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
    const std::vector<uint8_t> mine = Save("REPLY00_a.bin", Match(5, 1, 0, 0, 9));
    const std::string name = Archived("CPU", "#05", "REPLY00_a.bin");
    const std::vector<uint8_t> archived = Archive("#05", name, Match(5, 1, 0, 0, 1));
    Build();
    EXPECT_EQ(ReplayMenu_Sortir(5, L""), 0u) << recycle;
    // The player's file blocks the bring-out; one archive is logged as skipped, and no record is
    // made.
    EXPECT_TRUE(Logged("archives_sorties 0 0 1")) << recycle << "\n" << LogSince(logFrom_);
    EXPECT_EQ(g_replayMenu.nombreEnregistrements, 0u) << recycle;
    Build();
    Select("REPLY00_a.bin");
    EXPECT_EQ(g_replayMenu.liste.entrees[g_replayMenu.selection].archived, 0u) << recycle;

    // A record that names the file makes the delete be refused outright, so neither file moves and
    // no recycle folder appears.
    ReplayMenu_Enregistrer("REPLY00_a.bin", (folders_.archive / "#05" / name).wstring().c_str());
    ReplayMenu_Supprimer(host_.Record());
    EXPECT_TRUE(Logged("suppression_refusee 1006 0 0")) << recycle << "\n" << LogSince(logFrom_);
    EXPECT_EQ(SaveBytes("REPLY00_a.bin"), mine) << recycle;
    EXPECT_EQ(ReadBytes(folders_.archive / "#05" / name), archived) << recycle;
    EXPECT_FALSE(fs::exists(folders_.recycle)) << recycle;
    EXPECT_TRUE(g_sounds.empty()) << recycle;
    EXPECT_EQ(Rescans(), 0) << recycle;
  }
}

TEST_F(ReplayFiles, ArchivingInsideTheViewOfItsCharacterKeepsItListedAsAWholeCopy) {
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  const std::vector<uint8_t> bytes = Save("REPLY00_a.bin", Match(5, 1, 0, 0, 1));
  Build();
  // Bringing out for character 5 sets the view to that character, even though nothing is copied.
  ASSERT_EQ(ReplayMenu_Sortir(5, L""), 0u);
  Select("REPLY00_a.bin");
  ReplayMenu_Archivage(host_.Record());

  // Within the view, archiving copies the file into "#05" instead of moving it. The save file
  // stays as a copy with a record, the list keeps 2 entries and the host is not asked to relist.
  const auto archived = FilesUnder(folders_.archive);
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived.begin()->second, bytes);
  // rfind at position 0 tests that the relative path starts with "#05".
  EXPECT_EQ(archived.begin()->first.rfind("#05", 0), 0u) << archived.begin()->first;
  EXPECT_EQ(SaveBytes("REPLY00_a.bin"), bytes);
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 1u);
  EXPECT_EQ(g_replayMenu.liste.nombre, 2);
  EXPECT_EQ(g_replayMenu.liste.entrees[g_replayMenu.selection].archived, 1u);
  EXPECT_EQ(Rescans(), 0);
}

TEST_F(ReplayFiles, OpponentsAreCountedAndBroughtOutByName) {
  Save("REPLY00_z.bin", Match(1, 2, 0, 0, 7));
  Archive("#05", Archived("Foe", "#05", "REPLY00_a.bin"), Match(5, 1, 0, kFoe, 1));
  Archive("#05", Archived("Foe", "#05", "REPLY00_b.bin"), Match(5, 1, 0, kFoe, 2));
  Archive("#05", Archived("CPU", "#05", "REPLY00_c.bin"), Match(5, 1, 0, 0, 3));
  // "#00" counts: only the other walked ids and names led by the local player do.
  Archive("#00", Archived("Foe", "#00", "REPLY00_d.bin"), Match(0, 1, 0, kFoe, 4));
  // This name does not start with the local "Me", so its opponent is not read.
  Archive("#00", "Other_vs_Foe_#00_vs_#01_Dojo_2024-03-09_21h05__REPLY00_e.bin", Match(0, 1, kOther, kFoe, 5));
  Archive("#11", Archived("Foe", "#11", "REPLY00_f.bin"), Match(0x11, 1, 0, kFoe, 6));  // 17: no name slot
  Build();

  Adversaire opponents[kAdversairesMax];
  ASSERT_EQ(ReplayMenu_Adversaires(opponents), 1u);
  EXPECT_EQ(std::wstring(opponents[0].nom), L"Foe");
  EXPECT_EQ(opponents[0].nombre, 3u);
  // a, b and d are Foe's. c is the CPU's, e is not the local player's and f lies outside the
  // walked ids, so 3 copies come out and the view keeps Foe's name.
  EXPECT_EQ(ReplayMenu_Sortir(kTousLesPersonnages, L"Foe"), 3u);
  for (const char* copy : {"REPLY00_a.bin", "REPLY00_b.bin", "REPLY00_d.bin"}) EXPECT_TRUE(InSave(copy)) << copy;
  EXPECT_FALSE(InSave("REPLY00_c.bin"));
  EXPECT_EQ(std::wstring(g_replayMenu.adversaireArchive), L"Foe");
}

// Names of 22 to 64 characters, some with characters the file-safe rule replaces or trims
// or with a pair at the cut: archived, each is listed by its opponent, who brings out
// every archive again.
TEST_F(ReplayFiles, EveryArchiveIsFoundAgainByItsOpponentWhateverTheNamesLength) {
  const std::wstring smile = L"\xD83D\xDE00";
  const auto m = [](size_t n) { return std::wstring(n, L'm'); };
  const auto f = [](size_t n) { return std::wstring(n, L'f'); };
  struct Case {
    std::wstring local;
    std::wstring opponent;
    // Each key is what the file name holds: made file-safe, cut to 23 characters and trimmed, as
    // in the rows below.
    std::wstring localKey;  // each name as the archived file names hold it: 23 characters
    std::wstring opponentKey;
  };
  const Case cases[] = {
      {m(22), f(22), m(22), f(22)},
      {m(23), f(23), m(23), f(23)},
      {m(24), f(24), m(23), f(23)},
      {m(63), f(63), m(23), f(23)},
      // A persona name of 64 characters does not fit the 63 a name holds: "?", made "_".
      {m(22), f(64), m(22), L"_"},
      {L"m:" + m(20), L"f|" + f(21), L"m_" + m(20), L"f_" + f(21)},
      {L"a/b" + m(21), L"x*" + f(61), L"a_b" + m(20), L"x_" + f(21)},
      {L"m?" + m(61), L"f\"" + f(62), L"m_" + m(21), L"_"},
      // The cut leaves a dot or a blank last: trimmed.
      {m(22) + L".z", f(21) + L" .ff", m(22), f(21)},
      // The cut falls inside a pair: it goes out whole.
      {m(22) + smile, f(21) + smile + smile, m(22), f(21) + smile},
  };
  uint64_t foe = 0x0110000100000300ull;
  for (const Case& c : cases) {
    const std::string row = Utf8(c.local) + " / " + Utf8(c.opponent);
    NewFolders();
    StartVisit(folders_.documents);
    std::wcscpy(g_replayMenu.nomLocal, c.local.c_str());
    // Each case gets a new id, so a persona set in an earlier case is never read.
    SetPersona(++foe, Utf8(c.opponent).c_str());
    Save("REPLY00_a.bin", Match(5, 0x11, 0, foe, 1));
    Save("REPLY00_b.bin", Match(0, 2, 0, foe, 2));
    // kFoe against kOther has no local side, so this file stays in the save folder while the two
    // others are archived.
    Save("REPLY00_z.bin", Match(1, 2, kFoe, kOther, 7));
    // Build and Select are redone for each file because archiving moves the file and changes the
    // list.
    for (const char* name : {"REPLY00_a.bin", "REPLY00_b.bin"}) {
      Build();
      Select(name);
      ReplayMenu_Archivage(host_.Record());
      EXPECT_FALSE(InSave(name)) << row;
    }
    const std::wstring sides = c.localKey + L"_vs_" + c.opponentKey + L"_";
    // Each replay goes into the folder of its first character, 5 or 0.
    const std::vector<std::wstring> five = NamesIn(folders_.archive / "#05");
    const std::vector<std::wstring> zero = NamesIn(folders_.archive / "#00");
    ASSERT_EQ(five.size(), 1u) << row;
    ASSERT_EQ(zero.size(), 1u) << row;
    // The second id in each name comes from char2 of the header, 0x11 or 2.
    EXPECT_EQ(five[0].rfind(sides + L"#05_vs_#11_Dojo_", 0), 0u) << row;
    EXPECT_EQ(zero[0].rfind(sides + L"#00_vs_#02_Dojo_", 0), 0u) << row;

    Adversaire opponents[kAdversairesMax];
    // The one opponent is listed under the cut key, with both archives. Bringing out by that key
    // copies both back, and the put-away removes both.
    ASSERT_EQ(ReplayMenu_Adversaires(opponents), 1u) << row;
    EXPECT_EQ(std::wstring(opponents[0].nom), c.opponentKey) << row;
    EXPECT_EQ(opponents[0].nombre, 2u) << row;
    EXPECT_EQ(ReplayMenu_Sortir(kTousLesPersonnages, c.opponentKey.c_str()), 2u) << row;
    EXPECT_TRUE(InSave("REPLY00_a.bin") && InSave("REPLY00_b.bin")) << row;
    EXPECT_EQ(ReplayMenu_Ranger(), 2u) << row;
  }
}

}  // namespace
}  // namespace replay_test
