// Install log, commit with backup and undo on temporary game folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "installer/window/app.h"
#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/engine/suite_files.h"
#include "installer/recognize/recognize.h"
#include "installer/window/game_folder.h"

namespace {

// Puts a verified temp beside rel and commits it.
int CommitNew(const TempGame& g, const std::wstring& rel, const std::string& bytes) {
  g.Write(rel + L".kvp-tmp", bytes);
  return CommitFile(g.Path(rel + L".kvp-tmp").c_str(), rel.c_str(), 1, DigestOf(bytes).c_str());
}

std::string LogText() { return ReadBytes(CardLogPath); }

const wchar_t* Undo(int* removed = nullptr) {
  int count = 0;
  const wchar_t* result = UndoInstallLog(&count);
  if (removed) *removed = count;
  return result;
}

struct EngineTest : ::testing::Test {
  TempGame g;
  void SetUp() override {
    CleanMode = 0;
    SetCardPaths(0);
  }
  void TearDown() override { CloseInstallLog(); }
};

TEST_F(EngineTest, CommitBacksUpByteForByteAndUndoPutsEverythingBack) {
  const std::string user = std::string("user's own loader\0\x01\xff", 21);
  g.Write(L"dinput8.dll", user);
  g.Write(L"scripts\\Other.asi", "someone else's plug-in");
  const FolderSnapshot before = g.Snapshot();
  ASSERT_TRUE(OpenInstallLog(L"VeskTools"));
  ASSERT_TRUE(CommitNew(g, L"dinput8.dll", "suite loader"));
  ASSERT_TRUE(CommitNew(g, L"scripts\\VeskTools\\deep\\new.txt", "new file"));
  CloseInstallLog();

  EXPECT_EQ(g.Read(L"dinput8.dll"), "suite loader");
  EXPECT_EQ(ReadBytes(std::wstring(CardBackupFolder) + L"dinput8.dll"), user);
  EXPECT_EQ(LogText(), "pack VeskTools\r\ninstall started\r\nB dinput8.dll\r\n" + Placed("dinput8.dll", "suite loader") +
                           Placed("scripts\\VeskTools\\deep\\new.txt", "new file"));
  EXPECT_EQ(CountTemps(g.game), 0);

  int removed = 0;
  EXPECT_EQ(Undo(&removed), nullptr);
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(g.Snapshot(), before);
  EXPECT_FALSE(g.Has(L"scripts\\VeskTools"));  // emptied folders go
  EXPECT_TRUE(g.Has(L"scripts"));
  EXPECT_FALSE(g.Has(L"VeskInstaller\\installed-tools.txt"));
  EXPECT_FALSE(g.Has(L"VeskInstaller\\backup"));
  EXPECT_TRUE(g.Has(L"VeskInstaller"));
}

TEST_F(EngineTest, AFileAlreadyInPlaceIsNotLoggedAndStaysOnUndo) {
  g.Write(L"VeskTools.asi", "same");
  ASSERT_TRUE(OpenInstallLog(L"VeskTools"));
  ASSERT_TRUE(CommitNew(g, L"VeskTools.asi", "same"));
  CloseInstallLog();
  EXPECT_EQ(LogText(), "pack VeskTools\r\ninstall started\r\n");
  EXPECT_FALSE(g.Has(L"VeskTools.asi.kvp-tmp"));
  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Read(L"VeskTools.asi"), "same");
}

TEST_F(EngineTest, UndoDeletesEveryFileBeforeRestoringAny) {
  // B written before F in the log on purpose: the order of the passes decides.
  WriteBytes(std::wstring(CardBackupFolder) + L"a.txt", "original");
  g.Write(L"a.txt", "ours");
  WriteBytes(CardLogPath, "pack x\r\nB a.txt\r\nF a.txt\r\n");
  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Read(L"a.txt"), "original");
}

TEST_F(EngineTest, ARelCommittedTwiceKeepsTheUsersOriginalInTheBackup) {
  g.Write(L"scripts\\x.asi", "user");
  ASSERT_TRUE(OpenInstallLog(L"t"));
  ASSERT_TRUE(CommitNew(g, L"scripts\\x.asi", "first"));
  ASSERT_TRUE(CommitNew(g, L"scripts\\x.asi", "second"));
  CloseInstallLog();
  EXPECT_EQ(g.Read(L"scripts\\x.asi"), "second");
  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Read(L"scripts\\x.asi"), "user");
}

