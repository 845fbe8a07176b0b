// The replay list built in the fake host: the host's file names and list rows, files in
// a Documents folder of each test's own, player names from the fake Steam; then the
// filters over a list set by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/replay/replay_etat.h"
#include "core/replay/replay_liste.h"
#include "core/replay/replay_noms.h"
#include "tests/core_replay/replay_builder.h"
#include "tests/core_replay/replay_host.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

namespace fs = std::filesystem;

// Steam ids given personas in SetUpTestSuite. The rival's UTF-8 é must show as the wide character
// U+00E9, and the stranger's persona "[unknown]" must show as "?".
constexpr uint64_t kRival = 0x0110000100000101ull;
constexpr uint64_t kStranger = 0x0110000100000102ull;
// The user folder holding the REPLY_SAVE the search must find; the .cache and Other folders SetUp
// makes beside it must be passed over.
constexpr wchar_t kUser[] = L"76561198000000007";
// List rows start at byte 0x1888 of record_ and are 44 bytes apart, each beginning with a
// four-byte host file index; row 3 sits at 0x1888 + 132 = 0x190C.
constexpr uint32_t kRowsAt = 0x1888;
constexpr uint32_t kRowSize = 44;

struct HostFile {
  std::string name;
  std::vector<uint8_t> bytes;  // empty: no file on disk
};

class ReplayList : public ::testing::Test {
 protected:
  // Personas are set once for the whole suite.
  static void SetUpTestSuite() {
    StartOnce();
    SetPersona(kRival, "Rival \xC3\xA9");
    SetPersona(kStranger, "[unknown]");
  }

