// The user's files through the flows: settings files an install created and the user
// edited stay through a repair, a reinstall and an update; what a stopped run left is
// put back or swept before the next run does anything; a log with lines still to do is
// never dropped.
#include <gtest/gtest.h>

#include "flows_fixture.h"
#include "installer/flows/user_flows.h"
#include "installer/recognize/recognize.h"

namespace {

struct UserFilesTest : FlowFixture, testing::Test {};

const char ShippedGimmicks[] = "[Gimmicks]\r\n";
const char EditedGimmicks[] = "[Gimmicks]\r\nMine=2\r\n";

TEST_F(UserFilesTest, RepairKeepingContentKeepsAStageModuleSettingsFileTheUserEdited) {
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in");
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", ShippedGimmicks);
  g.Write(L"scripts\\Tarn-Maps.asi", "stages plug-in");
  g.Write(L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", EditedGimmicks);
  WriteBytes(std::wstring(WorkFolder) + L"installed-content.txt",
             "pack stages\r\nF scripts\\Tarn-Maps.asi\r\nF scripts\\Tarn-Stages\\Tarn-ExtraStages.ini\r\n");
  RunFlow(CleanInstall, {IDNO, IDNO});
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini"), EditedGimmicks);
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Maps.asi"), "stages plug-in");
}

// Extra with Gadget installed, its settings edited, then Extra without Gadget through
// flow: the edited Gadget.ini stays.
void ExpectGadgetSettingsKept(FlowFixture& f, void (*flow)()) {
  f.Load(CardExtra, {{"VeskExtra.asi", "extra 1"}, {"Gadget.asi", "gadget"}, {"Gadget.ini", "[Gadget]\r\nOn=1\r\n"}});
  f.RunFlow(StartInstall, {IDYES});
  ASSERT_NE(f.Log(L"extra").find("F scripts\\Gadget.ini"), std::string::npos);
  f.g.Write(L"scripts\\Gadget.ini", "[Gadget]\r\nOn=0\r\n");
  f.Load(CardExtra, {{"VeskExtra.asi", "extra 2"}});
  f.RunFlow(flow, {IDYES, IDYES});
  EXPECT_EQ(f.g.Read(L"scripts\\VeskExtra.asi"), "extra 2");
  EXPECT_FALSE(f.g.Has(L"scripts\\Gadget.asi"));
  EXPECT_EQ(f.g.Read(L"scripts\\Gadget.ini"), "[Gadget]\r\nOn=0\r\n");
}

TEST_F(UserFilesTest, AReinstallKeepsASettingsFileTheNewZipNoLongerShips) { ExpectGadgetSettingsKept(*this, StartInstall); }

TEST_F(UserFilesTest, AnUpdateKeepsASettingsFileTheNewZipNoLongerShips) { ExpectGadgetSettingsKept(*this, PlanUpdate); }

TEST_F(UserFilesTest, ASettingsFileLeftAsideByAStoppedRunIsBackBeforeTheNextInstall) {
  Load(CardTools, ToolsFiles());
  RunFlow(StartInstall);
  // A run stopped after it had put the user's file aside, before it put it back.
  MoveFileW(g.Path(L"VeskTools.ini").c_str(), g.Path(L"VeskTools.ini.kvp-keep").c_str());
  g.Write(L"VeskTools.ini.kvp-keep", "[VeskTools]\r\nModOptions=1\r\nMine=7\r\n");
  RunFlow(StartInstall);
  EXPECT_EQ(g.Read(L"VeskTools.ini"), "[VeskTools]\r\nModOptions=1\r\nMine=7\r\n");
  EXPECT_FALSE(g.Has(L"VeskTools.ini.kvp-keep"));
  EXPECT_NE(Log(L"tools").find("K VeskTools.ini\r\n"), std::string::npos);
}

TEST_F(UserFilesTest, ATempLeftByAStoppedRunIsSweptWhenTheNextWorkerStarts) {
  g.Write(L"scripts\\VeskRollback.asi.kvp-tmp", "half of an extracted file");
  g.Write(L"VeskTools.ini.merge.kvp-tmp", "half of a merge");
  Load(CardRollback, {{"LICENSE", "licence"}});
  RunFlow(StartInstall, {IDYES});
  EXPECT_EQ(LastBox(), L"Rollback: 1 files installed.\n");
  EXPECT_EQ(CountTemps(g.game), 0);
}

TEST_F(UserFilesTest, RepairRemovingContentKeepsAContentLogWithLinesStillToDo) {
  g.Write(L"maps\\Mine\\a.kvsd\\blocker", "a folder stands where the user's file goes back");
  WriteBytes(std::wstring(WorkFolder) + L"backup\\content\\maps\\Mine\\a.kvsd", "user's own stage file");
  WriteBytes(std::wstring(WorkFolder) + L"installed-content.txt", "pack stages\r\nB maps\\Mine\\a.kvsd\r\nF maps\\Mine\\a.kvsd\r\n");
  RunFlow(CleanInstall, {IDYES, IDNO});
  EXPECT_EQ(Log(L"content"),
            "pack stages\r\ninstall started\r\nundo started\r\nB maps\\Mine\\a.kvsd\r\nF maps\\Mine\\a.kvsd\r\n");

  // Once the way is free, an uninstall puts the user's file back.
  DeleteFileW(g.Path(L"maps\\Mine\\a.kvsd\\blocker").c_str());
  RemoveDirectoryW(g.Path(L"maps\\Mine\\a.kvsd").c_str());
  Cards[CardContent].ticked = 1;
  RunFlow(UninstallTicked, {IDYES});
  EXPECT_EQ(g.Read(L"maps\\Mine\\a.kvsd"), "user's own stage file");
  EXPECT_EQ(Log(L"content"), "<missing>");
}

// A stage-pack install stopped while it extracted leaves temporary files below maps and
// Tarn-StageSlots with no log naming them: they are the installer's, never the
// player's. Repair neither counts nor moves them, and Uninstall leaves none behind.
TEST_F(UserFilesTest, TempsOfAStoppedPackInstallAreNeverThePlayersAndGo) {
  const wchar_t* const temps[] = {L"maps\\VeskStages\\a.kvsd.kvp-tmp", L"Tarn-StageSlots\\slot44.png.kvp-tmp"};
  for (const wchar_t* rel : temps) g.Write(rel, "half a file");
  g.Write(L"maps\\VeskStages\\own.kvsd", "the player's stage");
  RunFlow(CleanInstall, {IDYES, IDNO});
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].text.find(L"(1 file of your own there moves to"), std::wstring::npos);
  EXPECT_EQ(Status(), L"Cleaned: 0 files removed, 1 of your files moved aside.");
  EXPECT_EQ(boxes[2].text, L"1 of your files was moved to VeskInstaller\\backup\\your-files\\ (nothing is deleted), "
                           L"keeping its path below that folder.\n\nYour other files among them:"
                           L"\n  - maps\\VeskStages\\own.kvsd");
  EXPECT_EQ(CountTemps(g.game), 0);
  EXPECT_EQ(ReadBytes(std::wstring(WorkFolder) + L"backup\\your-files\\maps\\VeskStages\\own.kvsd"), "the player's stage");

