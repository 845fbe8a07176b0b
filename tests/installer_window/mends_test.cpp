// The real program where it once told the player something false or lost a file, each
// case driven through its window: a file the game holds, an install stopped half-way,
// Repair over the player's own stage files, a damaged zip beside the installer, and
// game folders with long paths. Pictures of the reports and the status line are kept.
#include <gtest/gtest.h>

#include <string>

#include "installer/recognize/recognize.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "real_installer.h"
#include "window_fixture.h"
#include "zip_builder.h"

namespace {

// The expected pill fills: Incomplete uses the same 18 percent mix of Warning into Panel that the
// painter uses.
const COLORREF InstalledFill = palette::InstalledPill;
const COLORREF IncompleteFill = MixColour(palette::Warning, palette::Panel, 18);

// Creates the missing parent folders first, because these paths lie several folders deep inside
// the game folder.
void Write(const std::wstring& path, const std::string& bytes) {
  CreateParentFolders(path.c_str());
  WriteBytes(path, bytes);
}

// Two files, which makes a successful install report "2 files installed".
std::string ToolsZipWithSettings() {
  return MakeStoredZip({{"VeskTools.asi", "tools build"}, {"VeskTools.ini", "[VeskTools]\r\nModOptions=0\r\n"}});
}

// A folder below base whose path, with its last "\", has exactly length characters.
std::wstring FolderOfLength(const std::wstring& base, size_t length) {
  // A base already at or beyond length is returned as it is.
  std::wstring folder = base;
  while (folder.size() < length) {
    const size_t left = length - folder.size();
    // An element and its "\": never leave a single character, which could not be one.
    const size_t element = left > 100 ? (left - 100 < 2 ? 98 : 99) : left - 1;
    folder += std::wstring(element, L'd') + L"\\";
    // Each level is created as soon as it is appended, since CreateDirectoryW makes only the last
    // folder of a path.
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  return folder;
}

TEST(RealWindow, AFileTheGameHoldsLeavesTheCardIncompleteUntilAnInstallFinishesIt) {
  TempFolder game(L"mend-locked");
  WriteBytes(game.File(L"game.exe"), SupportedGameExe());
  WriteBytes(game.File(L"VeskTools.zip"), ToolsZipWithSettings());
  WriteBytes(game.File(L"VeskTools.asi"), "the build the game is running");
  WriteBytes(game.File(L"dinput8.dll"), "the player's ASI loader");
  // Share mode 0 opens the file exclusively, so the installer can neither read nor replace it
  // while the handle is held.
  HANDLE held = CreateFileW(game.File(L"VeskTools.asi").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  RealInstaller program;
  ASSERT_TRUE(program.Launch(game.Path()));
  program.Click(ButtonInstall);
  ASSERT_TRUE(program.Answer(L"These zips are not official releases:\n  - VeskTools", IDYES, L"mend-locked-question.png"))
      << testing::PrintToString(program.seen);
  EXPECT_TRUE(program.Answer(L"VeskTools: NOT installed. Cannot install a file (is the game running?). VeskTools.asi\n",
                             IDOK, L"mend-locked-report.png"))
      << testing::PrintToString(program.seen);
  EXPECT_TRUE(program.StatusShows(L"Some components were not installed: see the message.", L"mend-locked-status.png"));
  EXPECT_TRUE(program.PillShows(CardTools, IncompleteFill)) << "the card says Installed after a failed install";

  // The game is closed: its file is as it was, and Install finishes the card.
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(game.File(L"VeskTools.asi")), "the build the game is running");
  program.Click(ButtonInstall);
  ASSERT_TRUE(program.Answer(L"These zips are not official releases:", IDYES, L"mend-locked-question-again.png"));
  EXPECT_TRUE(program.Answer(L"VeskTools: 2 files installed.\n", IDOK, L"mend-locked-report-again.png"))
      << testing::PrintToString(program.seen);
  EXPECT_TRUE(program.PillShows(CardTools, InstalledFill));
  EXPECT_EQ(ReadBytes(game.File(L"VeskTools.asi")), "tools build");
  EXPECT_EQ(ReadBytes(game.File(L"VeskInstaller\\backup\\tools\\VeskTools.asi")), "the build the game is running");
}

TEST(RealWindow, AStageInstallStoppedHalfWayIsIncompleteAndUpdateFinishesIt) {
  TempFolder game(L"mend-stopped");
  constexpr int PackFiles = 12;
  ZipFiles stages;
  for (int i = 0; i < PackFiles; ++i)
    stages.push_back({"maps/VeskStages/stage" + std::to_string(10 + i) + ".kvsd", "stage data " + std::to_string(i)});
  WriteBytes(game.File(L"game.exe"), SupportedGameExe());
  WriteBytes(game.File(L"VeskMissingContent.zip"), StagePackZip(stages));
  Write(game.File(L"VeskInstaller\\modules\\scripts\\Tarn-Maps.asi"), "stages plug-in");

  {
    // Each file is two steps when it is checked (a piece written, then the file) and
    // three when it is committed (its digest line, its line, then the file), the new log
    // two: the run ends with half the files of the pack in place.
    const int stopAt = 2 * PackFiles + 2 + 3 * (PackFiles / 2);
    RealInstaller stopped;
    // The step limit reaches only this run, through the environment that Launch passes to the
    // child.
    ASSERT_TRUE(stopped.Launch(game.Path(), {{"VESK_TEST_STOP_AT_STEP", std::to_string(stopAt)}}));
    stopped.Click(ButtonInstall);
    ASSERT_TRUE(stopped.Answer(L"VeskTools is not installed and not selected.", IDYES, L"mend-stopped-question.png"));
    // -1 would mean the stopped program never ended within the deadline.
    ASSERT_NE(stopped.WaitForEnd(), -1);
  }
  // stage21 is the last file of the pack and stage10 the first; ReadBytes gives "<missing>" for a
  // file that does not exist.
  ASSERT_EQ(ReadBytes(game.File(L"maps\\VeskStages\\stage21.kvsd")), "<missing>") << "the run was not stopped half-way";
  ASSERT_EQ(ReadBytes(game.File(L"maps\\VeskStages\\stage10.kvsd")), "stage data 0") << "the run stopped before its commit";

  RealInstaller program;
  ASSERT_TRUE(program.Launch(game.Path()));
  // A fresh program reads the unfinished log and must show the card as incomplete, not as
  // installed.
  EXPECT_TRUE(program.PillShows(CardContent, IncompleteFill)) << "a stopped install shows as Installed";
  program.Click(ButtonUpdate);
  ASSERT_TRUE(program.Answer(L"PS4 content: interrupted before its end, installed again", IDYES, L"mend-stopped-update.png"))
      << testing::PrintToString(program.seen);
  EXPECT_TRUE(program.Answer(L"PS4 content: 12 files and 1 stage modules installed.\n", IDOK, L"mend-stopped-report.png"))
      << testing::PrintToString(program.seen);
  EXPECT_TRUE(program.StatusShows(L"Done. Start the game.", L"mend-stopped-status.png"));
  EXPECT_TRUE(program.PillShows(CardContent, InstalledFill));
  for (const auto& [name, bytes] : stages) {
    // Widening each byte works because these zip names are plain ASCII; "/" then becomes the
    // Windows separator.
    std::wstring rel(name.begin(), name.end());
    for (wchar_t& c : rel) c = c == L'/' ? L'\\' : c;
    EXPECT_EQ(ReadBytes(game.File(rel)), bytes);
  }
  EXPECT_EQ(ReadBytes(game.File(L"scripts\\Tarn-Maps.asi")), "stages plug-in");
}

TEST(RealWindow, RepairMovesThePlayersOwnStageFilesAsideAndSaysHowManyAndWhere) {
  TempFolder game(L"mend-repair");
  WriteBytes(game.File(L"game.exe"), SupportedGameExe());
  Write(game.File(L"maps\\VeskStages\\a.kvsd"), "the pack's stage");
  // The log lists only a.kvsd as installed, so the other three files under these folders count as
  // the player's own.
  Write(game.File(L"VeskInstaller\\installed-content.txt"),
        "pack Test stages\r\ninstall started\r\nF maps\\VeskStages\\a.kvsd\r\ninstall finished\r\n");
  Write(game.File(L"maps\\VeskStages\\mine.kvsd"), "the player's own stage");
  Write(game.File(L"Tarn-StageSlots\\mine.png"), "the player's own picture");
  // An accented name checks that moved files keep their exact wide-character names in the report
  // and on disk.
  const std::wstring notes = L"maps\\VeskStages\\mes notes \u00e0 moi.txt";
  Write(game.File(notes), "the player's own notes");

  RealInstaller program;
  ASSERT_TRUE(program.Launch(game.Path()));
  program.Click(ButtonRepair);
  ASSERT_TRUE(program.Answer(L"Yes: remove it too (3 files of your own there move to VeskInstaller\\backup\\your-files\\, "
                             L"nothing is deleted).   No: keep it.",
                             IDYES, L"mend-repair-question.png"))
      << testing::PrintToString(program.seen);
  ASSERT_TRUE(program.Answer(L"Also put aside the other mods", IDNO, L"mend-repair-other-mods.png"));
  // The message names each file moved, the one with an accented name as it is spelt.
  EXPECT_TRUE(program.Answer(L"3 of your files were moved to VeskInstaller\\backup\\your-files\\ (nothing is deleted), "
                             L"each keeping its path below that folder.\n\nYour other files among them:",
                             IDOK, L"mend-repair-moved.png"))
      << testing::PrintToString(program.seen);
  const std::wstring moved[] = {L"maps\\VeskStages\\mine.kvsd", notes, L"Tarn-StageSlots\\mine.png"};
  for (const std::wstring& rel : moved)
    EXPECT_NE(program.seen.find(L"\n  - " + rel), std::wstring::npos) << testing::PrintToString(program.seen);
  EXPECT_TRUE(program.StatusShows(L"Cleaned: 1 files removed, 3 of your files moved aside.", L"mend-repair-status.png"));
  const std::wstring aside = game.File(L"VeskInstaller\\backup\\your-files\\");
  EXPECT_EQ(ReadBytes(aside + notes), "the player's own notes");
  EXPECT_EQ(ReadBytes(aside + L"maps\\VeskStages\\mine.kvsd"), "the player's own stage");
  EXPECT_EQ(ReadBytes(aside + L"Tarn-StageSlots\\mine.png"), "the player's own picture");
  // Once the player's files are moved aside and the pack's file is removed, both folders are gone
  // entirely.
  EXPECT_EQ(GetFileAttributesW(game.File(L"maps").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(game.File(L"Tarn-StageSlots").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(RealWindow, ADamagedZipBesideTheInstallerIsNamedInTheStatusLine) {
  TempFolder game(L"mend-damaged");
  WriteBytes(game.File(L"game.exe"), SupportedGameExe());
  WriteBytes(game.File(L"VeskTools.zip"), ToolsZipWithSettings());
  RawEntry damaged = StoredEntry("scripts/VeskRollback.asi", "rollback build");
  // Flipping one bit of the stored CRC makes the header disagree with the data, which the
  // installer reports as a CRC error.
  damaged.crc = ZlibCrc("rollback build") ^ 1;
  damaged.setCrc = true;
  WriteBytes(game.File(L"VeskRollback.zip"), MakeZip({damaged}));

  RealInstaller program;
  ASSERT_TRUE(program.Launch(game.Path()));
  EXPECT_TRUE(program.StatusShows(
      L"1 zip(s) found next to the installer. Not usable: VeskRollback.zip: The zip is damaged (CRC error).",
      L"mend-damaged-status.png"));
}

TEST(RealWindow, PathsTooLongNameTheFileOrFolderAndSayToMoveTheGame) {
  TempFolder base(L"mend-long");
  {
    // Short enough to start, too long for the backup of the file it must replace.
    const std::wstring game = FolderOfLength(base.Path(), 222);
    WriteBytes(game + L"game.exe", SupportedGameExe());
    WriteBytes(game + L"VeskTools.zip", ToolsZipWithSettings());
    WriteBytes(game + L"VeskTools.asi", "an older build");
    WriteBytes(game + L"dinput8.dll", "the player's ASI loader");
    RealInstaller program;
    ASSERT_TRUE(program.Launch(game));
    program.Click(ButtonInstall);
    ASSERT_TRUE(program.Answer(L"These zips are not official releases:", IDYES, L"mend-long-question.png"));
    EXPECT_TRUE(program.Answer(L"VeskTools: NOT installed. Path too long, move the game to a shorter folder: "
                               L"VeskInstaller\\backup\\tools\\VeskTools.asi\n",
                               IDOK, L"mend-long-report.png"))
        << testing::PrintToString(program.seen);
    EXPECT_EQ(ReadBytes(game + L"VeskTools.asi"), "an older build");
  }
  {
    // Writable, but too long for the installer's write test.
    const std::wstring game = FolderOfLength(base.Path(), 235);
    WriteBytes(game + L"game.exe", SupportedGameExe());
    RealInstaller program;
    // Start rather than Launch, because the program shows a box instead of its main window.
    ASSERT_TRUE(program.Start(game));
    EXPECT_TRUE(program.Answer(L"The path of the game folder is too long for the installer (235 characters, at most 231):",
                               IDOK, L"mend-long-game-folder.png"))
        << testing::PrintToString(program.seen);
  }
  {
    // The installer unpacked into a folder of its own inside a long game folder.
    const std::wstring game = FolderOfLength(base.Path(), 230);
    WriteBytes(game + L"game.exe", SupportedGameExe());
    // 230 + 9 = 239 characters, over the installer folder's limit of 237.
    const std::wstring installer = game + L"Vesk-1.5\\";
    CreateDirectoryW(installer.c_str(), nullptr);
    RealInstaller program;
    ASSERT_TRUE(program.Start(installer));
    EXPECT_TRUE(program.Answer(L"The path of the installer's folder is too long for the installer (239 characters, at most "
                               L"237):",
                               IDOK, L"mend-long-installer-folder.png"))
        << testing::PrintToString(program.seen);
    // Exit code 1 is what the program returns after refusing its folder.
    EXPECT_EQ(program.WaitForEnd(), 1);
  }
}

}  // namespace