TEST_F(EngineTest, AnExistingBackupIsNeverReplaced) {
  WriteBytes(std::wstring(CardBackupFolder) + L"x.asi", "user's original");
  g.Write(L"x.asi", "something else");
  ASSERT_TRUE(OpenInstallLog(L"t"));
  EXPECT_FALSE(CommitNew(g, L"x.asi", "new"));
  EXPECT_EQ(ReadBytes(std::wstring(CardBackupFolder) + L"x.asi"), "user's original");
  EXPECT_EQ(g.Read(L"x.asi"), "something else");
}

TEST_F(EngineTest, UndoWithTheInstalledFileGoneStillRestores) {
  WriteBytes(std::wstring(CardBackupFolder) + L"scripts\\a.ini", "settings");
  WriteBytes(CardLogPath, "pack x\r\nB scripts\\a.ini\r\nF scripts\\a.ini\r\nK scripts\\b.ini\r\n");
  int removed = 0;
  EXPECT_EQ(Undo(&removed), nullptr);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(g.Read(L"scripts\\a.ini"), "settings");
  EXPECT_FALSE(g.Has(L"VeskInstaller\\installed-tools.txt"));
}

TEST_F(EngineTest, ALogPathThatDoesNotFitIsReported) {
  wcscpy(WorkFolder, (g.game + std::wstring(240 - g.game.size(), L'w') + L"\\").c_str());
  SetCardPaths(0);
  EXPECT_STREQ(Undo(), L"Path too long.");
  EXPECT_FALSE(OpenInstallLog(L"t"));
}

TEST_F(EngineTest, CraftedLogLinesNeverLeaveTheGameFolder) {
  // Files the crafted lines aim at, outside the game folder and on devices.
  WriteBytes(g.root + L"outside.txt", "keep");
  WriteBytes(g.root + L"backup-outside.txt", "keep");
  g.Write(L"ok.txt", "ours");
  const std::wstring outside = g.root + L"outside.txt";
  char absolute[400];
  WideCharToMultiByte(CP_ACP, 0, outside.c_str(), -1, absolute, sizeof absolute, nullptr, nullptr);
  std::string log = "pack x\r\n";
  for (const std::string& rel : {std::string("..\\outside.txt"), std::string("a\\..\\..\\outside.txt"),
                                 std::string("\\outside.txt"), std::string("/outside.txt"), std::string(absolute),
                                 std::string("C:outside.txt"), std::string("\\\\?\\") + absolute, std::string("CON"),
                                 std::string("scripts\\nul.txt"), std::string("com1"), std::string("LPT9.log"),
                                 std::string("a\\\\b"), std::string("CONOUT$")}) {
    log += "F " + rel + "\r\nB " + rel + "\r\n";
  }
  log += "B ..\\backup-outside.txt\r\nF ok.txt\r\nX ok.txt\r\nF\r\nFok.txt\r\n";
  WriteBytes(CardLogPath, log);
  int removed = 0;
  EXPECT_EQ(Undo(&removed), nullptr);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(g.Has(L"ok.txt"));
  EXPECT_EQ(ReadBytes(g.root + L"outside.txt"), "keep");
  EXPECT_EQ(ReadBytes(g.root + L"backup-outside.txt"), "keep");
}

