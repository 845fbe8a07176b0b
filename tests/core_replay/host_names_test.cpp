// Host file names that would open anything but the file they say in REPLY_SAVE: a path
// outside it, another file of it (a trailing dot or blank, which Windows drops) or a
// device. The host fills its table from a listing of its folder, so such a name can only
// come from elsewhere. Each one is refused with its line before it forms a path: the list
// reads nothing through it, and the delete and archive actions move or delete nothing. A
// valid replay waits beside REPLY_SAVE where the names point, and the player's own
// "REPLY32" inside it, to show that neither is ever read, moved nor deleted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_archives.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_liste.h"
#include "core/replay/replay_menu.h"
#include "core/replay/replay_noms.h"
#include "tests/core_replay/replay_builder.h"
#include "tests/core_replay/replay_disk.h"
#include "tests/core_replay/replay_host.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

constexpr uint32_t kRowsAt = 0x1888;
constexpr uint32_t kRowSize = 44;

TEST(ReplayHostNames, ANameNamesAFileOfItsFolderOrSaysWhatRefusesIt) {
  struct Case {
    const wchar_t* name;
    wchar_t refus;  // by hand
  };
  const Case cases[] = {
      {L"REPLY00_a.bin", 0},
      {L"REPLY..bin", 0},
      {L"..REPLY", 0},
      {L"REPLY32", 0},
      {L" REPLY32", 0},
      {L"REPLY. .", L'.'},
      {L"REPLY32.", L'.'},
      {L"REPLY32 ", L' '},
      {L"REPLY32. ", L' '},
      {L"CON", L'C'},
      {L"con", L'c'},
      {L"nul.rpl", L'n'},
      {L"COM1", L'C'},
      {L"LPT9", L'L'},
      {L"Aux.x.y", L'A'},
      {L"PRN .rpl", L'P'},
      {L"CoM\u00B9", L'C'},
      {L"lpt\u00B3.bin", L'l'},
      {L"COM0", 0},
      {L"COM10", 0},
      {L"LPT\u2074", 0},
      {L"CONX", 0},
      {L"CO", 0},
      {L"NULL.rpl", 0},
      {L"XCON", 0},
      {L"REPLY_CON", 0},
      {L"CON:", L':'},
      {L"REPLY\\..\\..\\victim.bin", L'\\'},
      {L"REPLY/../../victim.bin", L'/'},
      {L"C:\\victim.bin", L':'},
      {L"REPLY:stream", L':'},
      {L"..", L'.'},
      {L".", L'.'},
      {L"...", L'.'},
      {L". .", L'.'},
      {L"", L'.'},
      {L"..\\victim.bin", L'\\'},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplayMenu_RefusNomHote(c.name), c.refus) << c.name;
}

// Every name Windows opens as a device: the four of three letters, and COM and LPT with a
// digit 1-9 or a superscript 1-3.
TEST(ReplayHostNames, EveryDeviceNameIsRefusedInAnyCaseAloneOrBeforeAnExtension) {
  const wchar_t* const devices[] = {
      L"CON",  L"PRN",  L"AUX",  L"NUL",
      L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9",
      L"COM\u00B9", L"COM\u00B2", L"COM\u00B3",
      L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9",
      L"LPT\u00B9", L"LPT\u00B2", L"LPT\u00B3",
  };
  for (const wchar_t* device : devices) {
    std::wstring lower = device;
    for (wchar_t& c : lower) c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    for (const std::wstring& name : {std::wstring(device), lower, lower + L".bin", std::wstring(device) + L" .rpl"})
      EXPECT_EQ(ReplayMenu_RefusNomHote(name.c_str()), name[0]) << name;
  }
}

std::vector<uint8_t> Replay(uint32_t length) {
  Header h;
  h.stage = 3;
  h.char1 = 5;
  h.char2 = 1;
  h.length = length;
  return ReplayFile(h);
}

int g_diskSteps = 0;
void CountStep(OperationDisque, const wchar_t*, const wchar_t*) { ++g_diskSteps; }
// The actions' sounds, instead of the host's sound entry.
uint32_t Silence(uint32_t, uint32_t) { return 0; }

class ReplayHostNamesOnDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartOnce(); }

  void SetUp() override {
    static std::atomic<int> serial{0};
    folders_ = Folders(fs::temp_directory_path() /
                       ("core_replay_names_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++)));
    fs::remove_all(folders_.documents);
    fs::create_directories(folders_.save);
    WriteBytes(folders_.save / "REPLY00_a.bin", Replay(60));
    victim_ = Replay(3600);
    WriteBytes(folders_.save.parent_path() / "victim.bin", victim_);
    StartVisit(folders_.documents);
    record_.assign(kRowsAt + kRowSize * 101, 0);
    g_diskSteps = 0;
    ReplayMenu_EtapeDisquePourTest(&CountStep);
    sound_ = rm_sound_original;
    uint32_t silence = 0;
    ASSERT_TRUE(vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&Silence), &silence));
    rm_sound_original = silence;
    logFrom_ = Log().size();
  }

  void TearDown() override {
    rm_sound_original = sound_;
    ReplayMenu_EtapeDisquePourTest(nullptr);
    g_replayMenu.reglages.recycle = 1;
    ReplayMenu_DocumentsPourTest(nullptr);
    std::error_code ignored;
    fs::remove_all(folders_.documents, ignored);
  }

  // The host's table holds these names, row i showing file i.
  void SetHost(const std::vector<std::string>& names) {
    vesk::test::WriteHostU32(kFileCount, static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      vesk::test::WriteHost(kFileNames + 64 * static_cast<uint32_t>(i), HostName(names[i]));
      const auto row = static_cast<uint32_t>(i);
      std::memcpy(&record_[kRowsAt + kRowSize * i], &row, sizeof row);
    }
  }
  uintptr_t Record() { return reinterpret_cast<uintptr_t>(record_.data()); }

  size_t Count(const std::string& pattern) const {
    const std::string log = LogSince(logFrom_);
    const std::regex expression("ReplayMenu " + pattern + "\r?\n");
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), expression), std::sregex_iterator()));
  }

  // Nothing but REPLY_SAVE's own replay and the waiting one, as they were.
  void ExpectUntouched() const {
    EXPECT_EQ(g_diskSteps, 0) << "no copy, move or delete";
    EXPECT_EQ(ReadBytes(folders_.save.parent_path() / "victim.bin"), victim_);
    const auto files = FilesUnder(folders_.save.parent_path());
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files.count("victim.bin"), 1u);
    EXPECT_EQ(files.count((fs::path("REPLY_SAVE") / "REPLY00_a.bin").string()), 1u);
  }

  // The host's table holds `names`; the delete and archive actions on rows 1..last, with
  // and without recycling, are each refused with their line and change nothing.
  void ExpectActionsRefused(const std::vector<std::string>& names, int last) {
    SetHost(names);
    ReplayMenu_ConstruireListe(Record());
    ASSERT_EQ(g_replayMenu.liste.nombre, static_cast<LONG>(names.size()));
    for (int recycle : {1, 0}) {
      g_replayMenu.reglages.recycle = recycle;
      for (int row = 1; row <= last; ++row) {
        SCOPED_TRACE(names[row]);
        g_replayMenu.selection = row;
        const size_t from = Log().size();
        ReplayMenu_Supprimer(Record());
        ReplayMenu_Archivage(Record());
        const std::string since = LogSince(from);
        const std::regex refused("ReplayMenu nom_hote_refuse " + std::to_string(row + 1) + " " + std::to_string(row) +
                                 " 0\r?\n");
        EXPECT_EQ(std::distance(std::sregex_iterator(since.begin(), since.end(), refused), std::sregex_iterator()), 2)
            << since;
        EXPECT_EQ(since.find("suppression "), std::string::npos) << since;
        EXPECT_EQ(g_replayMenu.liste.nombre, static_cast<LONG>(names.size()));
      }
    }
  }

  // The player's own "REPLY32" in REPLY_SAVE, and a copy of it filed in REPLY_ARCHIVE.
  void WriteOwn() {
    own_ = Replay(7200);
    WriteBytes(folders_.save / "REPLY32", own_);
    fs::create_directories(folders_.archive / "#05");
    WriteBytes(folders_.archive / "#05" / "copy_of_REPLY32", own_);
    files_ = FilesUnder(folders_.documents);
  }
  // No disk step ran, and every file is there as it was, the player's "REPLY32" first.
  void ExpectOwnUntouched() const {
    EXPECT_EQ(g_diskSteps, 0) << "no copy, move or delete";
    EXPECT_EQ(ReadBytes(folders_.save / "REPLY32"), own_);
    EXPECT_EQ(FilesUnder(folders_.documents), files_);
  }

  Folders folders_{fs::path()};
  std::vector<uint8_t> victim_;
  std::vector<uint8_t> own_;
  std::map<std::string, std::vector<uint8_t>> files_;
  std::vector<uint8_t> record_;
  uint32_t sound_ = 0;
  size_t logFrom_ = 0;
};

const std::vector<std::string> kOutside = {"REPLY00_a.bin", "REPLY\\..\\..\\victim.bin", "REPLY/../../victim.bin",
                                           "REPLY:victim.bin", ".."};

