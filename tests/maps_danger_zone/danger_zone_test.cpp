// The DangerZone part on the fake host: its run from settings to the applied profile,
// each refusal with the host left as it was, and the apply as one transaction.
#include "maps/danger_zone/danger_zone.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/maps_danger_zone/dz_fixture.h"

namespace dztest {
namespace {

using namespace TarnMaps::DangerZone;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// The lines the runs are checked against: the opening line, the skipped-digest note, the file
// check and the controller confirmation.
constexpr char kLog[] = "Tarn-DangerZone.log";
constexpr char kFirstLine[] = "=== Essai Danger Zone : aucune archive du jeu n est modifiee. ===";
constexpr char kSkipped[] =
    "Empreinte de game.exe non enregistree : comparaison sautee, version reconnue par l'image PE et les tables "
    "attendues.";
constexpr char kVerified[] = "Fichiers externes verifies (taille et empreinte).";
constexpr char kConfirmed[] = "Initialisation des controleurs confirmee avant activation.";

// The test executable's own path, given to the run as the game executable. It is also what the
// digest test hashes.
std::string OwnPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

std::string ReadFileBytes(const std::string& path) { return vesk::test::ReadFileText(std::filesystem::path(path)); }

// Reads the 13 words of one stage row. The apply cases below write rows at a 60-byte stride.
std::vector<uint32_t> Row(uint32_t stage) {
  std::vector<uint32_t> row(13);
  for (uint32_t i = 0; i < 13; ++i) row[i] = ReadHostU32(fake::GameStageRows + fake::kStageRowBytes * stage + 4 * i);
  return row;
}

std::vector<uint32_t> Words(const uint32_t (&words)[13]) { return {std::begin(words), std::end(words)}; }
std::vector<uint32_t> Words(const std::array<uint32_t, 13>& words) { return {words.begin(), words.end()}; }

// One 32-bit controller word per stage.
uint32_t Controller(uint32_t stage) { return ReadHostU32(fake::GameStageControllers + 4 * stage); }

// One resource as seen by the host: from the asset table (16 bytes per id) the name pointer, type,
// link pointer and a word; from the flag table (8 bytes per id) the size and a second word.
struct Entry {
  uint32_t name, type, link, word, size, sizeWord;
};
Entry ReadEntry(uint32_t id) {
  return {ReadHostU32(fake::GameAssetTable + 16 * id),     ReadHostU32(fake::GameAssetTable + 16 * id + 4),
          ReadHostU32(fake::GameAssetTable + 16 * id + 8), ReadHostU32(fake::GameAssetTable + 16 * id + 12),
          ReadHostU32(fake::GameFlagTable + 8 * id),       ReadHostU32(fake::GameFlagTable + 8 * id + 4)};
}

class DangerZoneRun : public DangerZoneHost {
 protected:
  // Runs the part against the fixture's game folder, with this executable standing as game.exe.
  bool Run() { return RunDangerZone(Folder(), OwnPath()); }
  std::vector<std::string> Log() const { return LogLines(kLog); }
  std::string LastLine() const {
    const std::vector<std::string> lines = Log();
    return lines.empty() ? "" : lines.back();
  }
  TarnMaps::PartLog ApplyLog() const { return TarnMaps::PartLog(FullPath("apply.log")); }
  // Splits apply.log at each '\n'; text after the last newline is not returned.
  std::vector<std::string> ApplyLines() const {
    std::vector<std::string> lines;
    std::string text = game.Exists("apply.log") ? game.Read("apply.log") : "";
    for (size_t at = 0; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) {
      lines.push_back(text.substr(0, at));
    }
    return lines;
  }
};

// No settings file: the built-in profile 7, on the Dojo.
TEST_F(DangerZoneRun, Profile7MakesTheDojoLoadDangerZoneFromThePack) {
  // `placed` pairs each resource id with the pack file it must point at. Files 8 to 10 are not in
  // profile 7. The log expects one line per resource in this order, after the fixed lines.
  WritePack();
  ASSERT_TRUE(Run());

  std::vector<std::string> expected = {kFirstLine,
                                       "Profil 7 : profil 6 + char_dat CONVERTI : les plateformes et leurs animations",
                                       kSkipped, kVerified, kConfirmed};
  const struct {
    uint32_t id;
    size_t file;
  } placed[] = {{22699, 0}, {22700, 1}, {22708, 2}, {22709, 3},  {22705, 4},
                {22701, 5}, {22706, 6}, {22703, 7}, {22702, 11}, {22704, 12}};
  for (const auto& p : placed) {
    char line[160];
    std::snprintf(line, sizeof line, "  ressource %u -> %s (%u o)", p.id, kPackFiles[p.file].path,
                  static_cast<unsigned>(FileBytes(p.file).size()));
    expected.push_back(line);
  }
  expected.push_back("APPLIQUE. Choisir le stage 27 dans le jeu : il chargera Danger Zone.");
  EXPECT_EQ(Log(), expected);

  // Stage 27 gets the profile row and the Danger Zone controller, row 43 keeps its stock Danger
  // Zone row and controller, and stage 13 is untouched.
  EXPECT_EQ(Row(27), Words(kProfile7Row));
  EXPECT_EQ(Controller(27), HostAddress(fake::kDangerZoneControllerOffset));
  EXPECT_EQ(Row(43), Words(fake::kDangerZoneRow));
  EXPECT_EQ(Controller(43), HostAddress(fake::kDangerZoneControllerOffset));
  EXPECT_EQ(Row(13), Words(fake::kStage13Row));
  // Every placed entry names its pack file, has link "NO_LINK", an all-ones word, the file's size
  // and a zero size word.
  for (const auto& p : placed) {
    const Entry entry = ReadEntry(p.id);
    EXPECT_EQ(HostText(entry.name), kPackFiles[p.file].path) << p.id;
    EXPECT_EQ(HostText(entry.link), "NO_LINK") << p.id;
    EXPECT_EQ(entry.word, 0xFFFFFFFFu) << p.id;
    EXPECT_EQ(entry.size, FileBytes(p.file).size()) << p.id;
    EXPECT_EQ(entry.sizeWord, 0u) << p.id;
  }
  EXPECT_EQ(ReadEntry(22705).type, 38u);
  // The stage table 22707 is not in profile 7: still free.
  EXPECT_EQ(HostText(ReadEntry(22707).link), "dummy");
  EXPECT_EQ(ReadEntry(22707).size, 0u);
}

// 9, -1 and 0 all end with the same refusal line, which names Profile=0 whatever value was given,
// and leave the host byte for byte as it was.
TEST_F(DangerZoneRun, AProfileOutsideOneToEightChangesNothing) {
  WritePack();
  const Bytes before = SnapshotHost();
  for (const char* settings : {"[DangerZone]\r\nProfile=9\r\n", "[DangerZone]\r\nProfile=-1\r\n",
                               "[DangerZone]\r\nProfile=0\r\n"}) {
    WriteSettings(kDangerZoneIni, settings);
    EXPECT_FALSE(Run()) << settings;
    EXPECT_EQ(LastLine(), "Desactive par configuration (Profile=0).") << settings;
    EXPECT_EQ(SnapshotHost(), before) << settings;
  }
  EXPECT_EQ(Log().size(), 6u);  // the first line and the refusal, three times
}

// A file without the Profile key takes the profile an absent file gives, 7.
TEST_F(DangerZoneRun, AFileWithoutTheProfileKeyTakesProfile7) {
  WritePack();
  WriteSettings(kDangerZoneIni, "[DangerZone]\r\nOther=1\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Log()[1], "Profil 7 : profil 6 + char_dat CONVERTI : les plateformes et leurs animations");
  EXPECT_EQ(Row(27), Words(kProfile7Row));
}

// The PE stamp differs too: the file refusal comes first, before any host read.
TEST_F(DangerZoneRun, AFileOneByteShortIsRefusedByItsFullPathBeforeTheHostIsRead) {
  // The file is written one byte short, and the PE stamp is flipped back after the run so that
  // later steps see the stock image.
  WritePack();
  game.Write(kPackFiles[3].path, FileBytes(3).substr(1));
  FlipTimeStamp();
  const Bytes before = SnapshotHost();
  EXPECT_FALSE(Run());
  FlipTimeStamp();
  EXPECT_EQ(LastLine(), "REFUS: fichier absent ou different -> " + FullPath(kPackFiles[3].path));
  EXPECT_EQ(SnapshotHost(), before);
}

// With profile 1 only pack files 0 to 6 exist. The row still fills, with the stock words 14591,
// 14592 and 14596 and N in the other places. Resource 22702 keeps its stock "dummy" link.
TEST_F(DangerZoneRun, Profile1NeedsOnlyTheFirstSevenFiles) {
  for (size_t i = 0; i < 7; ++i) game.Write(kPackFiles[i].path, FileBytes(i));
  WriteSettings(kDangerZoneIni, "[DangerZone]\r\nProfile=1\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Row(27),
            (std::vector<uint32_t>{22699, 22700, 22708, 22709, N, N, 22705, 22701, 22706, 14591, 14592, 14596, N}));
  EXPECT_EQ(HostText(ReadEntry(22702).link), "dummy");
}

// Profile 8 writes its row and controller into stage 13, while stage 27 keeps the Dojo row and
// controller.
TEST_F(DangerZoneRun, Profile8HostsDangerZoneOnStage13AndLeavesTheDojoAlone) {
  WritePack();
  WriteSettings(kDangerZoneIni, "[DangerZone]\r\nProfile=8\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(LastLine(), "APPLIQUE. Choisir le stage 13 dans le jeu : il chargera Danger Zone.");
  EXPECT_EQ(Row(13), (std::vector<uint32_t>{22699, 22700, 22708, 22709, N, 22704, 22705, 22701, 22706, 22702, 22703,
                                            14446, 21631}));
  EXPECT_EQ(Controller(13), HostAddress(fake::kDangerZoneControllerOffset));
  EXPECT_EQ(Row(27), Words(fake::kDojoRow));
  EXPECT_EQ(Controller(27), HostAddress(fake::kDojoControllerOffset));
}

// A recorded game.exe digest is enforced; only an empty one is skipped.
TEST_F(DangerZoneRun, ARecordedExecutableDigestIsEnforced) {
  WritePack();
  exeDigest = Sha256Hex(ReadFileBytes(OwnPath()));
  data.supportedExeDigest = exeDigest.c_str();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Log()[2], kVerified);

  // `SetUp` again gives a fresh host and folder for the mismatching digest.
  SetUp();
  WritePack();
  const std::string other(64, 'e');
  data.supportedExeDigest = other.c_str();
  const Bytes before = SnapshotHost();
  EXPECT_FALSE(Run());
  EXPECT_EQ(LastLine(), "REFUS: empreinte de game.exe differente.");
  EXPECT_EQ(SnapshotHost(), before);
}

TEST_F(DangerZoneRun, AnotherImageIsRefused) {
  WritePack();
  FlipTimeStamp();
  const Bytes before = SnapshotHost();
  EXPECT_FALSE(Run());
  FlipTimeStamp();
  EXPECT_EQ(LastLine(), "REFUS: image PE differente.");
  EXPECT_EQ(SnapshotHost(), before);
}

// With both controllers still zero, the wait runs to its bound and refuses. A non-null foreign
// controller on stage 43 ends the wait with the incompatible refusal instead. Both refusals leave
// the host unchanged.
TEST_F(DangerZoneRun, TheControllerWaitEndsOnAForeignEntryOrAfterItsBound) {
  WritePack();
  WriteHostU32(fake::GameStageControllers + 4 * 27, 0);
  WriteHostU32(fake::GameStageControllers + 4 * 43, 0);
  Bytes before = SnapshotHost();
  EXPECT_FALSE(Run());
  EXPECT_EQ(LastLine(), "REFUS: initialisation des controleurs absente apres 25 secondes.");
  EXPECT_EQ(SnapshotHost(), before);

  WriteHostU32(fake::GameStageControllers + 4 * 43, HostAddress(0x123450));
  before = SnapshotHost();
  EXPECT_FALSE(Run());
  EXPECT_EQ(LastLine(), "REFUS: controleur non nul incompatible au demarrage.");
  EXPECT_EQ(SnapshotHost(), before);
}

// Each difference the apply checks for, made on the stock host: its line, nothing written.
TEST_F(DangerZoneRun, ApplyChecksEveryFieldBeforeItWrites) {
  // The expected line prints the controller words found on stages 27 and 43 as eight hex digits
  // each. The last case sets stage 43 to zone + 4.
  const uint32_t dojo = HostAddress(fake::kDojoControllerOffset);
  const uint32_t zone = HostAddress(fake::kDangerZoneControllerOffset);
  char controllers[96];
  std::snprintf(controllers, sizeof controllers, "REFUS: table des controleurs inattendue (%08lX / %08lX).",
                static_cast<unsigned long>(dojo), static_cast<unsigned long>(zone + 4));
  const struct {
    const char* what;
    std::function<void()> change;
    std::string line;
  } cases[] = {
      {"22706 already taken", [] { WriteHostU32(fake::GameAssetTable + 16 * 22706 + 8, HostAddress(0x1F00200)); },
       "REFUS: les entrees ASSET/FLAG d origine ne correspondent pas."},
      {"22703 of another type", [] { WriteHostU32(fake::GameAssetTable + 16 * 22703 + 4, 1); },
       "REFUS: les entrees ASSET/FLAG d origine ne correspondent pas."},
      {"22704 of another size", [] { WriteHostU32(fake::GameFlagTable + 8 * 22704, 26977); },
       "REFUS: les entrees ASSET/FLAG d origine ne correspondent pas."},
      {"22701 without its last word", [] { WriteHostU32(fake::GameAssetTable + 16 * 22701 + 12, 0); },
       "REFUS: les entrees ASSET/FLAG d origine ne correspondent pas."},
      {"22700 with another stored name",
       [] { reinterpret_cast<uint8_t*>(vesk::HostPointer(ReadEntry(22700).name))[0] ^= 1; },
       "REFUS: les entrees ASSET/FLAG d origine ne correspondent pas."},
      {"Dojo row", [] { WriteHostU32(fake::GameStageRows + 60 * 27 + 4 * 12, 1); },
       "REFUS: les lignes de la table des stages ne correspondent pas."},
      {"row 43", [] { WriteHostU32(fake::GameStageRows + 60 * 43 + 4 * 11, 14596); },
       "REFUS: les lignes de la table des stages ne correspondent pas."},
      {"controller 43", [zone] { WriteHostU32(fake::GameStageControllers + 4 * 43, zone + 4); }, controllers},
  };
  // Each case starts from a fresh stock host and an empty apply.log. Its one change must make the
  // apply fail with exactly its line and write nothing.
  for (const auto& c : cases) {
    SetUp();
    c.change();
    const Bytes before = SnapshotHost();
    game.Write("apply.log", "");
    EXPECT_FALSE(ApplyDangerZone(vesk::HostAt(0), kCompleteProfile, ApplyLog())) << c.what;
    EXPECT_EQ(ApplyLines(), std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(SnapshotHost(), before) << c.what;
  }
}

// The controller entry, the last field, on a page that cannot be made writable: every
// resource entry, size and the row written before it are put back, and the line of the
// controller write is logged.
TEST_F(DangerZoneRun, AFailingWriteRestoresEveryFieldWritten) {
  // The plan holds 22 records: each of the 10 resources with its size, then the row, then the
  // controller.
  const Bytes before = SnapshotHost();
  const TarnMaps::PartLog log = ApplyLog();
  std::optional<DangerZonePlan> plan = PlanDangerZone(vesk::HostAt(0), kCompleteProfile, log);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->records.size(), 22u);  // 10 resources with their sizes, the row, the controller
  ASSERT_EQ(plan->groups.back(), WriteGroup::Controller);

  // A read-only view of a section: its bytes read, but it cannot be made writable. A
  // record's target is a 32-bit address: the view must lie below 4 GiB (wine maps it low).
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x1000, nullptr);
  // The same section is mapped twice. The writable view seeds the bytes the last record expects,
  // and the read-only view becomes that record's target.
  ASSERT_NE(section, nullptr);
  auto* writable = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0x1000));
  auto* readOnly = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0x1000));
  ASSERT_NE(writable, nullptr);
  ASSERT_NE(readOnly, nullptr);
  ASSERT_LT(reinterpret_cast<uintptr_t>(readOnly), uintptr_t{0x100000000});
  auto& last = plan->records.back();
  std::memcpy(writable, last.expected, last.length);
  last.target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(readOnly));

  // The commit fails on the controller write. The host snapshot matching `before` shows that all
  // 21 earlier records were put back.
  EXPECT_FALSE(CommitDangerZone(*plan, kCompleteProfile, log));
  EXPECT_EQ(ApplyLines(), std::vector<std::string>{"REFUS: ecriture de la table des controleurs impossible."});
  EXPECT_EQ(SnapshotHost(), before);
  UnmapViewOfFile(readOnly);
  UnmapViewOfFile(writable);
  CloseHandle(section);
}

}  // namespace
}  // namespace dztest