TEST(LogRelRules, Table) {
  struct Case {
    const wchar_t* rel;
    int safe;
  } cases[] = {
      {L"VeskTools.asi", 1}, {L"scripts\\VeskRollback.asi", 1}, {L"maps\\PS4Stages\\a.kvsd", 1},
      {L"scripts\\CONSOLE.ini", 1}, {L"COM10.txt", 1}, {L"NUL1abc.txt", 1}, {L"", 0}, {L"..\\x", 0},
      {L"a\\..\\x", 0}, {L"a\\..", 0}, {L"a..b", 1}, {L"maps\\v1..2\\a.kvsd", 1}, {L"..a\\b..", 1},
      {L".\\x", 0}, {L"a\\...\\x", 0}, {L"a\\.. \\x", 0}, {L"a\\ .\\x", 0},
      {L"\\x", 0}, {L"/x", 0}, {L"C:\\x", 0}, {L"x:stream", 0},
      {L"CON", 0}, {L"con.txt", 0}, {L"a\\Aux .txt", 0}, {L"COM1", 0}, {L"lpt0.log", 0},
      {L"CONIN$", 0}, {L"a\\\\b", 0}, {L"a\\", 0}, {L"a\tb", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeLogRel(c.rel), c.safe) << c.rel;
}

TEST_F(EngineTest, AFailedRestoreIsReportedAndKeepsOnlyTheLinesStillToDo) {
  WriteBytes(std::wstring(CardBackupFolder) + L"a.txt", "user a");
  WriteBytes(std::wstring(CardBackupFolder) + L"b.txt", "user b");
  g.Write(L"a.txt", "ours a");
  g.Write(L"c.txt", "ours c");
  // b.txt cannot be put back while a folder stands in its place.
  g.Write(L"b.txt\\blocker", "x");
  WriteBytes(CardLogPath, "pack x\r\nB a.txt\r\nF a.txt\r\nB b.txt\r\nF c.txt\r\n");
  EXPECT_STREQ(Undo(), UndoFailedText);
  EXPECT_STREQ(FailedRel(), L"b.txt") << "the message names the file in the way";
  EXPECT_EQ(g.Read(L"a.txt"), "user a");
  EXPECT_FALSE(g.Has(L"c.txt"));
  EXPECT_EQ(ReadBytes(std::wstring(CardBackupFolder) + L"b.txt"), "user b");
  // Still a removal's log: the card is not taken for an install to finish.
  EXPECT_EQ(LogText(), "pack x\r\ninstall started\r\nundo started\r\nB b.txt\r\n");

  // A later undo finishes the job and touches nothing that was already done.
  DeleteFileW(g.Path(L"b.txt\\blocker").c_str());
  RemoveDirectoryW(g.Path(L"b.txt").c_str());
  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Read(L"b.txt"), "user b");
  EXPECT_EQ(g.Read(L"a.txt"), "user a");
  EXPECT_FALSE(g.Has(L"VeskInstaller\\installed-tools.txt"));
}

TEST_F(EngineTest, AnUndoRunAgainAfterAStopLeavesTheFilesItAlreadyPutBack) {
  // Stopped after the user's file came back from the backup, before the log went.
  g.Write(L"a.txt", "user's a");
  g.Write(L"b.txt", "ours b");
  WriteBytes(std::wstring(CardBackupFolder) + L"b.txt", "user's b");
  WriteBytes(CardLogPath, "pack x\r\nB a.txt\r\nF a.txt\r\nB b.txt\r\nF b.txt\r\nF c.txt\r\n");
  int removed = 0;
  EXPECT_EQ(Undo(&removed), nullptr);
  EXPECT_EQ(g.Read(L"a.txt"), "user's a");
  EXPECT_EQ(g.Read(L"b.txt"), "user's b");
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(g.Has(L"VeskInstaller\\installed-tools.txt"));
}

// What a stop between putting a backup back and removing the folders it emptied leaves:
// the file is back in place and its backup folders stand empty.
void PutBackBeforeTheStop(const TempGame& g, const std::wstring& rel, const std::string& bytes) {
  const std::wstring backup = std::wstring(CardBackupFolder) + rel;
  WriteBytes(backup, bytes);
  g.Write(rel, "ours");
  ASSERT_TRUE(MoveFileExW(backup.c_str(), g.Path(rel).c_str(), MOVEFILE_REPLACE_EXISTING));
}

std::string BackedUpAndPlaced(const std::string& rel, const std::string& bytes) {
  return "B " + rel + "\r\n" + Placed(rel, bytes);
}

TEST_F(EngineTest, AnUndoFinishedAfterAStopRemovesTheBackupFoldersTheStopLeftEmpty) {
  PutBackBeforeTheStop(g, L"plugins\\deep\\a.asi", "user's a");
  WriteBytes(std::wstring(CardBackupFolder) + L"scripts\\b.asi", "user's b");
  WriteBytes(std::wstring(CardBackupFolder) + L"c.ini", "user's c");
  g.Write(L"scripts\\b.asi", "ours b");
  g.Write(L"c.ini", "ours c");
  WriteBytes(CardLogPath, "pack VeskTools\r\ninstall started\r\n" + BackedUpAndPlaced("plugins\\deep\\a.asi", "ours") +
                              BackedUpAndPlaced("scripts\\b.asi", "ours b") + BackedUpAndPlaced("c.ini", "ours c") +
                              "install finished\r\nundo started\r\n");
  int removed = 0;
  EXPECT_EQ(Undo(&removed), nullptr);
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(g.Read(L"plugins\\deep\\a.asi"), "user's a");
  EXPECT_EQ(g.Read(L"scripts\\b.asi"), "user's b");
  EXPECT_EQ(g.Read(L"c.ini"), "user's c");
  EXPECT_FALSE(g.Has(L"VeskInstaller\\backup")) << "no emptied folder stays below the work folder";
  EXPECT_TRUE(g.Has(L"VeskInstaller"));
  EXPECT_FALSE(g.Has(L"VeskInstaller\\installed-tools.txt"));
}

