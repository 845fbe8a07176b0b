// Uninstall and Repair over installs made by the flows: every backup comes back byte
// for byte, the user's settings stay, and the older stand-alone plug-ins are dropped or
// put aside.
#include <gtest/gtest.h>

#include "flows_fixture.h"
#include "installer/recognize/recognize.h"
#include "installer/engine/suite_files.h"
#include "installer/flows/user_flows.h"
#include "installer/window/game_folder.h"
#include "installer/window/window_paint.h"
#include "installer/window/zip_cards.h"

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
  ASSERT_EQ(boxes.size(), 3u);
  // The stage settings file is the player's: it moves aside, named.
  EXPECT_EQ(Status(), L"Cleaned: 6 files removed, 1 of your files moved aside.");
  EXPECT_EQ(boxes[2].text, L"1 of your files was moved to VeskInstaller\\backup\\your-files\\ (nothing is deleted), "
                           L"keeping its path below that folder.\n\nThe settings files among them:"
                           L"\n  - scripts\\Tarn-Stages\\Tarn-ExtraStages.ini");
  EXPECT_EQ(boxes[2].kind, UINT(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(ReadWork(L"backup\\your-files\\scripts\\Tarn-Stages\\Tarn-ExtraStages.ini"), "[Gimmicks]\r\n");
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

// Repair removing the content keeps the settings files of the older modules, as its
// question promises: the key bindings that the VeskTools install set aside (and its undo
// puts back), a stage settings file that the pack's install created and the player
// edited, and one the player had; and the player's own notes among the pack's stages.
// Each moves to the your-files folder, counted in the question and named in the message
// that follows, the notes with their accented name as it is spelt.
TEST_F(FlowsTest, RepairRemovingContentMovesTheOlderModulesSettingsAndThePlayersFilesAsideAndNamesThem) {
  const std::string bindings = "[Keyboard]\r\nGuard=H\r\n";
  const std::string gimmicks = "[Gimmicks]\r\nMine=2\r\n";
  const std::string maps = "[Tarn-Maps]\r\nLog=1\r\n";
  const wchar_t notes[] = L"maps\\VeskStages\\mes notes \u00e0 moi.txt";
  g.Write(L"scripts\\Tarn-Gamepad.asi", "older gamepad module");
  g.Write(L"scripts\\Tarn-Gamepad.ini", bindings);
  g.Write(L"Tarn-Maps.ini", maps);
  Load(CardTools, ToolsFiles());
  RunFlow(StartInstall);
  ASSERT_EQ(Status(), L"Done. Start the game.") << LastBox();
  ASSERT_FALSE(g.Has(L"scripts\\Tarn-Gamepad.ini")) << "the install set the older module aside";
  WriteStageContent(*this);
  g.Write(L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", gimmicks);
  g.Write(notes, "the player's notes");
  WriteBytes(std::wstring(WorkFolder) + L"installed-content.txt",
             "pack stages\r\ninstall started\r\nF maps\\VeskStages\\a.kvsd\r\nF maps\\PS4Stages\\TITAN\\b.bin\r\n"
             "F Tarn-StageSlots\\slot44.png\r\nF scripts\\Tarn-Maps.asi\r\n"
             "F scripts\\Tarn-Stages\\Tarn-ExtraStages.ini\r\ninstall finished\r\n");
  Cards[CardTools].ticked = 0;
  boxes.clear();

  RunFlow(CleanInstall, {IDYES, IDNO});
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].text.find(L"Yes: remove it too (4 files of your own there move to "
                               L"VeskInstaller\\backup\\your-files\\, nothing is deleted)."),
            std::wstring::npos)
      << testing::PrintToString(boxes[0].text);
  // Removed: VeskTools.asi, its loader and licence file; the four files of the pack.
  EXPECT_EQ(Status(), L"Cleaned: 7 files removed, 4 of your files moved aside.");
  EXPECT_EQ(boxes[2].text, std::wstring(L"4 of your files were moved to VeskInstaller\\backup\\your-files\\ (nothing "
                                        L"is deleted), each keeping its path below that folder.\n\nThe settings files "
                                        L"among them:\n  - Tarn-Maps.ini\n  - scripts\\Tarn-Gamepad.ini"
                                        L"\n  - scripts\\Tarn-Stages\\Tarn-ExtraStages.ini\n\nYour other files among "
                                        L"them:\n  - ") +
                               notes);
  EXPECT_EQ(boxes[2].kind, UINT(MB_OK | MB_ICONINFORMATION));
  const std::pair<const wchar_t*, std::string> moved[] = {{L"scripts\\Tarn-Gamepad.ini", bindings},
                                                          {L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", gimmicks},
                                                          {L"Tarn-Maps.ini", maps},
                                                          {notes, "the player's notes"}};
  for (const auto& [rel, bytes] : moved) {
    EXPECT_EQ(ReadWork(std::wstring(L"backup\\your-files\\") + rel), bytes) << testing::PrintToString(rel);
    EXPECT_FALSE(g.Has(rel)) << testing::PrintToString(rel);
  }
  EXPECT_FALSE(g.Has(L"scripts\\Tarn-Gamepad.asi"));
  EXPECT_EQ(g.Read(L"VeskTools.ini"), "[VeskTools]\r\nModOptions=1\r\nLog=0\r\n[Keyboard]\r\nUp=\r\n");
}

// The status line as the window shows it at 96 DPI: its lines joined again.
std::wstring ShownStatus(const std::wstring& status) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  std::wstring shown;
  for (const std::wstring& line : StatusLines(dc, status.c_str())) shown += (shown.empty() ? L"" : L" ") + line;
  DeleteDC(dc);
  return shown;
}

// Repair removing the content with long settings file names and a file of the player's
// whose path in the your-files folder would have 260 characters: the status line, at 96
// DPI, shows whole; the message that follows names the folder, every file moved and the
// file left in place with its reason; the question counted only what moves.
TEST_F(FlowsTest, RepairNamesEveryFileItMovesAndEachItLeavesInPlace) {
  const std::wstring settings[] = {L"Tarn-DNZ-SharedAudio.ini", L"scripts\\Tarn-ConsoleRestart.ini",
                                   L"scripts\\Tarn-Stages\\Tarn-Crimson-Matrix-Experiment.ini",
                                   L"scripts\\Tarn-Stages\\Tarn-StatefulCostumes.prototype.ini",
                                   L"plugins\\Tarn-Crimson-Matrix-Experiment.ini"};
  for (const std::wstring& rel : settings) g.Write(rel, "[Mine]\r\nKept=1\r\n");
  g.Write(L"maps\\VeskStages\\mine.kvsd", "the player's stage");
  const std::wstring yourFiles = std::wstring(WorkFolder) + L"backup\\your-files\\";
  const std::wstring folder = L"maps\\VeskStages\\";
  const std::wstring tooLong = folder + std::wstring(260 - yourFiles.size() - folder.size() - 5, L'n') + L".kvsd";
  ASSERT_EQ((yourFiles + tooLong).size(), 260u);
  g.Write(tooLong, "a stage with a long name");
  Cards[CardTools].ticked = 0;

  RunFlow(CleanInstall, {IDYES, IDNO});
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].text.find(L"(6 files of your own there move to"), std::wstring::npos)
      << testing::PrintToString(boxes[0].text);
  const std::wstring status = Status();
  EXPECT_EQ(status, L"Cleaned: 0 files removed, 6 of your files moved aside, 1 left in place.");
  EXPECT_EQ(ShownStatus(status), status) << "the status line cut its middle at 96 DPI";
  std::wstring message = L"6 of your files were moved to VeskInstaller\\backup\\your-files\\ (nothing is deleted), "
                         L"each keeping its path below that folder.\n\nThe settings files among them:";
  for (const wchar_t* rel : {L"Tarn-DNZ-SharedAudio.ini", L"scripts\\Tarn-ConsoleRestart.ini",
                             L"scripts\\Tarn-Stages\\Tarn-Crimson-Matrix-Experiment.ini",
                             L"scripts\\Tarn-Stages\\Tarn-StatefulCostumes.prototype.ini",
                             L"plugins\\Tarn-Crimson-Matrix-Experiment.ini"})
    message += std::wstring(L"\n  - ") + rel;
  message += L"\n\nYour other files among them:\n  - maps\\VeskStages\\mine.kvsd";
  message += L"\n\n1 of your files stays where it is:\n  - " + tooLong +
             L": its path in the your-files folder would have more than 259 characters";
  EXPECT_EQ(boxes[2].text, message);
  EXPECT_EQ(boxes[2].kind, UINT(MB_OK | MB_ICONWARNING));
  for (const std::wstring& rel : settings) {
    EXPECT_EQ(ReadWork(L"backup\\your-files\\" + rel), "[Mine]\r\nKept=1\r\n") << testing::PrintToString(rel);
    EXPECT_FALSE(g.Has(rel)) << testing::PrintToString(rel);
  }
  EXPECT_EQ(ReadWork(L"backup\\your-files\\maps\\VeskStages\\mine.kvsd"), "the player's stage");
  EXPECT_EQ(g.Read(tooLong), "a stage with a long name");
}