  // Each test gets its own Documents folder, named by process id and a counter, so runs and tests
  // never share files; the menu's list and filters are reset under its lock.
  void SetUp() override {
    static std::atomic<int> serial{0};
    documents_ = fs::temp_directory_path() /
                 ("core_replay_docs_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++));
    fs::remove_all(documents_);
    // Folders the search passes over: a dot folder and a user folder without the files.
    fs::create_directories(documents_ / "Sorvik" / "Tarn" / ".cache" / "REPLY_SAVE");
    fs::create_directories(documents_ / "Sorvik" / "Tarn" / "Other" / "REPLY_SAVE");
    save_ = documents_ / "Sorvik" / "Tarn" / kUser / "REPLY_SAVE";
    fs::create_directories(save_);
    // Points the folder search here; TearDown points it back with nullptr.
    ReplayMenu_DocumentsPourTest(documents_.wstring().c_str());
    EtatReplayMenu& e = g_replayMenu;
    EnterCriticalSection(&e.section);
    e.liste.nombre = 0;
    e.filtree.nombre = 0;
    e.filtrePersonnage = kTousLesPersonnages;
    e.filtreJoueur[0] = 0;
    e.vueArchive = 0;
    e.personnageArchive = kTousLesPersonnages;
    e.adversaireArchive[0] = 0;
    e.nombreEnregistrements = 0;
    // No selection, so the first test can check that a build picks entry 0.
    e.selection = -1;
    LeaveCriticalSection(&e.section);
    // Room for 101 zeroed rows, so any row left unset names host file 0.
    record_.assign(kRowsAt + kRowSize * 101, 0);
    logFrom_ = Log().size();
  }

  void TearDown() override {
    ReplayMenu_DocumentsPourTest(nullptr);
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ignored;
    fs::remove_all(documents_, ignored);
  }

  // The host's file table, the files in REPLY_SAVE, and the list rows (host file indices).
  void SetHost(const std::vector<HostFile>& files, const std::vector<uint32_t>& rows) {
    // The host's file count becomes the number of files. Each name takes a 64-byte slot, and only
    // files with bytes are written into REPLY_SAVE.
    vesk::test::WriteHostU32(kFileCount, static_cast<uint32_t>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
      vesk::test::WriteHost(kFileNames + 64 * static_cast<uint32_t>(i), HostName(files[i].name));
      if (files[i].bytes.empty()) continue;
      std::ofstream out(save_ / files[i].name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(files[i].bytes.data()), static_cast<std::streamsize>(files[i].bytes.size()));
    }
    // Row i's first four bytes take its host file index.
    for (size_t i = 0; i < rows.size(); ++i) std::memcpy(&record_[kRowsAt + kRowSize * i], &rows[i], sizeof rows[i]);
  }

  // Hands record_'s address to the build as the host's record.
  void Build() { ReplayMenu_ConstruireListe(reinterpret_cast<uintptr_t>(record_.data())); }

  static const ReplayEntry& Entry(size_t i) { return g_replayMenu.liste.entrees[i]; }
  static long Count() { return g_replayMenu.liste.nombre; }
  static long Filtered() { return g_replayMenu.filtree.nombre; }
  std::string NewLog() const { return LogSince(logFrom_); }
  bool Logged(const std::string& pattern) const { return std::regex_search(NewLog(), std::regex(pattern)); }

  fs::path documents_;
  fs::path save_;
  std::vector<uint8_t> record_;
  size_t logFrom_ = 0;
};

// Builds a header with the fields the list shows; all other fields keep Header's defaults.
Header File(uint8_t stage, uint8_t char1, uint8_t char2, uint64_t player1, uint64_t player2, uint32_t length) {
  Header h;
  h.stage = stage;
  h.char1 = char1;
  h.char2 = char2;
  h.player1 = player1;
  h.player2 = player2;
  h.length = length;
  return h;
}

// The local time of the files' UTC time, as Windows converts it.
std::wstring LocalDate(const Header& h) {
  // Reads the header's time bytes as a SYSTEMTIME and converts them with nullptr, meaning the
  // current time zone. The text is day/month/year, two spaces, then hour:minute.
  SYSTEMTIME utc;
  SYSTEMTIME local;
  std::memcpy(&utc, h.time, sizeof utc);
  EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
  wchar_t text[32];
  swprintf(text, 32, L"%02u/%02u/%04u  %02u:%02u", local.wDay, local.wMonth, local.wYear, local.wHour, local.wMinute);
  return text;
}

// Entries follow the rows' order, so files 2, 0, 3, 1 give replay, ranked, lobby, versus, with
// ordinals 1 to 4 and an identity filtered list.
TEST_F(ReplayList, EntriesFollowTheHostsRowsWithTheirFilesFields) {
  const Header ranked = File(3, 0x01, 0x02, kRival, 0, 3600 * 2 + 60 * 5);
  const Header versus = File(5, 0x03, 0x04, 0, 0, 59);
  const Header replay = File(9, 0x05, 0x06, kRival, kStranger, 3599);
  const Header lobby = File(0x50, 0x07, 0x31, 0, 0, 60);
  SetHost({{"REPLY32_a.bin", ReplayFile(ranked)},
           {"REPLY05_b.bin", ReplayFile(versus)},
           {"REPLY00_c.bin", ReplayFile(replay)},
           {"REPLY41_d.bin", ReplayFile(lobby)}},
          {2, 0, 3, 1});
  Build();

  ASSERT_EQ(Count(), 4);
  ASSERT_EQ(Filtered(), 4);
  struct Expected {
    const wchar_t* mode;
    const wchar_t* name1;
    const wchar_t* name2;
    const wchar_t* char1;
    const wchar_t* char2;
    const wchar_t* stage;
    const wchar_t* length;
    const Header* header;
  };
  // The mode follows the file name's REPLYnn prefix (32 ranked, 05 versus, 00 replay, 41 lobby).
  // An id of 0 shows as "Me" for player 1, and as "P2" (or "CPU" in versus) for player 2. Lengths
  // are hours:minutes of seconds, so 7500 s is 02:05 and 3599 s is 00:59; stage 3 takes the host's
  // name "Dojo".
  const Expected expected[] = {
      {L"REPLAY", L"Rival \x00E9", L"?", L"#05", L"#06", L"Stage 0x09", L"00:59", &replay},
      {L"RANKED MATCH", L"Rival \x00E9", L"P2", L"#01", L"#02", L"Dojo", L"02:05", &ranked},
      {L"LOBBY MATCH", L"Me", L"P2", L"#07", L"#31", L"Stage 0x50", L"00:01", &lobby},
      {L"VERSUS", L"Me", L"CPU", L"#03", L"#04", L"Stage 0x05", L"00:00", &versus},
  };
  for (size_t i = 0; i < 4; ++i) {
    const ReplayEntry& e = Entry(i);
    const Expected& x = expected[i];
    EXPECT_EQ(e.ordinal, i + 1);
    EXPECT_EQ(e.valid, 1u) << i;
    EXPECT_EQ(e.archived, 0u) << i;
    EXPECT_EQ(e.stage, x.header->stage) << i;
    EXPECT_EQ(e.char1, x.header->char1) << i;
    EXPECT_EQ(e.char2, x.header->char2) << i;
    EXPECT_EQ(e.player1Id, x.header->player1) << i;
    EXPECT_EQ(e.player2Id, x.header->player2) << i;
    EXPECT_EQ(std::wstring(e.modeText), x.mode) << i;
    EXPECT_EQ(std::wstring(e.name1), x.name1) << i;
    EXPECT_EQ(std::wstring(e.name2), x.name2) << i;
    EXPECT_EQ(std::wstring(e.char1Name), x.char1) << i;
    EXPECT_EQ(std::wstring(e.char2Name), x.char2) << i;
    EXPECT_EQ(std::wstring(e.stageName), x.stage) << i;
    EXPECT_EQ(std::wstring(e.lengthText), x.length) << i;
    EXPECT_EQ(std::wstring(e.dateText), LocalDate(*x.header)) << i;
    EXPECT_EQ(g_replayMenu.filtree.indices[i], i);
  }
  // The build keeps the local name and the found save folder in the menu state.
  EXPECT_EQ(std::wstring(g_replayMenu.nomLocal), L"Me");
  EXPECT_EQ(fs::path(g_replayMenu.dossierSauvegarde), save_);
  EXPECT_TRUE(Logged(R"(ReplayMenu liste 4 0 0\r?\n)")) << NewLog();
  EXPECT_TRUE(Logged(R"(ReplayMenu liste_prete 4 \d+ 0\r?\n)")) << NewLog();
  EXPECT_FALSE(Logged("replay_illisible")) << NewLog();
  EXPECT_EQ(g_replayMenu.selection, 0) << "no host cursor: the first entry";
}

// Recorded names replace the "#NN" and "Stage 0x.." fallbacks and also the host's own stage name;
// ids with no recorded name keep the fallback.
TEST_F(ReplayList, RecordedDisplayNamesAreTheOnesTheListAndTheArchiveFoldersShow) {
  // Character 5 and stage 3 named, character 6 and stage 9 not yet.
  static const wchar_t* characters[kPersonnages] = {};
  static const wchar_t* stages[kNiveaux] = {};
  characters[5] = L"Rin: Kasai";
  stages[3] = L"Shrine Gate";
  ReplayMenu_NomsPourTests(characters, stages);
  SetHost({{"REPLY05_a.bin", ReplayFile(File(3, 0x05, 0x06, 0, 0, 60))},
           {"REPLY05_b.bin", ReplayFile(File(9, 0x06, 0x05, 0, 0, 60))}},
          {0, 1});
  Build();
  CaractereReplay folder[kDossierPerso];
  ReplayMenu_DossierPerso(5, folder);
  // Names are cleared before the checks, so an ASSERT stopping this test still leaves the
  // fallbacks for the others.
  ReplayMenu_NomsPourTests(nullptr, nullptr);

  ASSERT_EQ(Count(), 2);
  // The recorded stage name goes before the host's own ("Dojo").
  EXPECT_EQ(std::wstring(Entry(0).char1Name), L"Rin: Kasai");
  EXPECT_EQ(std::wstring(Entry(0).char2Name), L"#06");
  EXPECT_EQ(std::wstring(Entry(0).stageName), L"Shrine Gate");
  EXPECT_EQ(std::wstring(Entry(1).char1Name), L"#06");
  EXPECT_EQ(std::wstring(Entry(1).char2Name), L"Rin: Kasai");
  EXPECT_EQ(std::wstring(Entry(1).stageName), L"Stage 0x09");
  // The folder under REPLY_ARCHIVE is the name made file-safe.
  EXPECT_EQ(std::wstring(folder), L"Rin_ Kasai");
}

// Rows whose file cannot be read stay as invalid entries with their ordinal and empty texts. The
// causes are a name with no NUL, a missing, short, foreign or empty file, or a row index past the
// files.
TEST_F(ReplayList, UnreadableRowsStayInTheListAsInvalidEntriesWithTheirOrdinal) {
  const std::vector<uint8_t> good = ReplayFile(File(1, 2, 3, 0, 0, 60));
  Header foreign;
  std::memcpy(foreign.magic, "RIFF", 4);
  SetHost({{"REPLY00_good", good},
           {std::string(64, 'R'), good},            // the name fills its 64 bytes: no NUL
           {"REPLY00_missing", {}},                  // no such file
           {"REPLY00_short", ReplayFile(Header{}, 439)},
           {"REPLY00_foreign", ReplayFile(foreign)},
           {"REPLY00_empty", {0x00}}},
          {0, 1, 2, 3, 4, 5, 9});
  // An empty file on disk.
  std::ofstream(save_ / "REPLY00_empty", std::ios::binary | std::ios::trunc).close();
  // Seven files make seven rows. The seventh row's index 9 lies past them, so it has no file to
  // read and gets no log line.
  vesk::test::WriteHostU32(kFileCount, 7);
  vesk::test::WriteHost(kFileNames + 64 * 6, HostName("REPLY00_good"));
  Build();

  ASSERT_EQ(Count(), 7);
  EXPECT_EQ(Entry(0).valid, 1u);
  for (uint32_t i = 1; i < 7; ++i) {
    EXPECT_EQ(Entry(i).valid, 0u) << i;
    EXPECT_EQ(Entry(i).ordinal, i + 1) << i;
    EXPECT_EQ(Entry(i).modeText[0], 0) << i;
    EXPECT_EQ(Entry(i).name1[0], 0) << i;
  }
  for (int ordinal = 2; ordinal <= 6; ++ordinal) {
    EXPECT_TRUE(Logged("ReplayMenu replay_illisible " + std::to_string(ordinal) + R"( 0 0\r?\n)")) << NewLog();
  }
  EXPECT_FALSE(Logged("replay_illisible 7 ")) << "a row whose index is past the files has no file to read";
}

// Host counts of 101 and 0xFFFFFFFF leave the list, filtered list and version as they were. A
// count of 100 builds, and 0 empties the list and raises version.
TEST_F(ReplayList, MoreThanAHundredHostFilesKeepTheListAndNoneEmptiesIt) {
  SetHost({{"REPLY00_a", ReplayFile(File(1, 2, 3, 0, 0, 60))}, {"REPLY00_b", ReplayFile(File(4, 5, 6, 0, 0, 60))}},
          {0, 1});
  Build();
  ASSERT_EQ(Count(), 2);
  const long version = g_replayMenu.version;
  for (uint32_t many : {101u, 0xFFFFFFFFu}) {
    vesk::test::WriteHostU32(kFileCount, many);
    Build();
    EXPECT_EQ(Count(), 2) << many;
    EXPECT_EQ(Filtered(), 2) << many;
    EXPECT_EQ(g_replayMenu.version, version) << many;
  }
  EXPECT_TRUE(Logged(R"(ReplayMenu liste 101 0 0\r?\n)")) << NewLog();
  // One hundred names. Rows 2 to 99 of record_ are still zero, so each reads REPLY00_a.
  vesk::test::WriteHostU32(kFileCount, 100);
  vesk::test::WriteHost(kFileNames, HostName("REPLY00_a"));
  for (uint32_t i = 1; i < 100; ++i) vesk::test::WriteHost(kFileNames + 64 * i, HostName("REPLY00_b"));
  Build();
  EXPECT_EQ(Count(), 100) << "exactly 100 files make a list";
  vesk::test::WriteHostU32(kFileCount, 0);
  Build();
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Filtered(), 0);
  EXPECT_GT(g_replayMenu.version, version);
}