// A backup that cannot be put back stays, and so do its folders, whatever an entry before
// it emptied beside it; the undo run again once it is let go finishes the job.
TEST_F(EngineTest, ABackupThatCannotBePutBackStaysWithItsFolders) {
  PutBackBeforeTheStop(g, L"scripts\\deep\\a.asi", "user's a");
  const std::wstring held = std::wstring(CardBackupFolder) + L"scripts\\held.asi";
  WriteBytes(held, "user's held");
  g.Write(L"scripts\\held.asi", "ours held");
  WriteBytes(CardLogPath, "pack VeskTools\r\ninstall started\r\n" + BackedUpAndPlaced("scripts\\deep\\a.asi", "ours") +
                              BackedUpAndPlaced("scripts\\held.asi", "ours held") + "install finished\r\n");
  HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(Undo(), UndoFailedText);
  CloseHandle(open);
  EXPECT_STREQ(FailedRel(), L"scripts\\held.asi");
  EXPECT_EQ(ReadBytes(held), "user's held");
  EXPECT_EQ(g.Read(L"scripts\\held.asi"), "ours held");
  EXPECT_FALSE(g.Has(L"VeskInstaller\\backup\\tools\\scripts\\deep"));

  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Read(L"scripts\\held.asi"), "user's held");
  EXPECT_EQ(g.Read(L"scripts\\deep\\a.asi"), "user's a");
  EXPECT_FALSE(g.Has(L"VeskInstaller\\backup"));
}

// A clean install stopped after it deleted a backup of the suite's own file, before that
// backup's folders went: the undo run again removes them.
TEST_F(EngineTest, ACleanUndoFinishedAfterAStopRemovesTheFoldersOfABackupItDropped) {
  const std::wstring dropped = std::wstring(CardBackupFolder) + L"scripts\\Tarn-Gamepad.asi";
  WriteBytes(dropped, "older module");
  ASSERT_TRUE(DeleteFileW(dropped.c_str()));
  WriteBytes(std::wstring(CardBackupFolder) + L"dinput8.dll", "another program's loader");
  WriteBytes(CardLogPath, "pack x\r\nB scripts\\Tarn-Gamepad.asi\r\nB dinput8.dll\r\nundo started\r\n");
  CleanMode = 1;
  EXPECT_EQ(Undo(), nullptr);
  CleanMode = 0;
  EXPECT_FALSE(g.Has(L"scripts\\Tarn-Gamepad.asi"));
  EXPECT_EQ(g.Read(L"dinput8.dll"), "another program's loader");
  EXPECT_FALSE(g.Has(L"VeskInstaller\\backup"));
  EXPECT_TRUE(g.Has(L"VeskInstaller"));
}

TEST_F(EngineTest, AKeptRelIsLeftAsItIsWhateverTheLogSaysOfIt) {
  g.Write(L"VeskTools.ini", "the user's edited settings");
  g.Write(L"VeskTools.asi", "ours");
  WriteBytes(CardLogPath, "pack x\r\nF VeskTools.ini\r\nF VeskTools.asi\r\n");
  ASSERT_TRUE(KeepInLog({L"VeskTools.ini"}));
  EXPECT_EQ(LogText(), "pack x\r\nF VeskTools.ini\r\nF VeskTools.asi\r\nK VeskTools.ini\r\n");
  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Read(L"VeskTools.ini"), "the user's edited settings");
  EXPECT_FALSE(g.Has(L"VeskTools.asi"));
}

TEST_F(EngineTest, AFailedUndoRewritesItsLogInOneReplace) {
  WriteBytes(std::wstring(CardBackupFolder) + L"b.txt", "user b");
  g.Write(L"a.txt", "ours a");
  g.Write(L"b.txt\\blocker", "x");
  const std::string original = "pack x\r\nF a.txt\r\nB b.txt\r\n";
  WriteBytes(CardLogPath, original);
  // A second name of the same file shows whether the file itself was cut and written
  // again, as a stop in the middle of such a rewrite would leave it; a rewrite that
  // puts a new file in its place leaves the old one whole.
  const std::wstring alias = std::wstring(WorkFolder) + L"alias.txt";
  ASSERT_TRUE(CreateHardLinkW(alias.c_str(), CardLogPath, nullptr));
  EXPECT_STREQ(Undo(), UndoFailedText);
  EXPECT_EQ(ReadBytes(alias).substr(0, original.size()), original);
  EXPECT_EQ(LogText(), "pack x\r\ninstall started\r\nundo started\r\nB b.txt\r\n");
  EXPECT_EQ(CountTemps(std::wstring(WorkFolder)), 0);
}