TEST_F(ReplayHostNamesOnDisk, TheListReadsNothingThroughAName) {
  SetHost(kOutside);
  ReplayMenu_ConstruireListe(Record());
  ASSERT_EQ(g_replayMenu.liste.nombre, 5);
  EXPECT_EQ(g_replayMenu.liste.entrees[0].valid, 1u);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(g_replayMenu.liste.entrees[i].valid, 0u) << kOutside[i];
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 92 0 0)"), 1u) << LogSince(logFrom_);
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 47 0 0)"), 1u) << LogSince(logFrom_);
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 58 0 0)"), 1u) << LogSince(logFrom_);
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 46 0 0)"), 1u) << LogSince(logFrom_);
  for (int row = 2; row <= 5; ++row) EXPECT_EQ(Count("replay_illisible " + std::to_string(row) + " 0 0"), 1u);
  ExpectUntouched();
}

TEST_F(ReplayHostNamesOnDisk, AFirstNameOutsideFindsNoSaveFolder) {
  SetHost({"..\\REPLY_SAVE\\REPLY00_a.bin", "REPLY00_a.bin"});
  ReplayMenu_ConstruireListe(Record());
  EXPECT_EQ(g_replayMenu.dossierSauvegarde[0], L'\0');
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 92 0 0)"), 1u) << LogSince(logFrom_);
  EXPECT_EQ(Count("dossier_introuvable 0 0 0"), 1u) << LogSince(logFrom_);
  ExpectUntouched();
}

TEST_F(ReplayHostNamesOnDisk, DeletingAndArchivingMoveAndDeleteNothingThroughAName) {
  ExpectActionsRefused(kOutside, 3);
  ExpectUntouched();
}

// Names Windows would take for another file of REPLY_SAVE ("REPLY32." and "REPLY32 " are
// the player's "REPLY32") or for a device. The list and the actions meet them in the
// host's table; "COM1" only as a record, since a read through it would wait on the port.
const std::vector<std::string> kOtherFile = {"REPLY32", "REPLY32.", "REPLY32 ", "CON", "nul.rpl", "REPLY00_a.bin"};
const char* const kOtherRecords[] = {"REPLY32.", "REPLY32 ", "CON", "nul.rpl", "COM1"};

TEST_F(ReplayHostNamesOnDisk, TheListReadsNothingThroughANameOfAnotherFileOrADevice) {
  WriteOwn();
  SetHost(kOtherFile);
  ReplayMenu_ConstruireListe(Record());
  ASSERT_EQ(g_replayMenu.liste.nombre, 6);
  EXPECT_EQ(g_replayMenu.liste.entrees[0].valid, 1u) << "the player's own, an ordinary name";
  EXPECT_EQ(g_replayMenu.liste.entrees[5].valid, 1u) << "an ordinary name";
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(g_replayMenu.liste.entrees[i].valid, 0u) << kOtherFile[i];
    EXPECT_EQ(Count("replay_illisible " + std::to_string(i + 1) + " 0 0"), 1u) << kOtherFile[i];
  }
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 46 0 0)"), 1u) << LogSince(logFrom_);
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 32 0 0)"), 1u) << LogSince(logFrom_);
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 67 0 0)"), 1u) << LogSince(logFrom_);  // 'C'ON
  EXPECT_EQ(Count(R"(nom_hote_refuse_chemin \(caractere\) 110 0 0)"), 1u) << LogSince(logFrom_);
  EXPECT_EQ(Count("replay_illisible 1 0 0"), 0u);
  ExpectOwnUntouched();
}

TEST_F(ReplayHostNamesOnDisk, DeletingArchivingAndPuttingAwayTouchNothingThroughANameOfAnotherFileOrADevice) {
  WriteOwn();
  ExpectActionsRefused(kOtherFile, 4);
  // Brought out under such a name, the archived copy of "REPLY32" would be put away
  // through the player's own file.
  const std::wstring archived = (folders_.archive / "#05" / "copy_of_REPLY32").wstring();
  for (const char* name : kOtherRecords) ASSERT_TRUE(ReplayMenu_Enregistrer(name, archived.c_str()));
  const size_t from = Log().size();
  EXPECT_EQ(ReplayMenu_Ranger(), 0u);
  EXPECT_EQ(g_replayMenu.nombreEnregistrements, 0u);
  const std::string since = LogSince(from);
  for (const char* code : {"46", "32", "67", "110"}) {
    EXPECT_NE(since.find(std::string("nom_hote_refuse_chemin (caractere) ") + code + " 0 0"), std::string::npos)
        << code << "\n" << since;
  }
  ExpectOwnUntouched();
}

}  // namespace
}  // namespace replay_test
