// The window's own code in the test's process: the busy lock and the end of a worker
// run, zips onto cards (drops, scans, full packs, the supporters' edition), and the
// game-folder helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/host/host_game.h"
#include "installer/window/app.h"
#include "installer/recognize/game_exe.h"
#include "installer/recognize/recognize.h"
#include "installer/window/game_folder.h"
#include "installer/window/main_window.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "installer/window/zip_cards.h"
#include "real_installer.h"
#include "window_fixture.h"

namespace {

// One message box the code under test tried to show: its text and its MB_ flags.
struct Box {
  std::wstring text;
  UINT kind;
};
std::vector<Box> Boxes;

// Stands in for MessageBoxW through the ShowMessageBox seam. It records every box and answers each
// with IDCANCEL.
int WINAPI RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT kind) {
  Boxes.push_back({text, kind});
  return IDCANCEL;
}

// CopyStatus fills a buffer of StatusCapacity wide characters with the current status line.
std::wstring Status() {
  wchar_t text[StatusCapacity];
  CopyStatus(text);
  return text;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Program state over a fresh game folder, cards empty, answers recorded.
class ProgramTest : public testing::Test {
 protected:
  ProgramTest() : game_(L"program") {
    // The fixture is built once per test, but InitStatusLock must run only once in the process.
    static bool lockReady = false;
    if (!lockReady) InitStatusLock();
    lockReady = true;
    // Cards is global and persists from one test to the next, so each card's paths and flags are
    // cleared here.
    for (InstallerCard& card : Cards) {
      card.zipPath[0] = 0;
      card.label[0] = 0;
      card.official = card.installed = card.ticked = 0;
    }
    // Both folders point at the fresh temporary folder, and the logs are migrated after that, the
    // same order the older-logs test uses.
    wcscpy(InstallerFolder, game_.Path().c_str());
    wcscpy(GameFolder, game_.Path().c_str());
    MigrateInstallLogs();
    // 96 DPI is unscaled, so the layout's rects equal their design values, and ScaledRect later
    // uses the same scale.
    DpiScale = 96;
    LayoutWindow(DpiScale);
    Boxes.clear();
    ShowMessageBox = RecordBox;
    // A known status lets a case check that the call left the status alone, as the
    // installer-download case does.
    SetStatus(L"start");
  }
  // Puts the real MessageBoxW back so nothing after this test records into Boxes.
  ~ProgramTest() override { ShowMessageBox = MessageBoxW; }

  // Writes the bytes under the given name in the game folder and returns the full path.
  std::wstring Zip(const std::wstring& name, const std::string& bytes) {
    WriteBytes(game_.File(name), bytes);
    return game_.File(name);
  }

  TempFolder game_;
};

// Manual-reset events shared with HeldWorker, whose thread argument is unused. Each test that runs
// the worker creates them.
HANDLE Started;
HANDLE Release;
int RunFails;

// A worker half-way through its work until the test releases it.
DWORD WINAPI HeldWorker(void*) {
  WorkerBegin();
  ProgressPermille = 500;
  SetEvent(Started);
  WaitForSingleObject(Release, INFINITE);
  AppendReport(L"VeskTools: %d files installed.\n", 3);
  WorkerFinish(RunFails);
  return 0;
}

void StartHeldWorker(int fails) {
  // Both events are reset first, so a Release left set by the previous round cannot let the new
  // worker straight through.
  ResetEvent(Started);
  ResetEvent(Release);
  RunFails = fails;
  // StartWorker returns 1 when it starts the thread; ASSERT_EQ returns from this function early on
  // failure. The wait that follows makes the busy checks run while the worker is held half-way.
  ASSERT_EQ(StartWorker(HeldWorker), 1);
  WaitForSingleObject(Started, INFINITE);
}

// Dispatches this thread's messages every 5 ms until done() holds or 10 seconds pass. A timeout
// returns quietly, and the checks that follow then fail. The unsigned subtraction stays correct
// across a GetTickCount wrap.
void PumpUntil(const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  while (!done() && GetTickCount() - start < 10000) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
}

// Integer midpoint: {10, 20, 30, 40} gives (20, 30).
POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Packs x into the low word and y into the high word, as mouse messages carry them.
LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }

TEST_F(ProgramTest, BusyWindowRefusesCloseClicksAndDropsUntilTheWorkerEnds) {
  CreateWindowFonts(DpiScale);
  HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
  ASSERT_TRUE(window);
  const std::wstring tools = Zip(L"VeskTools.zip", ToolsZip());
  const std::wstring zips = std::wstring(WorkFolder) + L"zips\\";
  CreateParentFolders((zips + L"inner.zip").c_str());
  WriteBytes(zips + L"inner.zip", "x");
  Started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  struct Run {
    int fails;
    UINT icon;
    const wchar_t* status;
  };
  // The first round finishes cleanly and expects the information icon. The second reports one
  // failure and expects the error icon and the failure status.
  for (const Run& run : {Run{0, MB_ICONINFORMATION, L"Done. Start the game."},
                         Run{1, MB_ICONERROR, L"Some components were not installed: see the message."}}) {
    StartHeldWorker(run.fails);
    EXPECT_EQ(BusyFlag, 1);
    // While the first worker is held, a second start is refused with 0.
    EXPECT_EQ(StartWorker(HeldWorker), 0);  // one worker at a time

    // While busy, a close request, a drop on card 0's drop zone and a Repair click must each leave
    // no trace.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window)) << "closed while busy";
    SendMessageW(window, WM_DROPFILES, WPARAM(MakeDrop({tools}, Centre(Cards[0].dropZone))), 0);
    EXPECT_EQ(Cards[0].zipPath[0], 0) << "drop taken while busy";
    SendMessageW(window, WM_LBUTTONUP, 0, At(Centre(ButtonRects[ButtonRepair])));
    EXPECT_TRUE(Boxes.empty()) << "flow started while busy";

    SetEvent(Release);
    // Pumps this thread's messages until the result box is recorded, or 10 seconds pass.
    PumpUntil([] { return !Boxes.empty(); });
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, L"VeskTools: 3 files installed.\n");
    EXPECT_EQ(Boxes[0].kind & MB_ICONMASK, run.icon);
    EXPECT_EQ(BusyFlag, 0);
    // Progress ends at 1000 after a clean run and drops to 0 when any component failed.
    EXPECT_EQ(ProgressPermille, run.fails ? 0 : 1000);
    EXPECT_EQ(Status(), run.status);
    Boxes.clear();
  }

  // Idle again: a click starts the flow, whose first question goes through the seam.
  SendMessageW(window, WM_LBUTTONUP, 0, At(Centre(ButtonRects[ButtonRepair])));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].kind, UINT(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(Boxes[0].text.rfind(L"Clean install: removes every Ostrel program", 0), 0u);

  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  // Closing while idle destroys the window and removes the unpacked inner zips.
  EXPECT_FALSE(Exists(zips)) << "unpacked inner zips left behind";
  MSG quit;
  // Removes a WM_QUIT left in this thread's queue so a later test's PumpUntil does not receive it.
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  CloseHandle(Started);
  CloseHandle(Release);
}

// Repaints, then captures until the point shows the colour (the display catches up
// with the window a moment later).
ScreenShot Repainted(HWND window, POINT p, COLORREF colour) {
  // FALSE skips erasing the background. UpdateWindow paints before returning, and the capture loop
  // then waits for the screen to show the result.
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  ScreenShot shot;
  // On timeout the last capture is returned, so the caller's check reports the colour actually
  // seen.
  PumpUntil([&] {
    shot = CaptureScreen(ClientOnScreen(window));
    return shot.At(p.x, p.y) == colour;
  });
  return shot;
}

// A point 6 pixels in from the left edge, at half height.
POINT Left(const RECT& r) { return {r.left + 6, (r.top + r.bottom) / 2}; }