TEST_F(EngineTest, CleanModeDropsBackupsOfTheSuiteAndRestoresTheOthers) {
  const char* saved = SuiteLoaderDigest;
  const std::string suiteLoader = "the suite's loader";
  const std::string digest = DigestOf(suiteLoader);
  SuiteLoaderDigest = digest.c_str();
  for (const std::string& loader : {suiteLoader, std::string("another program's loader")}) {
    WriteBytes(std::wstring(CardBackupFolder) + L"dinput8.dll", loader);
    WriteBytes(std::wstring(CardBackupFolder) + L"scripts\\Tarn-Gamepad.asi", "older module");
    WriteBytes(CardLogPath, "pack x\r\nB dinput8.dll\r\nB scripts\\Tarn-Gamepad.asi\r\n");
    CleanMode = 1;
    EXPECT_EQ(Undo(), nullptr);
    CleanMode = 0;
    EXPECT_EQ(g.Has(L"dinput8.dll"), loader != suiteLoader);
    if (loader != suiteLoader) {
      EXPECT_EQ(g.Read(L"dinput8.dll"), loader);
    }
    EXPECT_FALSE(g.Has(L"scripts\\Tarn-Gamepad.asi"));
    EXPECT_FALSE(g.Has(L"VeskInstaller\\backup"));
  }
  SuiteLoaderDigest = saved;
}

TEST_F(EngineTest, CommitFailingHalfwayLeavesTheFileInTheWayUntouched) {
  g.Write(L"scripts\\held.asi", "user's held file");
  const FolderSnapshot before = g.Snapshot();
  HANDLE held = CreateFileW(g.Path(L"scripts\\held.asi").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenInstallLog(L"t"));
  EXPECT_FALSE(CommitNew(g, L"scripts\\held.asi", "new"));
  EXPECT_STREQ(FailedRel(), L"scripts\\held.asi");
  CloseHandle(held);
  CloseInstallLog();
  DeleteAllTemps();
  EXPECT_EQ(g.Snapshot(), before);
  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Snapshot(), before);
}

TEST_F(EngineTest, ObsoleteModulesAreSetAsideAndComeBackOnUndo) {
  g.Write(L"scripts\\Tarn-ConnFilter.asi", "old module");
  g.Write(L"scripts\\Tarn-ConnFilter.ini", "old settings");
  g.Write(L"Tarn-ModOptions.ini", "kept: its backup exists");
  WriteBytes(std::wstring(CardBackupFolder) + L"Tarn-ModOptions.ini", "earlier backup");
  const FolderSnapshot before = g.Snapshot();
  ASSERT_TRUE(OpenInstallLog(L"VeskTools"));
  SetAsideObsoleteModules(0);
  CloseInstallLog();
  EXPECT_FALSE(g.Has(L"scripts\\Tarn-ConnFilter.asi"));
  EXPECT_EQ(g.Read(L"Tarn-ModOptions.ini"), "kept: its backup exists");
  EXPECT_EQ(ReadBytes(std::wstring(CardBackupFolder) + L"Tarn-ModOptions.ini"), "earlier backup");
  EXPECT_EQ(LogText(), "pack VeskTools\r\ninstall started\r\nB scripts\\Tarn-ConnFilter.asi\r\nB scripts\\Tarn-ConnFilter.ini\r\n");
  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Snapshot(), before);
}

TEST_F(EngineTest, TempSweepRemovesOnlyTemps) {
  for (const wchar_t* rel : {L"a.kvp-tmp", L"scripts\\b.kvp-tmp", L"DLC\\990015\\c.kvp-tmp", L"DLC\\990016\\data\\d.kvp-tmp"})
    g.Write(rel, "t");
  g.Write(L"scripts\\keep.asi", "k");
  DeleteAllTemps();
  EXPECT_EQ(CountTemps(g.game), 0);
  EXPECT_TRUE(g.Has(L"scripts\\keep.asi"));
}

