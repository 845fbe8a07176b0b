// Stage pack, costume and stage-module installation on temporary game folders, with
// zips made by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "costume_fixture.h"
#include "engine_fixture.h"
#include "installer/window/app.h"
#include "installer/engine/content_install.h"
#include "installer/engine/install_log.h"
#include "installer/recognize/manifest.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/zip_reader.h"
#include "zip_builder.h"

namespace {

// A file of a test pack. When listedDigest is set, the manifest lists it in place of the real
// digest, so the manifest disagrees with the bytes.
struct PackItem {
  std::string path;
  std::string bytes;
  std::string listedDigest;  // empty: the real digest
};

// Builds manifest.json by hand. One 3-byte item "maps/a" gives {"format":"veskpack/1","name":"Test
// stages","files":{"maps/a":{"sha256":"<its digest>","size":3}}}. A comma goes before every item
// but the first.
std::string ManifestFor(const std::vector<PackItem>& files, const std::string& name = "Test stages") {
  std::string json = "{\"format\":\"veskpack/1\",\"name\":\"" + name + "\",\"files\":{";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string digest = files[i].listedDigest.empty() ? DigestOf(files[i].bytes) : files[i].listedDigest;
    json += (i ? "," : "") + std::string("\"") + files[i].path + "\":{\"sha256\":\"" + digest +
            "\",\"size\":" + std::to_string(files[i].bytes.size()) + "}";
  }
  return json + "}}";
}

// The zip holds the manifest first, then every listed file deflated, then extra entries that the
// manifest does not list. Each call overwrites the same pack.zip.
std::wstring WritePack(const TempGame& g, const std::vector<PackItem>& files, const std::vector<RawEntry>& extra = {}) {
  std::vector<RawEntry> entries{DeflatedEntry("manifest.json", ManifestFor(files))};
  for (const PackItem& f : files) entries.push_back(DeflatedEntry(f.path, f.bytes));
  entries.insert(entries.end(), extra.begin(), extra.end());
  const std::wstring path = g.root + L"pack.zip";
  WriteBytes(path, MakeZip(entries));
  return path;
}

// The stage modules the install takes from ModulesFolder. After an install, Tarn-DangerZone.asi is
// in neither folder, and only the other two files count as modules.
void WriteModules() {
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in v2");
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", "[Gimmicks]\r\n");
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-DangerZone.asi", "obsolete part file");
}

// Three files spread over both allowed roots, made from fixed seeds so that every call returns the
// same bytes.
std::vector<PackItem> SmallPack() {
  return {{"maps/VeskStages/a.kvsd", RandomBytes(5000, 1), ""},
          {"maps/PS4Stages/TITAN/b.bin", WordText(20000, 2), ""},
          {"Tarn-StageSlots/slot44.png", RandomBytes(300, 3), ""}};
}

struct ContentTest : ::testing::Test {
  TempGame g;
  char reason[ReasonCapacity] = "";
  int files = 0;
  int modules = 0;
  // CleanMode is a global, set to 0 before each test.
  void SetUp() override { CleanMode = 0; }
  // Closes the log and the zip, deletes temps and frees the pack's files even after a test failed
  // halfway, so nothing carries into the next test.
  void TearDown() override {
    CloseInstallLog();
    ZipClose();
    DeleteAllTemps();
    FreePackFiles();
  }
  // Returns null on success or the error text otherwise; reason gets the path the error concerns,
  // if there is one.
  const wchar_t* Install(const std::wstring& zip) { return InstallStagePack(zip.c_str(), &files, &modules, reason); }
};