TEST_F(ProgramTest, PaintsHoverWhenIdleAndDimmedButtonsWithProgressWhenBusy) {
  CreateWindowFonts(DpiScale);
  HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
  ASSERT_TRUE(window);
  // Parks the real pointer in the screen corner and raises the window above others so the capture
  // shows it.
  SetCursorPos(0, 0);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  const POINT install = Left(ButtonRects[ButtonInstall]);
  const POINT repair = Left(ButtonRects[ButtonRepair]);
  // At 96 DPI the progress track spans x 32 to 828, a width of 796. The quarter point is 32 + 199
  // = 231 and the three-quarter point is 32 + 597 = 629, both at y 721. With progress held at 500,
  // 231 lies in the filled part and 629 in the empty part.
  const RECT track = ScaledRect({32, 720, 828, 724}, DpiScale);
  const POINT quarter = {track.left + (track.right - track.left) / 4, track.top + 1};
  const POINT threeQuarters = {track.left + (track.right - track.left) * 3 / 4, track.top + 1};
  // A point well inside card 2's rectangle, used to check the card's hover fill.
  const POINT cardPanel = {Cards[2].card.left + 200, Cards[2].card.top + 160};

  // HoverIndex is set by hand instead of by mouse moves. Moving it to card 2 returns the Install
  // button to the plain accent.
  HoverIndex = ButtonInstall;
  ScreenShot idle = Repainted(window, install, palette::AccentHover);
  EXPECT_EQ(idle.At(install.x, install.y), palette::AccentHover);
  EXPECT_EQ(idle.At(repair.x, repair.y), palette::Panel);
  HoverIndex = HitCardFirst + 2;
  idle = Repainted(window, cardPanel, palette::PanelHover);
  EXPECT_EQ(idle.At(cardPanel.x, cardPanel.y), palette::PanelHover);
  EXPECT_EQ(idle.At(install.x, install.y), palette::Accent);

  Started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  StartHeldWorker(0);
  // While busy, buttons are blended 45 toward the background and the card hover is not drawn.
  const ScreenShot busy = Repainted(window, install, MixColour(palette::Accent, palette::Background, 45));
  EXPECT_EQ(busy.At(install.x, install.y), MixColour(palette::Accent, palette::Background, 45));
  EXPECT_EQ(busy.At(repair.x, repair.y), MixColour(palette::Panel, palette::Background, 45));
  EXPECT_EQ(busy.At(cardPanel.x, cardPanel.y), palette::Panel) << "hover shown while busy";
  EXPECT_EQ(busy.At(quarter.x, quarter.y), palette::Accent);
  EXPECT_EQ(busy.At(threeQuarters.x, threeQuarters.y), palette::PanelHover);

  SetEvent(Release);
  PumpUntil([] { return !Boxes.empty(); });
  EXPECT_EQ(BusyFlag, 0);
  // HoverIndex is global, so it is reset for the tests that follow.
  HoverIndex = HitNothing;
  DestroyWindow(window);
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  CloseHandle(Started);
  CloseHandle(Release);
}