  for (const wchar_t* rel : temps) g.Write(rel, "half a file");
  WriteBytes(std::wstring(WorkFolder) + L"installed-rollback.txt", "pack Rollback\r\ninstall started\r\ninstall finished\r\n");
  Cards[CardRollback].ticked = 1;
  RunFlow(UninstallTicked, {IDYES});
  EXPECT_EQ(Status(), L"Done: 0 files removed.");
  EXPECT_EQ(CountTemps(g.game), 0);
  EXPECT_FALSE(g.Has(L"maps")) << "folders made only for the temps go with them";
}

// A file in the way is named: the one an uninstall cannot remove, and the stage module an
// update cannot replace.
TEST_F(UserFilesTest, MessagesAboutALockedFileNameIt) {
  Load(CardRollback, RollbackFiles());
  RunFlow(StartInstall, {IDYES});
  HANDLE held = CreateFileW(g.Path(L"scripts\\VeskRollback.asi").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunFlow(UninstallTicked, {IDYES});
  CloseHandle(held);
  EXPECT_EQ(Status(), L"Uninstall stopped: Cannot remove or put back a file (is the game running?). scripts\\VeskRollback.asi");

  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in 2");
  g.Write(L"scripts\\Tarn-Maps.asi", "stages plug-in 1");
  WriteBytes(std::wstring(WorkFolder) + L"installed-content.txt",
             "pack stages\r\ninstall started\r\n" + Placed("scripts\\Tarn-Maps.asi", "stages plug-in 1") +
                 "install finished\r\n");
  Cards[CardRollback].zipPath[0] = 0;
  held = CreateFileW(g.Path(L"scripts\\Tarn-Maps.asi").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunFlow(PlanUpdate, {IDYES});
  CloseHandle(held);
  EXPECT_EQ(LastBox(), L"Stage modules: NOT updated (is the game running?). scripts\\Tarn-Maps.asi\n");
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Maps.asi"), "stages plug-in 1");
}

// A read-only file in the way of an uninstall is said to be read-only, not blamed on the
// game; the suite's own plug-in made read-only has the attribute cleared and goes, as
// Repair clears it.
TEST_F(UserFilesTest, UninstallSaysReadOnlyForAReadOnlyFile) {
  Load(CardExtra, ExtraFiles());
  RunFlow(StartInstall, {IDYES});
  ASSERT_EQ(Status(), L"Done. Start the game.") << LastBox();
  for (const wchar_t* rel : {L"scripts\\VeskExtra.asi", L"scripts\\VeskExtra-LICENSES.txt"})
    ASSERT_TRUE(SetFileAttributesW(g.Path(rel).c_str(), FILE_ATTRIBUTE_READONLY));
  RunFlow(UninstallTicked, {IDYES});
  EXPECT_EQ(Status(), L"Uninstall stopped: Cannot remove or put back a read-only file (untick Read-only in its "
                      L"Properties). scripts\\VeskExtra-LICENSES.txt");
  EXPECT_FALSE(g.Has(L"scripts\\VeskExtra.asi")) << "the suite's own plug-in stayed read-only";

  SetFileAttributesW(g.Path(L"scripts\\VeskExtra-LICENSES.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  RunFlow(UninstallTicked, {IDYES});
  EXPECT_EQ(Status(), L"Done: 1 files removed.");
  EXPECT_FALSE(g.Has(L"scripts\\VeskExtra-LICENSES.txt"));
}

}  // namespace