TEST_F(ContentTest, SmallValidPackInstallsWithItsStageModules) {
  WriteModules();
  // An existing file that the pack replaces. The log gets a B line for it before anything is
  // placed, and undo must bring its text back.
  g.Write(L"maps\\VeskStages\\a.kvsd", "user's own stage file");
  const FolderSnapshot before = g.Snapshot();
  ASSERT_EQ(Install(WritePack(g, SmallPack())), nullptr) << reason;
  EXPECT_EQ(files, 3);
  EXPECT_EQ(modules, 2);
  for (const PackItem& f : SmallPack()) {
    std::wstring rel(f.path.begin(), f.path.end());
    for (wchar_t& c : rel) c = c == L'/' ? L'\\' : c;
    EXPECT_EQ(g.Read(rel), f.bytes);
  }
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Maps.asi"), "stages plug-in v2");
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini"), "[Gimmicks]\r\n");
  EXPECT_FALSE(g.Has(L"scripts\\Tarn-DangerZone.asi"));
  EXPECT_EQ(ReadBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-DangerZone.asi"), "<missing>");
  const std::vector<PackItem> pack = SmallPack();
  // The log lists the pack name, the start, the backups, each placed file in pack order, then the
  // modules, and finally the finish.
  EXPECT_EQ(ReadBytes(CardLogPath),
            "pack Test stages\r\ninstall started\r\nB maps\\VeskStages\\a.kvsd\r\n" +
                Placed("maps\\VeskStages\\a.kvsd", pack[0].bytes) + Placed("maps\\PS4Stages\\TITAN\\b.bin", pack[1].bytes) +
                Placed("Tarn-StageSlots\\slot44.png", pack[2].bytes) + Placed("scripts\\Tarn-Maps.asi", "stages plug-in v2") +
                Placed("scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", "[Gimmicks]\r\n") + "install finished\r\n");
  EXPECT_EQ(CountTemps(g.game), 0);
  // 1000 per mille is a full bar.
  EXPECT_EQ(ProgressPermille.load(), 1000);

  // Comparing the modules afterwards finds nothing to do; a newer plug-in is one file.
  int count = -1;
  // With the modules unchanged, the comparison counts 0.
  EXPECT_EQ(CompareStageModules(L"", 0, &count), 1);
  EXPECT_EQ(count, 0);
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in v3");
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", "[Gimmicks]\r\nNew=1\r\n");
  ASSERT_TRUE(OpenInstallLogForAppend());
  // With 1 as its second argument and the log open for appending, the newer plug-in is copied and
  // counted once. The game's ini keeps its old text although the module folder's copy changed.
  EXPECT_EQ(CompareStageModules(L"", 1, &count), 1);
  CloseInstallLog();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Maps.asi"), "stages plug-in v3");
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini"), "[Gimmicks]\r\n");

  int removed = 0;
  // Undoing the whole log, which covers the install and the later module copy alike, returns the
  // folder to its first snapshot.
  EXPECT_EQ(UndoInstallLog(&removed), nullptr);
  EXPECT_EQ(g.Snapshot(), before);
}

// Only "maps/" and "Tarn-StageSlots/", in that exact case, are allowed roots. Device names are
// refused only as a whole name before an extension: COM1 and CON.txt are out, while COM10, NUL1abc
// and a CONSOLE folder are in. Also refused are elements ending in a dot or space, backslashes,
// reserved characters, tabs, a non-ASCII name, and executable or settings file types in any case.
TEST(StagePackPaths, RulesTable) {
  struct Case {
    const char* path;
    int allowed;
  } cases[] = {
      {"maps/VeskStages/a.kvsd", 1}, {"Tarn-StageSlots/slot44.png", 1}, {"maps/NUL1abc.txt", 1},
      {"maps/COM10.txt", 1}, {"maps/CONSOLE/a.bin", 1}, {"maps/a b/c.d", 1},
      {"", 0}, {"maps/", 0}, {"Tarn-StageSlots/", 0}, {"maps", 0}, {"other/a.kvsd", 0}, {"Maps/a.kvsd", 0},
      {"maps/../a.kvsd", 0}, {"maps/./a.kvsd", 0}, {"maps//a.kvsd", 0}, {"maps/a/", 0},
      {"maps/a.kvsd ", 0}, {"maps/a.", 0}, {"maps/a ./b", 0}, {"maps/a./b", 0},
      {"maps/CON.txt", 0}, {"maps/con", 0}, {"maps/COM1", 0}, {"maps/lpt9.bin", 0}, {"maps/aux/x", 0},
      {"maps/a\\b", 0}, {"maps/a:b", 0}, {"maps/a*", 0}, {"maps/a?", 0}, {"maps/a\"b", 0},
      {"maps/a<b", 0}, {"maps/a>b", 0}, {"maps/a|b", 0}, {"maps/\xc3\xa9", 0}, {"maps/a\tb", 0},
      {"maps/a.dll", 0}, {"maps/a.ASI", 0}, {"maps/a.ini", 0}, {"maps/a.js", 0}, {"maps/a.lnk", 0},
      {"maps/a.exe", 0}, {"maps/a.cpl", 0}, {"maps/a.ps1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStagePackPathAllowed(c.path), c.allowed) << c.path;
  // "maps/" plus 195 characters is 200 in all and is allowed; 201 is refused.
  EXPECT_EQ(IsStagePackPathAllowed(("maps/" + std::string(195, 'a')).c_str()), 1);
  EXPECT_EQ(IsStagePackPathAllowed(("maps/" + std::string(196, 'a')).c_str()), 0);
}

TEST_F(ContentTest, BrokenPacksFailBeforeTouchingTheOldInstall) {
  WriteModules();
  g.Write(L"maps\\VeskStages\\a.kvsd", "user's own stage file");
  ASSERT_EQ(Install(WritePack(g, SmallPack())), nullptr) << reason;
  const FolderSnapshot installed = g.Snapshot();
  const std::string log = ReadBytes(CardLogPath);

  struct Case {
    const char* what;
    std::vector<PackItem> files;
    std::vector<RawEntry> extra;
    const wchar_t* error;
    const char* reason;
  };
  // Only the last file's digest is wrong, so every file is checked before anything changes.
  std::vector<PackItem> corruptLast = SmallPack();
  corruptLast.back().listedDigest = std::string(64, 'a');
  std::vector<PackItem> badPath = SmallPack();
  badPath[1].path = "maps/PS4Stages/../b.bin";
  // A path the stage-pack rules accept but the commit refuses: its backup path would be
  // too long although the game's path is not.
  SetCardPaths(CardContent);
  // The longest relative path whose backup path still fits: InstallerPathCapacity minus one, less
  // the backup folder's length.
  const size_t longest = InstallerPathCapacity - 1 - wcslen(CardBackupFolder);
  // One character more still passes the stage-pack length rule, so only the commit can refuse the
  // path.
  ASSERT_LT(longest + 1, StagePackPathMax);
  // The game path plus the temp suffix still fits, so the backup path is the only one too long.
  ASSERT_LE(g.game.size() + longest + 1 + wcslen(TempSuffix), InstallerPathCapacity - 1);
  std::vector<PackItem> deep = SmallPack();
  // "maps/" is 5 characters, so the whole path is longest + 1.
  deep[1].path = "maps/" + std::string(longest + 1 - 5, 'd');
  // The reason names the backup path relative to the game folder, with backslashes.
  const std::string deepBackup = "VeskInstaller\\backup\\content\\maps\\" + deep[1].path.substr(5);
  // The added entry differs from maps/VeskStages/a.kvsd only in the case of its name, and listing
  // it counts as listing a.kvsd twice.
  std::vector<PackItem> twice = SmallPack();
  twice.push_back({"MAPS/VeskStages/A.kvsd", "x", ""});
  twice.back().path = "maps/VeskStages/A.KVSD";
  const Case cases[] = {
      {"late damaged file", corruptLast, {}, L"A file of the pack is damaged (SHA-256 differs).", "Tarn-StageSlots/slot44.png"},
      {"path rule", badPath, {}, L"The pack contains a file that is not allowed (path or file type).", "maps/PS4Stages/../b.bin"},
      {"listed twice", twice, {}, L"manifest.json lists a file twice.", ""},
      {"unlisted entry", SmallPack(), {StoredEntry("maps/extra.bin", "x")}, L"The zip contains a file that is not in manifest.json.", "maps/extra.bin"},
      {"backup path too long", deep, {}, PathTooLongText, deepBackup.c_str()},
  };
  for (const Case& c : cases) {
    // Each broken pack returns its own error and leaves the installed files, the log and a folder
    // without temps as they were.
    EXPECT_STREQ(Install(WritePack(g, c.files, c.extra)), c.error) << c.what;
    EXPECT_STREQ(reason, c.reason) << c.what;
    DeleteAllTemps();
    EXPECT_EQ(g.Snapshot(), installed) << c.what;
    EXPECT_EQ(ReadBytes(CardLogPath), log) << c.what;
    EXPECT_EQ(CountTemps(g.game), 0) << c.what;
  }
}

TEST_F(ContentTest, NoPackInstallsWithoutTheStageModules) {
  // Without the modules folder nothing is installed, and not even the maps folder is created.
  EXPECT_STREQ(Install(WritePack(g, SmallPack())), L"VeskInstaller\\modules\\scripts is missing: unzip the whole VeskInstaller download.");
  EXPECT_FALSE(g.Has(L"maps"));
}

TEST_F(ContentTest, ACommitThatFailsHalfwayPutsEveryUserFileBack) {
  WriteModules();
  g.Write(L"maps\\VeskStages\\a.kvsd", "user's a");
  g.Write(L"Tarn-StageSlots\\slot44.png", "user's slot image");
  const FolderSnapshot before = g.Snapshot();
  // Opening the slot image with no sharing makes replacing it fail, so the commit stops partway
  // through.
  HANDLE held = CreateFileW(g.Path(L"Tarn-StageSlots\\slot44.png").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(Install(WritePack(g, SmallPack())), L"Cannot install a file (is the game running?).");
  CloseHandle(held);
  DeleteAllTemps();
  // Every user file is back, and no list of installed content is written.
  EXPECT_EQ(g.Snapshot(), before);
  EXPECT_FALSE(g.Has(L"VeskInstaller\\installed-content.txt"));
}

// Dots inside a name are a name: only a ".." element would leave its folder.
TEST_F(ContentTest, APathWithDotsInsideANameInstallsAndIsUndone) {
  WriteModules();
  std::vector<PackItem> pack = SmallPack();
  // "v1..2" is one element, not a ".." element.
  pack[0].path = "maps/v1..2/a.kvsd";
  ASSERT_EQ(Install(WritePack(g, pack)), nullptr) << reason;
  EXPECT_EQ(g.Read(L"maps\\v1..2\\a.kvsd"), pack[0].bytes);
  SetCardPaths(CardContent);
  int removed = 0;
  EXPECT_EQ(UndoInstallLog(&removed), nullptr);
  // Undo also removes the folder the install created.
  EXPECT_FALSE(g.Has(L"maps\\v1..2"));
}

TEST_F(ContentTest, ClassicCostumesStreamTheirStoredFileInPieces) {
  CostumeFixture table;
  g.Write(L"DLC\\990015\\990015.bcm", "the game's own costume list");
  const FolderSnapshot before = g.Snapshot();
  const std::wstring zip = g.root + L"costumes.zip";
  // The entries sit under a Costumes/ folder in the zip, yet the install still places them in
  // DLC\990015.
  WriteBytes(zip, MakeZip({table.Entry(0, "Costumes/"), table.Entry(1, "Costumes/"), table.Entry(2, "Costumes/"),
                           table.Entry(3, "Costumes/")}));
  ASSERT_EQ(InstallCostumes(CardCostumes, zip.c_str(), L"PS4 costumes", &files, reason), nullptr) << reason;
  EXPECT_EQ(files, 4);
  // Entry 3 is the large stored file, which is written in pieces.
  EXPECT_EQ(g.Read(L"DLC\\990015\\data\\990015.lnk"), table.data[3]);
  EXPECT_EQ(g.Read(L"DLC\\990015\\990015.bcm"), table.data[0]);
  EXPECT_EQ(ProgressPermille.load(), 1000);
  EXPECT_EQ(CountTemps(g.game), 0);
  // The log begins with the backup of the game's costume list, then its placement.
  EXPECT_EQ(ReadBytes(CardLogPath).rfind("pack PS4 costumes\r\ninstall started\r\nB DLC\\990015\\990015.bcm\r\n" +
                                             Placed("DLC\\990015\\990015.bcm", table.data[0]),
                                         0),
            0u);

  // The particles card refuses it; undo gives the game's file back.
  EXPECT_STREQ(InstallCostumes(CardParticles, zip.c_str(), L"PS4 particles", &files, reason), L"Not a zip for this card (or incomplete).");
  SetCardPaths(CardCostumes);
  int removed = 0;
  // Undo removes the 4 files and brings the game's costume list back.
  EXPECT_EQ(UndoInstallLog(&removed), nullptr);
  EXPECT_EQ(removed, 4);
  EXPECT_EQ(g.Snapshot(), before);
}

TEST_F(ContentTest, TheEarlierV2SetInstallsItsAlternativeFiles) {
  CostumeFixture table;
  const std::wstring zip = g.root + L"v2.zip";
  // Entries 4, 9, 10 and 11 form the earlier set, which is placed in DLC\990016.
  WriteBytes(zip, MakeZip({table.Entry(4), table.Entry(9), table.Entry(10), table.Entry(11)}));
  ASSERT_EQ(InstallCostumes(CardCostumes, zip.c_str(), L"PS4 costumes", &files, reason), nullptr) << reason;
  EXPECT_EQ(files, 4);
  EXPECT_EQ(g.Read(L"DLC\\990016\\data\\990016.lnk"), table.data[11]);
  EXPECT_EQ(g.Read(L"DLC\\990016\\data\\990016.bin"), table.data[9]);
}

TEST_F(ContentTest, APackOfEmptyFilesInstallsWithAZeroTotal) {
  WriteModules();
  // A pack whose only file is empty still finishes at 1000, with 0 bytes in all.
  ASSERT_EQ(Install(WritePack(g, {{"maps/VeskStages/empty.kvsd", "", ""}})), nullptr) << reason;
  EXPECT_EQ(g.Read(L"maps\\VeskStages\\empty.kvsd"), "");
  EXPECT_EQ(ProgressPermille.load(), 1000);
}

TEST_F(ContentTest, ACostumeFileDamagedLateLeavesEverythingAsItWas) {
  CostumeFixture table;
  const std::wstring good = g.root + L"good.zip";
  WriteBytes(good, MakeZip({table.Entry(0), table.Entry(1), table.Entry(2), table.Entry(3)}));
  ASSERT_EQ(InstallCostumes(CardCostumes, good.c_str(), L"PS4 costumes", &files, reason), nullptr) << reason;
  const FolderSnapshot installed = g.Snapshot();
  const std::string log = ReadBytes(CardLogPath);

  // One byte of the large stored file changed in the zip, its directory CRC the original's.
  RawEntry damaged = table.Entry(3);
  // The directory keeps the CRC of the original data while one byte at 2 MiB is flipped; the
  // failure comes back as the SHA-256 text.
  damaged.crc = ZlibCrc(table.data[3]);
  damaged.setCrc = true;
  damaged.data[2u << 20] ^= 1;
  const std::wstring bad = g.root + L"bad.zip";
  WriteBytes(bad, MakeZip({table.Entry(0), table.Entry(1), table.Entry(2), damaged}));
  EXPECT_STREQ(InstallCostumes(CardCostumes, bad.c_str(), L"PS4 costumes", &files, reason),
               L"A costume file is damaged or different (SHA-256), or the disk is full.");
  // The reason is the file's path in the game folder, with forward slashes.
  EXPECT_STREQ(reason, "DLC/990015/data/990015.lnk");
  DeleteAllTemps();
  EXPECT_EQ(g.Snapshot(), installed);
  EXPECT_EQ(ReadBytes(CardLogPath), log);
}

// The worker held inside the first piece it writes of a file, the test told through an
// event: progress is read while the file is still being written, never after a guess
// of time.
struct HeldInsideFile {
  // Set once the worker is inside its first piece.
  static HANDLE inside;
  // The worker waits on this until the test has taken its readings.
  static HANDLE release;
  // Only the first piece of a run is held; later pieces pass.
  static bool held;
  static void Seam(JournalPoint point) {
    // Any other journal point, and any piece after the first, passes at once.
    if (point != JournalPiece || held) return;
    held = true;
    SetEvent(inside);
    WaitForSingleObject(release, INFINITE);
  }
};
HANDLE HeldInsideFile::inside = nullptr;
HANDLE HeldInsideFile::release = nullptr;
bool HeldInsideFile::held = false;

// A failure guard only: a worker that never reaches its first piece.
constexpr DWORD WorkerDeadline = 120000;

// One file of 8 MiB, stored and deflated: the bar has risen inside it, before its last
// byte is written, and the install then finishes.
TEST_F(ContentTest, ProgressRisesInsideOneLargePackFile) {
  WriteModules();
  // 8 MiB of text, so that a single file is written in more than one piece.
  const std::string big = WordText(8u << 20, 11);
  const struct {
    const char* what;
    bool stored;
  } cases[] = {{"stored", true}, {"deflated", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string("maps/VeskStages/big-") + c.what + ".kvsd";
    const std::wstring rel = L"maps\\VeskStages\\big-" + std::wstring(c.what, c.what + std::strlen(c.what)) + L".kvsd";
    const std::vector<PackItem> pack = {{path, big, ""}};
    const std::wstring zip = g.root + L"big.zip";
    WriteBytes(zip, MakeZip({DeflatedEntry("manifest.json", ManifestFor(pack)),
                             c.stored ? StoredEntry(path, big) : DeflatedEntry(path, big)}));
    // Manual-reset events, so a signal stays set for both WaitForMultipleObjects and the worker.
    HeldInsideFile::inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HeldInsideFile::release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HeldInsideFile::held = false;
    JournalStepSeam = HeldInsideFile::Seam;
    // Reset so that the value read comes from this run alone.
    ProgressPermille = 0;
    const wchar_t* result = L"not run";
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
      result = Install(zip);
      SetEvent(ended);
    });
    // Whichever comes first: the worker inside the file, or its end without that.
    const HANDLE events[] = {HeldInsideFile::inside, ended};
    // True only if the worker reached the piece first. A worker that ended first, or the deadline
    // passing, gives false.
    const bool reached = WaitForMultipleObjects(2, events, FALSE, WorkerDeadline) == WAIT_OBJECT_0;
    // These readings are taken while the worker waits inside the seam, so nothing changes between
    // them.
    const int seen = ProgressPermille;
    WIN32_FILE_ATTRIBUTE_DATA temp = {};
    const bool tempThere =
        GetFileAttributesExW(g.Path(rel + L".kvp-tmp").c_str(), GetFileExInfoStandard, &temp);
    const bool placed = g.Has(rel);
    // The worker is released and joined before any ASSERT. A failing check therefore never leaves
    // the thread blocked or joinable, and a joinable std::thread at destruction ends the program.
    SetEvent(HeldInsideFile::release);
    worker.join();
    // The seam is cleared before the next case or test.
    JournalStepSeam = nullptr;
    CloseHandle(HeldInsideFile::inside);
    CloseHandle(HeldInsideFile::release);
    CloseHandle(ended);
    ASSERT_TRUE(reached) << "the worker never wrote a piece of the file";
    // Checking one file fills the first half of the bar.
    EXPECT_GT(seen, 0);
    // Checking the one file fills the first half of the bar, so a write in progress reads above 0
    // and below 500.
    EXPECT_LT(seen, 500);
    // The file is still being written: its temp holds part of it, nothing is in place.
    EXPECT_TRUE(tempThere);
    // The temp file holds less than the full 8 MiB.
    EXPECT_LT((uint64_t(temp.nFileSizeHigh) << 32) | temp.nFileSizeLow, big.size());
    EXPECT_FALSE(placed);
    EXPECT_EQ(result, nullptr) << reason;
    // After release the install completes, with the full file in place and a full bar.
    EXPECT_EQ(g.Read(rel), big);
    EXPECT_EQ(ProgressPermille.load(), 1000);
  }
}

}  // namespace