TEST_F(ProgramTest, CheckboxClickTogglesTheCard) {
  CreateWindowFonts(DpiScale);
  HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
  ASSERT_TRUE(window);
  // Two clicks on card 3's checkbox are expected to tick it, then clear it.
  SendMessageW(window, WM_LBUTTONUP, 0, At(Centre(Cards[3].checkbox)));
  EXPECT_EQ(Cards[3].ticked, 1);
  SendMessageW(window, WM_LBUTTONUP, 0, At(Centre(Cards[3].checkbox)));
  EXPECT_EQ(Cards[3].ticked, 0);
  DestroyWindow(window);
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// target is the card the zip is put on, -1 for none. expected is a card index or one of the PutZip
// result codes.
struct PutCase {
  const char* what;
  std::wstring file;
  std::string bytes;
  int target;
  int expected;
  std::wstring status;  // the status line begins with this
};

TEST_F(ProgramTest, PutZipOnCardGoesByContents) {
  const PutCase cases[] = {
      {"tools", L"VeskTools.zip", ToolsZip(), -1, CardTools, L"VeskTools ready (Unofficial build ("},
      {"rollback dropped on tools", L"rb.zip", RollbackZip(), CardTools, CardRollback,
       L"rb.zip is a Rollback zip: put on its card."},
      {"rollback on its own card", L"rb2.zip", RollbackZip(), CardRollback, CardRollback, L"Rollback ready ("},
      {"not a suite zip", L"junk.zip", JunkZip(), -1, PutZipNotRecognised, L"junk.zip: Not a Ostrel zip."},
      {"not a zip", L"text.zip", std::string(100, 'x'), -1, PutZipNotRecognised, L"text.zip: Not a zip file."},
      {"installer download", L"VeskInstaller-1.5.zip", InstallerDownloadZip(), -1, PutZipIgnored, L"start"},
      {"full pack", L"pack.zip", FullPack({{"VeskTools.zip", ToolsZip()}, {"VeskExtra.zip", ExtraZip()}}), CardTools,
       PutZipFullPack, L"pack.zip: full pack, 2 zips put on their cards."},
      {"full pack of nothing usable", L"pack2.zip", FullPack({{"x.zip", JunkZip()}}), -1, PutZipNotRecognised,
       L"pack2.zip: full pack, 0 zips put on their cards."},
  };
  for (const PutCase& c : cases) {
    // The status is reset for each case, and rfind(prefix, 0) == 0 checks that the status begins
    // with the expected text.
    SetStatus(L"start");
    EXPECT_EQ(PutZipOnCard(Zip(c.file, c.bytes).c_str(), c.target), c.expected) << c.what;
    EXPECT_EQ(Status().rfind(c.status, 0), 0u) << c.what << ": " << testing::PrintToString(Status());
  }
  // After all cases, the tools card is ticked and unofficial. The rollback card holds the last
  // rollback zip put on its own card. The extra card holds the copy unpacked from the full pack
  // under WorkFolder\zips\. The content card stays empty.
  EXPECT_EQ(Cards[CardTools].ticked, 1);
  EXPECT_EQ(Cards[CardTools].official, 0);
  EXPECT_EQ(std::wstring(Cards[CardRollback].zipPath), game_.File(L"rb2.zip"));
  EXPECT_EQ(std::wstring(Cards[CardExtra].zipPath), std::wstring(WorkFolder) + L"zips\\VeskExtra.zip");
  EXPECT_EQ(Cards[CardContent].zipPath[0], 0);
}

TEST_F(ProgramTest, SupportersEditionIsKeptOverPlainExtra) {
  const std::wstring backer = Zip(L"backer.zip", BackerZip());
  // The supporters' zip goes on first; the plain Extra zip that follows still reports CardExtra
  // but leaves the card's path unchanged.
  EXPECT_EQ(PutZipOnCard(backer.c_str(), -1), CardExtra);
  EXPECT_EQ(PutZipOnCard(Zip(L"extra.zip", ExtraZip()).c_str(), -1), CardExtra);
  EXPECT_EQ(Status(), L"VeskExtra-Backer is kept (it has everything VeskExtra has).");
  EXPECT_EQ(std::wstring(Cards[CardExtra].zipPath), backer);
}

TEST_F(ProgramTest, DroppedFilesAreCountedAndUnrecognisedOnesListed) {
  struct DropCase {
    std::vector<std::wstring> files;
    std::wstring status;
  };
  const std::wstring tools = Zip(L"VeskTools.zip", ToolsZip());
  const std::wstring rollback = Zip(L"VeskRollback.zip", RollbackZip());
  const std::wstring junk = Zip(L"junk.zip", JunkZip());
  // The pack's two inner zips and the rollback zip give the third case its count of 3.
  const std::wstring pack = Zip(L"pack.zip", FullPack({{"VeskExtra.zip", ExtraZip()}, {"b.zip", BackerZip()}}));
  const DropCase cases[] = {
      {{tools, junk, rollback}, L"2 zip(s) ready. Not recognized: junk.zip"},
      {{tools, rollback}, L"2 zips ready: check the cards, then click Install."},
      {{pack, rollback}, L"3 zips ready: check the cards, then click Install."},
      {{junk}, L"junk.zip: Not a Ostrel zip."},
      {{rollback}, L"VeskRollback.zip is a Rollback zip: put on its card."},  // dropped on card 0
  };
  for (const DropCase& c : cases) {
    // Every drop lands near card 0's top-left corner. The last case expects a rollback zip dropped
    // there to be redirected to its own card.
    HDROP drop = MakeDrop(c.files, {Cards[0].card.left + 10, Cards[0].card.top + 10});
    TakeDroppedFiles(drop);
    // Frees the global memory MakeDrop allocated.
    DragFinish(drop);
    EXPECT_EQ(Status(), c.status);
  }
}

TEST_F(ProgramTest, ScanLooksAtNoMoreThan32Entries) {
  const std::string pack = FullPack({{"VeskTools.zip", ToolsZip()}});
  // Forty files each hold a pack with one tools zip, yet the scan is expected to report only
  // ScanMaxEntries.
  for (int i = 0; i < 40; ++i) WriteBytes(game_.File(L"pack" + std::to_wstring(i) + L".zip"), pack);
  EXPECT_EQ(ScanZipsInFolder(game_.Path().c_str()), ScanMaxEntries);
}

// Cards keep their state between the two scans. The second folder's plain Extra and Rollback zips
// add nothing, and only the supporters' edition replaces a card, giving a count of 1.
TEST_F(ProgramTest, ScanKeepsTheFirstZipUnlessTheSupportersEditionComes) {
  TempFolder first(L"scan-a");
  WriteBytes(first.File(L"a-extra.zip"), ExtraZip());
  WriteBytes(first.File(L"b-rollback.zip"), RollbackZip());
  EXPECT_EQ(ScanZipsInFolder(first.Path().c_str()), 2);
  TempFolder second(L"scan-b");
  WriteBytes(second.File(L"extra-again.zip"), ExtraZip());
  WriteBytes(second.File(L"rollback-again.zip"), RollbackZip());
  WriteBytes(second.File(L"backer.zip"), BackerZip());
  EXPECT_EQ(ScanZipsInFolder(second.Path().c_str()), 1);
  EXPECT_EQ(std::wstring(Cards[CardExtra].zipPath), second.File(L"backer.zip"));
  EXPECT_EQ(std::wstring(Cards[CardRollback].zipPath), first.File(L"b-rollback.zip"));
}

TEST_F(ProgramTest, GameFolderIsTheInstallersOrItsParent) {
  TempFolder game(L"found");
  const std::wstring sub = game.File(L"Installer\\");
  CreateDirectoryW(sub.c_str(), nullptr);
  wcscpy(InstallerFolder, sub.c_str());
  EXPECT_EQ(FindGameFolder(), 0);
  WriteBytes(game.File(L"game.exe"), "MZ");
  ASSERT_EQ(FindGameFolder(), 1);
  EXPECT_EQ(std::wstring(GameFolder), game.Path());
  WriteBytes(sub + L"game.exe", "MZ");
  ASSERT_EQ(FindGameFolder(), 1);
  EXPECT_EQ(std::wstring(GameFolder), sub);
}

TEST_F(ProgramTest, OlderInstallLogsMoveOnceAndNeverOverwrite) {
  TempFolder installer(L"older");
  const std::wstring oldWork = installer.File(L"VeskInstaller\\");
  // Builds the older layout under InstallerFolder\VeskInstaller\: two logs and a backup tree.
  CreateParentFolders((oldWork + L"backup\\tools\\x").c_str());
  WriteBytes(oldWork + L"installed-tools.txt", "old tools");
  WriteBytes(oldWork + L"installed-extra.txt", "old extra");
  WriteBytes(oldWork + L"backup\\tools\\VeskTools.asi", "backup");
  CreateDirectoryW(WorkFolder, nullptr);
  // An extra log already in WorkFolder must survive the migration, and the older copy must stay
  // where it was.
  WriteBytes(std::wstring(WorkFolder) + L"installed-extra.txt", "kept");
  wcscpy(InstallerFolder, installer.Path().c_str());
  MigrateInstallLogs();
  EXPECT_TRUE(Exists(std::wstring(WorkFolder) + L"installed-tools.txt"));
  EXPECT_TRUE(Exists(std::wstring(WorkFolder) + L"backup\\tools\\VeskTools.asi"));
  EXPECT_TRUE(Exists(oldWork + L"installed-extra.txt")) << "a log present in the game folder was replaced";
  // Tools counts as installed through the moved log, and Extra through the kept one.
  RefreshInstalledState();
  EXPECT_EQ(Cards[CardTools].installed, 1);
  EXPECT_EQ(Cards[CardExtra].installed, 1);
  EXPECT_EQ(Cards[CardRollback].installed, 0);
}

TEST_F(ProgramTest, TheEarlierInstallersLogMarksTheContentCardInstalled) {
  RefreshInstalledState();
  EXPECT_EQ(Cards[CardContent].installed, 0);
  CreateParentFolders((std::wstring(InstallerFolder) + L"VeskPatcher\\installed.txt").c_str());
  // Only the content card reads this older installer's log; the other cards are checked to stay
  // uninstalled.
  WriteBytes(std::wstring(InstallerFolder) + L"VeskPatcher\\installed.txt", "pack old\r\n");
  RefreshInstalledState();
  EXPECT_EQ(Cards[CardContent].installed, 1);
  for (int card : {CardTools, CardRollback, CardExtra, CardCostumes, CardParticles}) EXPECT_EQ(Cards[card].installed, 0);
}

TEST_F(ProgramTest, DeleteFolderTreeCountsFilesAndClearsReadOnly) {
  const std::wstring root = game_.File(L"tree");
  CreateParentFolders((root + L"\\a\\b\\x").c_str());
  WriteBytes(root + L"\\one", "1");
  WriteBytes(root + L"\\a\\two", "2");
  WriteBytes(root + L"\\a\\b\\three", "3");
  // The read-only file is still expected to be deleted and counted among the 3.
  SetFileAttributesW((root + L"\\a\\two").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(DeleteFolderTree(root.c_str()), 3);
  EXPECT_FALSE(Exists(root));
  // A missing path gives 0, and a plain file at the path gives 0 and is left in place.
  EXPECT_EQ(DeleteFolderTree(root.c_str()), 0);
  WriteBytes(root, "a file, not a folder");
  EXPECT_EQ(DeleteFolderTree(root.c_str()), 0);
  EXPECT_TRUE(Exists(root));
}

TEST_F(ProgramTest, WithoutASupportedDigestGameExeIsToldByItsTimeStampAndImageSize) {
  ASSERT_EQ(vesk::game::kGameExeSha256[0], '\0') << "a configured digest rules: this case no longer applies";
  const uint32_t stamp = vesk::game::kHostTimeDateStamp;
  const uint32_t size = vesk::game::kHostSizeOfImage;
  struct Case {
    const char* what;
    std::string bytes;
    // PeHeader takes the time stamp, the image size, optionally the optional-header magic (0x20B
    // marks a 64-bit image) and the length the header is cut to, as the case names describe.
    int known;
  } cases[] = {
      {"the supported build", PeHeader(stamp, size), 1},
      {"another time stamp", PeHeader(stamp + 1, size), 0},
      {"another image size", PeHeader(stamp, size - 0x1000), 0},
      {"a 64-bit image", PeHeader(stamp, size, 0x20B), 0},
      {"cut inside the image size", PeHeader(stamp, size, 0x10B, 0xD3), 0},
      {"cut just after the image size", PeHeader(stamp, size, 0x10B, 0xD4), 1},
      {"not a PE file", "MZ not the supported build", 0},
  };
  for (const Case& c : cases) {
    WriteBytes(game_.File(L"game.exe"), c.bytes);
    // Reset to -1 so each case shows the value CheckGameExe set.
    KnownExe = -1;
    CheckGameExe();
    EXPECT_EQ(KnownExe, c.known) << c.what;
  }
  // A configured digest rules over the header.
  WriteBytes(game_.File(L"game.exe"), PeHeader(stamp, size));
  const PeIdentity supported = {stamp, size};
  // A digest given as 64 'a' characters rules, so a matching time stamp and image size alone give
  // 0.
  EXPECT_EQ(IsSupportedGameExe(game_.File(L"game.exe").c_str(), std::string(64, 'a').c_str(), supported), 0);
}

TEST_F(ProgramTest, ACardIsInstalledOnlyWhenItsLogSaysTheInstallFinished) {
  struct Case {
    const char* what;
    const char* log;  // null: no log
    int installed;
    int incomplete;
  } cases[] = {
      {"no log", nullptr, 0, 0},
      {"finished", "pack VeskTools\r\ninstall started\r\nF VeskTools.asi\r\ninstall finished\r\n", 1, 0},
      {"stopped after a file", "pack VeskTools\r\ninstall started\r\nF VeskTools.asi\r\n", 1, 1},
      {"stopped before any file", "pack VeskTools\r\ninstall started\r\n", 1, 1},
      {"an earlier version's log", "pack VeskTools\r\nB dinput8.dll\r\nF VeskTools.asi\r\n", 1, 0},
      {"files added after the end", "pack s\r\ninstall started\r\ninstall finished\r\nF scripts\\Tarn-Maps.asi\r\n", 1, 1},
      {"finished again", "pack s\r\ninstall started\r\ninstall finished\r\nF a.asi\r\ninstall finished\r\n", 1, 0},
      {"an undo begun", "pack VeskTools\r\ninstall started\r\nF VeskTools.asi\r\ninstall finished\r\nD VeskTools.asi\r\n", 1, 1},
      {"an earlier log half undone", "pack VeskTools\r\nF a.asi\r\nF b.asi\r\nD a.asi\r\n", 1, 1},
  };
  // Fills CardLogPath for the tools card; its value is read once for all cases.
  SetCardPaths(CardTools);
  const std::wstring log = CardLogPath;
  CreateParentFolders(log.c_str());
  for (const Case& c : cases) {
    // The log is deleted each round so a case never sees the previous case's content.
    DeleteFileW(log.c_str());
    if (c.log) WriteBytes(log, c.log);
    RefreshInstalledState();
    EXPECT_EQ(Cards[CardTools].installed, c.installed) << c.what;
    EXPECT_EQ(Cards[CardTools].incomplete, c.incomplete) << c.what;
  }
}

TEST_F(ProgramTest, TheFolderLineKeepsTheFoldersNameWhenItShortensAPath) {
  CreateWindowFonts(96);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // C:\, two 40-character folders, then the final folder with a trailing backslash. The expected
  // ending has no trailing backslash.
  const std::wstring folder = L"C:\\" + std::wstring(40, L'a') + L"\\" + std::wstring(40, L'b') + L"\\Tarnhold Velo\\";
  HFONT font = CreateFontW(-13, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  HGDIOBJ old = SelectObject(dc, font);
  // The shortened text is measured with the font selected into dc; the old font is put back before
  // cleanup.
  const std::wstring shown = ShortenedFolder(dc, folder.c_str(), 200);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  EXPECT_LT(shown.size(), folder.size()) << "not shortened";
  const std::wstring name = L"\\Tarnhold Velo";
  ASSERT_GE(shown.size(), name.size());
  EXPECT_EQ(shown.substr(shown.size() - name.size()), name) << testing::PrintToString(shown);
  EXPECT_EQ(shown.rfind(L"C:\\", 0), 0u) << testing::PrintToString(shown);
}

}  // namespace