// The new Documents folder's only user folder lacks the files. The build keeps the old list, logs
// dossier_introuvable and clears the saved folder path.
TEST_F(ReplayList, WithoutTheSaveFolderTheListStaysAsItWas) {
  SetHost({{"REPLY00_a", ReplayFile(File(1, 2, 3, 0, 0, 60))}}, {0});
  Build();
  ASSERT_EQ(Count(), 1);
  const fs::path other = documents_ / "Elsewhere";
  fs::create_directories(other / "Sorvik" / "Tarn" / "Someone" / "REPLY_SAVE");
  ReplayMenu_DocumentsPourTest(other.wstring().c_str());
  SetHost({{"REPLY00_a", {}}, {"REPLY00_b", {}}}, {0, 1});
  Build();
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(Logged(R"(ReplayMenu dossier_introuvable 0 0 0\r?\n)")) << NewLog();
  EXPECT_EQ(g_replayMenu.dossierSauvegarde[0], 0) << "looked for again at the next build";
}

// ---- Filters ----

struct Row {
  uint8_t char1, char2;
  const wchar_t* name1;
  const wchar_t* name2;
  bool valid, archived;
};

// 0: Kid (3) vs Rival (7); 1: Me (3) vs CPU (9); 2: unreadable; 3: Rival (7) vs Me (1),
// archived; 4: Me (9) vs Rival (3).
const Row kRows[] = {{3, 7, L"Kid", L"Rival", true, false},
                     {3, 9, L"Me", L"CPU", true, false},
                     {3, 3, L"Me", L"Me", false, false},
                     {7, 1, L"Rival", L"Me", true, true},
                     {9, 3, L"Me", L"Rival", true, false}};