// A stopped run's temporary files go wherever it could have left them: the six folders,
// the work folder (a new log not yet in place), every folder a card's log names, and
// below the stage-pack roots, where a first pack install extracts before it has a log.
// A temp elsewhere, and every other file, stays.
TEST_F(EngineTest, AStoppedRunsTempsGoFromEveryFolderItCouldHaveWritten) {
  SetCardPaths(CardCostumes);
  WriteBytes(CardLogPath, "pack x\r\ninstall started\r\nF Mods\\Deep\\f.bin\r\nD Other\\g.bin\r\n");
  const std::wstring temps[] = {L"scripts\\a.asi.kvp-tmp", L"VeskInstaller\\installed.kvp-tmp",
                                L"Mods\\Deep\\f.bin.kvp-tmp", L"Other\\g.bin.kvp-tmp",
                                L"maps\\VeskStages\\Deep\\a.kvsd.kvp-tmp", L"Tarn-StageSlots\\slot44.png.kvp-tmp"};
  for (const std::wstring& rel : temps) g.Write(rel, "half a file");
  g.Write(L"Unnamed\\h.kvp-tmp", "not a folder of ours");
  g.Write(L"maps\\VeskStages\\Deep\\mine.kvsd", "the player's");
  DeleteStoppedRunTemps();
  for (const std::wstring& rel : temps) EXPECT_FALSE(g.Has(rel)) << testing::PrintToString(rel);
  EXPECT_TRUE(g.Has(L"Unnamed\\h.kvp-tmp"));
  EXPECT_EQ(g.Read(L"maps\\VeskStages\\Deep\\mine.kvsd"), "the player's");
  EXPECT_TRUE(g.Has(L"VeskInstaller\\installed-costumes.txt"));
  EXPECT_FALSE(g.Has(L"Mods")) << "a folder that only held a temp goes with it";
}