// Install's warning: whether VeskTools is installed is asked of its card's log (or its
// plug-in in the game folder), whether a loader is there of the game folder and, with
// the VeskTools card selected, of its zip (the release's holds none); each missing piece
// is said once, in its own words.
TEST(InstallWarning, Table) {
  const std::wstring tools = L"VeskTools is not installed and not selected. The other mods need it.";
  const std::wstring loader =
      L"There is no ASI loader (dinput8.dll) in the game folder: the game loads none of the mods without it.";
  const std::wstring ask = L"\n\nContinue anyway?";
  const struct {
    bool installed, ticked, loaderPresent, zipLoader;
    std::wstring text;
  } cases[] = {
      {true, true, true, false, L""},            {true, true, false, true, L""},
      {true, true, false, false, loader + ask},  {true, false, true, false, L""},
      {true, false, false, false, loader + ask}, {true, false, false, true, loader + ask},
      {false, true, true, false, L""},           {false, true, false, true, L""},
      {false, true, false, false, loader + ask}, {false, false, true, false, tools + ask},
      {false, false, false, false, tools + L"\n\n" + loader + ask},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InstallWarningText(InstallWarningFor(c.installed, c.ticked, c.loaderPresent, c.zipLoader)), c.text)
        << "installed " << c.installed << ", ticked " << c.ticked << ", loader " << c.loaderPresent << ", in its zip "
        << c.zipLoader;
}