// Filter settings a case applies; the defaults set no filter, kTousLesPersonnages meaning every
// character.
struct Filters {
  uint8_t character = kTousLesPersonnages;
  const wchar_t* player = L"";
  uint8_t view = 0;
  uint8_t archiveCharacter = kTousLesPersonnages;
  const wchar_t* opponent = L"";
};

// kept holds the expected filtered indices; characterAfter and playerAfter show whether Filtrer
// reset the filters.
struct FilterCase {
  const char* what;
  Filters filters;
  std::vector<uint32_t> kept;
  uint8_t characterAfter;
  const wchar_t* playerAfter;
};

// A character matches either side, and a player name must match exactly, case included. Invalid
// rows drop out once a filter is set, and view 1 keeps only archived rows. A filter leaving
// nothing resets to all unless a view, archive character or opponent is set.
TEST_F(ReplayList, FilterTableWithItsReset) {
  const FilterCase cases[] = {
      {"none", {}, {0, 1, 2, 3, 4}, 255, L""},
      {"character 3", {3}, {0, 1, 4}, 3, L""},
      {"character 1", {1}, {3}, 1, L""},
      {"player Me", {255, L"Me"}, {1, 3, 4}, 255, L"Me"},
      {"player Rival, character 3", {3, L"Rival"}, {0, 4}, 3, L"Rival"},
      {"player is case-sensitive", {255, L"me"}, {0, 1, 2, 3, 4}, 255, L""},
      {"archive view", {255, L"", 1}, {3}, 255, L""},
      {"archive view, character 3", {3, L"", 1, 3}, {}, 3, L""},
      {"character with nothing: reset", {42}, {0, 1, 2, 3, 4}, 255, L""},
      {"player with nothing: reset", {255, L"Nobody"}, {0, 1, 2, 3, 4}, 255, L""},
      {"nothing while an archive character is out", {42, L"", 0, 42}, {}, 42, L""},
      {"nothing while an archive opponent is out", {255, L"Nobody", 0, 255, L"Nobody"}, {}, 255, L"Nobody"},
      {"opponent view keeps the archived copies", {255, L"", 2}, {3}, 255, L""},
  };
  // Rows and filters are rebuilt for each case under the menu's lock, and the filtered indices are
  // copied before the lock is released.
  EtatReplayMenu& e = g_replayMenu;
  for (const FilterCase& c : cases) {
    EnterCriticalSection(&e.section);
    for (size_t i = 0; i < std::size(kRows); ++i) {
      ReplayEntry& entry = e.liste.entrees[i];
      std::memset(&entry, 0, sizeof entry);
      entry.char1 = kRows[i].char1;
      entry.char2 = kRows[i].char2;
      wcscpy(entry.name1, kRows[i].name1);
      wcscpy(entry.name2, kRows[i].name2);
      entry.valid = kRows[i].valid;
      entry.archived = kRows[i].archived;
    }
    e.liste.nombre = std::size(kRows);
    e.filtrePersonnage = c.filters.character;
    wcscpy(e.filtreJoueur, c.filters.player);
    e.vueArchive = c.filters.view;
    e.personnageArchive = c.filters.archiveCharacter;
    wcscpy(e.adversaireArchive, c.filters.opponent);
    ReplayMenu_Filtrer();
    const std::vector<uint32_t> kept(e.filtree.indices, e.filtree.indices + e.filtree.nombre);
    LeaveCriticalSection(&e.section);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(e.filtrePersonnage, c.characterAfter) << c.what;
    EXPECT_EQ(std::wstring(e.filtreJoueur), c.playerAfter) << c.what;
  }
}

}  // namespace
}  // namespace replay_test
