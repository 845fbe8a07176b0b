// Uninstall and Repair over installs made by the flows: every backup comes back byte
// for byte, the user's settings stay, and the older stand-alone plug-ins are dropped or
// put aside.
#include <gtest/gtest.h>

#include "flows_fixture.h"
#include "installer/recognize/recognize.h"
#include "installer/engine/suite_files.h"
#include "installer/flows/user_flows.h"

namespace {

struct FlowsTest : FlowFixture, testing::Test {
  bool InWork(const std::wstring& rel) const {
    return GetFileAttributesW((std::wstring(WorkFolder) + rel).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::string ReadWork(const std::wstring& rel) const { return ReadBytes(std::wstring(WorkFolder) + rel); }
};

TEST_F(FlowsTest, UninstallPutsEveryBackupBackByteForByteAndKeepsTheSettings) {
  g.Write(L"game.exe", "MZ game");
  g.Write(L"dinput8.dll", "another program's loader");
  g.Write(L"scripts\\VeskRollback.asi", "the user's own rollback copy");
  g.Write(L"scripts\\Tarn-Gamepad.asi", "older gamepad module");
  g.Write(L"scripts\\Tarn-Gamepad.ini", "[Gamepad]\r\nMine=1\r\n");
  g.Write(L"scripts\\Tarn-Hitbox.asi", "older hitbox module");
  g.Write(L"scripts\\Other.asi", "another mod");
  FolderSnapshot expected = g.Snapshot();
  Load(CardTools, ToolsFiles());
  Load(CardRollback, RollbackFiles());
  Load(CardExtra, ExtraFiles());
  RunFlow(StartInstall);
  ASSERT_EQ(Status(), L"Done. Start the game.") << LastBox();
  EXPECT_FALSE(g.Has(L"scripts\\Tarn-Gamepad.asi")) << "an older module stayed beside VeskTools";
  EXPECT_FALSE(g.Has(L"scripts\\Tarn-Hitbox.asi")) << "an older module stayed beside VeskExtra";
  EXPECT_EQ(g.Read(L"dinput8.dll"), "suite loader");
  EXPECT_EQ(ReadWork(L"backup\\tools\\dinput8.dll"), "another program's loader");

  const std::string editedRollback = "[Rollback]\r\nEnabled=0\r\n";
  g.Write(L"scripts\\VeskRollback.ini", editedRollback);
  RunFlow(UninstallTicked, {IDYES});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text,
            L"Remove:\n  - VeskTools\n  - Rollback\n  - Extra\n\nFiles replaced at install time are put back. "
            L"Your .ini settings are kept.");
  EXPECT_EQ(boxes[1].kind, UINT(QuestionBox));
  EXPECT_EQ(Status(), L"Done: 6 files removed.");
  // Everything as it was, plus the settings files the install created, as the user left them.
  expected[L"VeskTools.ini"] = "[VeskTools]\r\nModOptions=1\r\nLog=0\r\n[Keyboard]\r\nUp=\r\n";
  expected[L"scripts\\VeskRollback.ini"] = editedRollback;
  expected[L"scripts\\VeskExtra.ini"] = "[VeskExtra]\r\nHitbox=1\r\n";
  EXPECT_EQ(g.Snapshot(), expected);
  for (const wchar_t* rel : {L"installed-tools.txt", L"installed-rollback.txt", L"installed-extra.txt", L"backup"})
    EXPECT_FALSE(InWork(rel)) << testing::PrintToString(rel);
  for (int card = CardTools; card <= CardExtra; ++card) EXPECT_FALSE(Cards[card].installed);

  // Nothing ticked and installed any more.
  RunFlow(UninstallTicked, {IDYES});
  EXPECT_EQ(Status(), L"Tick the installed components to remove.");
  EXPECT_EQ(boxes.size(), 2u);
}

void WriteStageContent(const FlowFixture& f) {
  f.g.Write(L"scripts\\Tarn-Maps.asi", "stages plug-in");
  f.g.Write(L"maps\\VeskStages\\a.kvsd", "stage data");
  f.g.Write(L"maps\\PS4Stages\\TITAN\\b.bin", "console stage");
  f.g.Write(L"Tarn-StageSlots\\slot44.png", "picture");
  f.g.Write(L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", "[Gimmicks]\r\n");
  WriteBytes(std::wstring(WorkFolder) + L"installed-content.txt",
             "pack stages\r\nF maps\\VeskStages\\a.kvsd\r\nF maps\\PS4Stages\\TITAN\\b.bin\r\n"
             "F Tarn-StageSlots\\slot44.png\r\nF scripts\\Tarn-Maps.asi\r\n");
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in");
}

TEST_F(FlowsTest, RepairKeepingContentDropsTheSuiteAndPutsOtherModsAside) {
  g.Write(L"dinput8.dll", "another program's loader");
  g.Write(L"scripts\\Tarn-OpenBurst.asi", "older burst module");
  g.Write(L"scripts\\Tarn-Hitbox.asi", "older hitbox module");
  g.Write(L"scripts\\Tarn-Hitbox.ini", "[Hitbox]\r\n");
  g.Write(L"scripts\\Tarn-Crimson.asi", "older stage part");
  g.Write(L"scripts\\VeskTools-beta.asi", "a VeskTools build");
  g.Write(L"VeskTools.log", "log");
  g.Write(L"Tarn-Logs\\Tarn-Maps.log", "log");
  g.Write(L"plugins\\Foreign.dll", "another mod");
  g.Write(L"plugins\\Foreign.ini", "[Foreign]\r\n");
  g.Write(L"scripts\\Lonely.ini", "[Lonely]\r\n");
  g.Write(L"scripts\\notes.txt", "notes");
  WriteStageContent(*this);
  Load(CardTools, ToolsFiles());
  Load(CardExtra, ExtraFiles());
  RunFlow(StartInstall);
  ASSERT_EQ(Status(), L"Done. Start the game.") << LastBox();
  boxes.clear();

  RunFlow(CleanInstall, {IDNO, IDYES, IDNO});
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].kind, UINT(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(boxes[1].kind, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(boxes[2].text, L"Clean done. Install the zips on the cards now?");
  EXPECT_EQ(Status(), L"Cleaned: 10 files removed, other mods put aside.");

  EXPECT_EQ(g.Read(L"dinput8.dll"), "another program's loader");
  for (const wchar_t* gone : {L"VeskTools.asi", L"VeskTools-LICENSES.txt", L"scripts\\VeskExtra.asi",
                              L"scripts\\Tarn-OpenBurst.asi", L"scripts\\Tarn-Hitbox.asi", L"scripts\\Tarn-Hitbox.ini",
                              L"scripts\\Tarn-Crimson.asi", L"scripts\\VeskTools-beta.asi", L"VeskTools.log",
                              L"Tarn-Logs", L"plugins\\Foreign.dll", L"plugins\\Foreign.ini"})
    EXPECT_FALSE(g.Has(gone)) << testing::PrintToString(gone);
  for (const wchar_t* kept : {L"VeskTools.ini", L"scripts\\VeskExtra.ini", L"scripts\\Lonely.ini", L"scripts\\notes.txt",
                              L"maps\\VeskStages\\a.kvsd", L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini"})
    EXPECT_TRUE(g.Has(kept)) << testing::PrintToString(kept);
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Maps.asi"), "stages plug-in") << "the stage modules came back";
  EXPECT_EQ(ReadWork(L"backup\\other-mods\\scripts\\Tarn-Hitbox.asi"), "older hitbox module");
  EXPECT_EQ(ReadWork(L"backup\\other-mods\\scripts\\Tarn-Hitbox.ini"), "[Hitbox]\r\n");
  EXPECT_EQ(ReadWork(L"backup\\other-mods\\plugins\\Foreign.dll"), "another mod");
  EXPECT_EQ(ReadWork(L"backup\\other-mods\\plugins\\Foreign.ini"), "[Foreign]\r\n");
  EXPECT_FALSE(InWork(L"backup\\extra")) << "the older burst module's backup was kept";
  EXPECT_FALSE(InWork(L"installed-tools.txt"));
  EXPECT_FALSE(InWork(L"installed-extra.txt"));
  EXPECT_NE(ReadWork(L"installed-content.txt").find("F scripts\\Tarn-Maps.asi"), std::string::npos);
}

TEST_F(FlowsTest, RepairRemovingContentLeavesNoStageFilesAndKeepsOtherMods) {
  WriteStageContent(*this);
  g.Write(L"scripts\\Tarn-Stages\\Tarn-DangerZone.asi", "older stage part");
  g.Write(L"scripts\\Other.asi", "another mod");
  g.Write(L"VeskTools.ini", "[VeskTools]\r\n");
  // The suite's own loader goes from the game root only; elsewhere it is not the loader.
  static const std::string loaderDigest = DigestOf("suite loader");
  SuiteLoaderDigest = loaderDigest.c_str();
  g.Write(L"dinput8.dll", "suite loader");
  g.Write(L"scripts\\dinput8.dll", "suite loader");
  RunFlow(CleanInstall, {IDYES, IDNO});
  SuiteLoaderDigest = "";
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Status(), L"Cleaned: 7 files removed.");
  EXPECT_FALSE(g.Has(L"dinput8.dll"));
  EXPECT_TRUE(g.Has(L"scripts\\dinput8.dll"));
  for (const wchar_t* gone : {L"maps", L"Tarn-StageSlots", L"scripts\\Tarn-Stages", L"scripts\\Tarn-Maps.asi"})
    EXPECT_FALSE(g.Has(gone)) << testing::PrintToString(gone);
  EXPECT_FALSE(InWork(L"installed-content.txt"));
  EXPECT_EQ(g.Read(L"scripts\\Other.asi"), "another mod");
  EXPECT_EQ(g.Read(L"VeskTools.ini"), "[VeskTools]\r\n");

  // Cancel stops before anything is touched.
  g.Write(L"VeskTools.asi", "tools");
  RunFlow(CleanInstall, {IDCANCEL});
  EXPECT_EQ(g.Read(L"VeskTools.asi"), "tools");
}

}  // namespace