// What a log says of its card comes from its last state line: an empty or unreadable log,
// or one holding its header alone, never says that its install finished, a K line after
// the finish changes nothing, an append to a finished log reads unfinished until it is
// finished again, and once a reinstall began its undo steps keep it a reinstall's.
TEST_F(EngineTest, ALogSaysItsInstallFinishedOnlyByItsLastStateLine) {
  const std::string finished = "pack x\r\ninstall started\r\n" + Placed("a.asi", "a") + "install finished\r\n";
  const struct {
    const char* what;
    std::string text;
    LogProgress progress;
  } cases[] = {
      {"empty", "", LogProgress::Unknown},
      {"an earlier version's", "pack x\r\nF a.asi\r\n", LogProgress::Earlier},
      {"the header alone", "pack x\r\n", LogProgress::Started},
      {"the header and an empty line", "pack x\r\n\r\n", LogProgress::Started},
      {"started", "pack x\r\ninstall started\r\n" + Placed("a.asi", "a"), LogProgress::Started},
      {"finished", finished, LogProgress::Finished},
      {"settings kept after the finish", finished + "K a.ini\r\nK b.ini\r\n", LogProgress::Finished},
      {"an append begun", finished + "install started\r\n", LogProgress::Appended},
      {"files appended without a marker", finished + "F b.asi\r\n", LogProgress::Appended},
      {"an append finished", finished + "install started\r\n" + Placed("b.asi", "b") + "install finished\r\n",
       LogProgress::Finished},
      {"an undo begun", finished + "K a.ini\r\nundo started\r\n", LogProgress::Undoing},
      {"an undo under way", finished + "undo started\r\nD a.asi\r\n", LogProgress::Undoing},
      {"an earlier undo under way", finished + "D a.asi\r\n", LogProgress::Undoing},
      {"an undo with lines left", "pack x\r\ninstall started\r\nundo started\r\n" + Placed("a.asi", "a"),
       LogProgress::Undoing},
      {"a reinstall begun", finished + "reinstall started\r\n", LogProgress::Reinstalling},
      {"a reinstall's undo done", finished + "reinstall started\r\nD a.asi\r\n", LogProgress::Reinstalling},
      {"a reinstall's undo with lines left",
       "pack x\r\ninstall started\r\nreinstall started\r\n" + Placed("a.asi", "a"), LogProgress::Reinstalling},
  };
  SetCardPaths(CardRollback);
  for (const auto& c : cases) {
    WriteBytes(CardLogPath, c.text);
    EXPECT_EQ(int(ReadJournal(CardLogPath).progress), int(c.progress)) << c.what;
  }
  // The card of an empty log is incomplete, not installed.
  WriteBytes(CardLogPath, "");
  RefreshInstalledState();
  EXPECT_TRUE(Cards[CardRollback].installed && Cards[CardRollback].incomplete);
  // A log that cannot be read says nothing either.
  SetCardPaths(CardRollback);
  WriteBytes(CardLogPath, finished);
  HANDLE held = CreateFileW(CardLogPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(int(ReadJournal(CardLogPath).progress), int(LogProgress::Unknown));
  RefreshInstalledState();
  CloseHandle(held);
  EXPECT_TRUE(Cards[CardRollback].incomplete);
  RefreshInstalledState();
  EXPECT_FALSE(Cards[CardRollback].incomplete);
}

// The undo a reinstall runs leaves the log in place, reading as a reinstall that did not
// finish, until the new log replaces it: a stop in between still says that the player
// asked for the card. Nothing to undo still says so.
TEST_F(EngineTest, AReinstallsUndoKeepsTheLogUntilTheNewOneReplacesIt) {
  g.Write(L"a.asi", "ours");
  const std::string finished = "pack x\r\ninstall started\r\n" + Placed("a.asi", "ours") + "install finished\r\n";
  for (const std::string& log : {finished, std::string("pack x\r\ninstall started\r\ninstall finished\r\n")}) {
    WriteBytes(CardLogPath, log);
    int removed = -1;
    EXPECT_EQ(UndoInstallLog(&removed, UndoPurpose::Reinstall), nullptr);
    EXPECT_FALSE(g.Has(L"a.asi"));
    EXPECT_EQ(int(ReadJournal(CardLogPath).progress), int(LogProgress::Reinstalling)) << LogText();
    RefreshInstalledState();
    EXPECT_TRUE(Cards[CardTools].installed && Cards[CardTools].incomplete);
    SetCardPaths(CardTools);
  }
  ASSERT_TRUE(OpenInstallLog(L"VeskTools"));
  CloseInstallLog();
  EXPECT_EQ(LogText(), "pack VeskTools\r\ninstall started\r\n");
  // The undo of a removal deletes it.
  int removed = -1;
  EXPECT_EQ(UndoInstallLog(&removed), nullptr);
  EXPECT_FALSE(g.Has(L"VeskInstaller\\installed-tools.txt"));
}

// The new log holds its two first lines from its first instant, and nothing of the way
// it was made is left behind.
TEST_F(EngineTest, ANewLogIsPutInPlaceWithItsFirstLines) {
  WriteBytes(CardLogPath, "pack older\r\nF old.asi\r\n");
  ASSERT_TRUE(OpenInstallLog(L"VeskTools"));
  ASSERT_TRUE(CommitNew(g, L"a.asi", "a"));
  CloseInstallLog();
  EXPECT_EQ(LogText(), "pack VeskTools\r\ninstall started\r\n" + Placed("a.asi", "a"));
  EXPECT_EQ(CountTemps(std::wstring(WorkFolder)), 0);
}

// A file the open log installed is replaced without a backup only while it holds the
// bytes the log recorded for it; one the player has replaced since goes to the backup
// first, and the undo gives it back. A log of an earlier version recorded no bytes: its
// file is taken as the one it placed.
TEST_F(EngineTest, AnAppendBacksUpAFileThePlayerReplacedSinceItWasInstalled) {
  g.Write(L"scripts\\same.asi", "ours 1");
  g.Write(L"scripts\\theirs.asi", "the player's own build");
  g.Write(L"scripts\\earlier.asi", "an earlier version's file");
  WriteBytes(CardLogPath, "pack x\r\ninstall started\r\n" + Placed("scripts\\same.asi", "ours 1") +
                              Placed("scripts\\theirs.asi", "ours 1") + "F scripts\\earlier.asi\r\ninstall finished\r\n");
  ASSERT_TRUE(OpenInstallLogForAppend());
  for (const wchar_t* rel : {L"scripts\\same.asi", L"scripts\\theirs.asi", L"scripts\\earlier.asi"})
    ASSERT_TRUE(CommitNew(g, rel, "ours 2")) << testing::PrintToString(rel);
  ASSERT_TRUE(FinishInstallLog());
  CloseInstallLog();
  EXPECT_EQ(ReadBytes(std::wstring(CardBackupFolder) + L"scripts\\theirs.asi"), "the player's own build");
  EXPECT_FALSE(g.Has(L"VeskInstaller\\backup\\tools\\scripts\\same.asi"));
  EXPECT_FALSE(g.Has(L"VeskInstaller\\backup\\tools\\scripts\\earlier.asi"));
  EXPECT_EQ(int(ReadJournal(CardLogPath).progress), int(LogProgress::Finished));

  EXPECT_EQ(Undo(), nullptr);
  EXPECT_EQ(g.Read(L"scripts\\theirs.asi"), "the player's own build");
  EXPECT_FALSE(g.Has(L"scripts\\same.asi"));
  EXPECT_FALSE(g.Has(L"scripts\\earlier.asi"));
}

TEST_F(EngineTest, PatcherLogIsUndoneWithItsOwnBackupsThenTheContentPathsComeBack) {
  WriteBytes(std::wstring(InstallerFolder) + L"VeskPatcher\\backup\\maps\\a.kvsd", "before the patcher");
  g.Write(L"maps\\a.kvsd", "patcher's");
  g.Write(L"maps\\b.kvsd", "patcher's new");
  WriteBytes(std::wstring(InstallerFolder) + L"VeskPatcher\\installed.txt", "pack old\r\nB maps\\a.kvsd\r\nF maps\\a.kvsd\r\nF maps\\b.kvsd\r\n");
  int removed = 0;
  EXPECT_EQ(UndoPatcherInstall(&removed), nullptr);
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(g.Read(L"maps\\a.kvsd"), "before the patcher");
  EXPECT_FALSE(g.Has(L"maps\\b.kvsd"));
  EXPECT_EQ(std::wstring(CardLogPath), std::wstring(WorkFolder) + L"installed-content.txt");
}

TEST(SuiteFiles, NameTables) {
  struct Case {
    const wchar_t* name;
    int obsolete;
    int own;
  } cases[] = {
      {L"Tarn-ExtraStages.asi", 1, 1},     {L"tarn-extrastages.ASI.OFF", 1, 1},
      {L"Tarn-Maps.asi", 0, 1},            {L"Tarn-Crimson-Matrix-Experiment.ini.off", 1, 0},
      // Tarn-Maps still reads these four settings files.
      {L"Tarn-ExtraStages.ini", 0, 0},     {L"Tarn-ExtraStages.ini.off", 0, 0},
      {L"Tarn-DangerZone.ini", 0, 0},      {L"Tarn-DNZ-Complete.ini", 0, 0},
      {L"Tarn-Crimson-VFX.ini", 0, 0},     {L"VeskTools-1.2.asi", 0, 1},
      {L"VeskTools.asi.off", 0, 1},        {L"VeskExtra.precedent.log", 0, 1},
      {L"VeskRollback.log.old", 0, 1},     {L"VeskRollback.ini", 0, 0},
      {L"Titres.asi", 0, 1},               {L"Other.asi", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsObsoleteStageModule(c.name), c.obsolete) << c.name;
    EXPECT_EQ(IsOwnSuiteFile(c.name, L"Z:\\nowhere"), c.own) << c.name;
  }
  EXPECT_EQ(MatchesModuleFile(L"veskextra.asi", L"VeskExtra"), 1);
  EXPECT_EQ(MatchesModuleFile(L"VeskExtra-Backer.asi", L"VeskExtra"), 0);
  EXPECT_EQ(IsOwnSuiteFile(L"dinput8.dll", L"Z:\\nowhere"), 0);
}

TEST(MakeGamePathRule, ConvertsSeparatorsAndRefusesBadInput) {
  wchar_t out[InstallerPathCapacity];
  ASSERT_EQ(MakeGamePath(out, L"C:\\game\\", "maps/PS4Stages/a.kvsd"), 1);
  EXPECT_STREQ(out, L"C:\\game\\maps\\PS4Stages\\a.kvsd");
  ASSERT_EQ(MakeGamePath(out, L"C:\\", "maps/\xc3\xa9t\xc3\xa9"), 1);
  EXPECT_STREQ(out, L"C:\\maps\\\x00e9t\x00e9");
  EXPECT_EQ(MakeGamePath(out, L"C:\\", "maps/\xff"), 0);
  EXPECT_EQ(MakeGamePath(out, std::wstring(250, L'x').c_str(), "maps/abcdefghij"), 0);
  EXPECT_EQ(MakeGamePath(out, L"C:\\", std::string(259, 'a').c_str()), 0);
}

}  // namespace