// VeskTools ticked with the release's zip, which holds no loader, and no loader in the
// game folder: Install says so once before it starts, and the card says what the zip
// holds (and nothing of a zip while it has none).
TEST_F(FlowsTest, InstallWithVeskToolsTickedSaysThatNoLoaderIsThere) {
  EXPECT_STREQ(Cards[CardTools].description, L"Core mod and ASI loader. Needed by everything else.");
  ZipContent release;
  for (const auto& [name, bytes] : ToolsFiles())
    if (name.find("dinput8.dll") == std::string::npos) release.push_back({name, bytes});
  Load(CardTools, release);
  RunFlow(StartInstall, {IDNO});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            L"There is no ASI loader (dinput8.dll) in the game folder: the game loads none of the mods without it."
            L"\n\nContinue anyway?");
  EXPECT_EQ(boxes[0].kind, UINT(WarningBox));
  EXPECT_FALSE(g.Has(L"VeskTools.asi")) << "No stops the install";

  // Put on its card, the zip is described as it is; one with a loader the same.
  EXPECT_EQ(PutZipOnCard(Cards[CardTools].zipPath, CardTools), CardTools);
  EXPECT_STREQ(Cards[CardTools].description,
               L"Core mod. Needed by everything else. Its zip holds no ASI loader: the game needs one (dinput8.dll).");
  Load(CardTools, ToolsFiles());
  EXPECT_EQ(PutZipOnCard(Cards[CardTools].zipPath, CardTools), CardTools);
  EXPECT_STREQ(Cards[CardTools].description, L"Core mod and ASI loader. Needed by everything else.");
  // The zip that brings a loader installs without a question.
  Load(CardTools, ToolsFiles());
  boxes.clear();
  RunFlow(StartInstall);
  ASSERT_EQ(Status(), L"Done. Start the game.") << LastBox();
  EXPECT_EQ(boxes.size(), 1u) << "only the report";
}

// The same through Install: VeskTools installed by its log and not ticked is not said to
// be missing; without a loader that is what the warning says.
TEST_F(FlowsTest, InstallAsksVeskToolsOfItsLogAndTheLoaderOfTheGameFolder) {
  const std::wstring loader =
      L"There is no ASI loader (dinput8.dll) in the game folder: the game loads none of the mods without it."
      L"\n\nContinue anyway?";
  Load(CardTools, ToolsFiles());
  Load(CardRollback, RollbackFiles());
  RunFlow(StartInstall);
  ASSERT_EQ(Status(), L"Done. Start the game.") << LastBox();
  // The release ships no loader: the player removed the suite's.
  DeleteFileW(g.Path(L"dinput8.dll").c_str());
  Cards[CardTools].ticked = 0;
  boxes.clear();
  RunFlow(StartInstall, {IDNO});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, loader);
  EXPECT_EQ(boxes[0].kind, UINT(WarningBox));

  // With another program's loader there, nothing is missing: the install goes ahead.
  g.Write(L"dinput8.dll", "another program's loader");
  boxes.clear();
  RunFlow(StartInstall);
  ASSERT_EQ(Status(), L"Done. Start the game.") << LastBox();
  EXPECT_EQ(boxes.size(), 1u) << "only the report";

  // Without the log and the plug-in, VeskTools is missing.
  for (const wchar_t* rel : {L"VeskInstaller\\installed-tools.txt", L"VeskTools.asi"}) DeleteFileW(g.Path(rel).c_str());
  boxes.clear();
  RunFlow(StartInstall, {IDNO});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"VeskTools is not installed and not selected. The other mods need it.\n\nContinue anyway?");
}

}  // namespace
