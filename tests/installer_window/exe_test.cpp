// The real VeskInstaller.exe, started beside a temporary game folder: its window is
// captured from the screen and checked on solid areas against the layout, a zip dropped
// on it lands on its card, a click on Install asks its questions (answered here by
// pressing the dialog's buttons), and closing ends the program.
#include <gtest/gtest.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/window/app.h"
#include "installer/recognize/recognize.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "window_fixture.h"

namespace {

using vesk::test::Answer;
using vesk::test::FindProcessWindow;
using vesk::test::WaitFor;

// The wait for the program to exit after a close or cancel.
constexpr DWORD Deadline = vesk::test::kProgramDeadline;

// Offsets a point from the rectangle's top-left corner; example: left 100, dx 4 gives x 104.
POINT Inside(const RECT& r, int dx, int dy) { return {r.left + dx, r.top + dy}; }

// Runs a copy of the installer from a temporary game folder and keeps its process, main window,
// measured client area, layout DPI and last screen capture. The drops folder lies outside the game
// folder.
class InstallerProgram : public testing::Test {
 protected:
  InstallerProgram() : game_(L"program-exe"), drops_(L"drops") {}

  // A program still running (a zero-time wait returns WAIT_TIMEOUT) is ended so that a failed test
  // leaves nothing running; handles are closed only if it was launched.
  ~InstallerProgram() override {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
  }

  // The files are written before the launch so the program finds the unsupported game.exe and the
  // tools zip at start-up; Start then waits for a window of the main class.
  bool Start() {
    WriteBytes(game_.File(L"game.exe"), "MZ not the supported build");
    WriteBytes(game_.File(L"VeskTools.zip"), ToolsZip());
    return Launch() && WaitFor([&] {
      return (window_ = FindProcessWindow(process_.dwProcessId, MainWindowClassName)) != nullptr;
    });
  }

  // Copies the built exe into the game folder and starts it with that folder as its current
  // directory; returns false if the copy or the start fails.
  bool Launch() {
    const std::wstring exe = game_.File(L"VeskInstaller.exe");
    if (!CopyFileW(WindowsPathOf(VESK_INSTALLER_EXE).c_str(), exe.c_str(), FALSE)) return false;
    SetCursorPos(0, 0);  // hover would change a card's colours
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, game_.Path().c_str(),
                        &startup, &process_))
      return false;
    return true;
  }

  // The client area on the screen and the DPI the program laid it out at.
  void MeasureClient() {
    area_ = ClientOnScreen(window_);
    // Keeps the DPI whose scaled design width equals the measured width; when several match, the
    // highest wins. If none matches, dpi_ stays 0, which the test asserts against.
    for (int dpi = 24; dpi <= 480; ++dpi)
      if (Scaled(ClientDesignWidth, dpi) == area_.right - area_.left) dpi_ = dpi;
  }

  // Design rectangles and points map to client pixels, the frame that shot_ covers.
  RECT Layout(const RECT& design) const { return ScaledRect(design, dpi_); }
  POINT Design(int x, int y) const { return {Scaled(x, dpi_), Scaled(y, dpi_)}; }

  // Reads the last capture; it does not capture again.
  COLORREF PixelAt(POINT p) const { return shot_.At(p.x, p.y); }

  // Captures until the point shows the colour (the window repaints after messages).
  bool ShowsColour(POINT p, COLORREF colour) {
    // Captures again on each poll, so shot_ always holds the last capture, and a failure message
    // reports the colour last seen.
    return WaitFor([&] {
      shot_ = CaptureScreen(area_);
      return PixelAt(p) == colour;
    });
  }

  static constexpr const wchar_t* MainWindowClassName = L"VeskInstaller";
  TempFolder game_;
  TempFolder drops_;
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
  RECT area_ = {};
  int dpi_ = 0;
  ScreenShot shot_;
};

// Example: RGB(255, 0, 16) gives "#FF0010"; comparing strings makes failures readable.
std::string Hex(COLORREF c) {
  char text[16];
  snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

TEST_F(InstallerProgram, DrawsItsCardsTakesADropAndAsksBeforeInstalling) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(Start()) << "the program's window did not appear";
  // Topmost so no other window covers the captured area.
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  MeasureClient();
  ASSERT_GT(dpi_, 0);

  // The zip found beside the program is on card 0, ticked.
  const POINT box0 = Inside(Layout(CheckboxDesignRect(0)), Scaled(4, dpi_), Scaled(11, dpi_));
  // Only the tools zip lies beside the program, so card 0 alone shows a ticked box in its accent
  // colour.
  ASSERT_TRUE(ShowsColour(box0, Cards[CardTools].accent)) << "found " << Hex(PixelAt(box0));
  const std::wstring artifacts = WindowsPathOf(VESK_WINDOW_TEST_DIR) + L"\\";
  EXPECT_TRUE(shot_.SavePng(artifacts + L"installer-window.png"));

  struct Probe {
    const char* what;
    POINT at;
    COLORREF colour;
  };
  std::vector<Probe> probes = {
      {"background between cards", Design(430, 250), palette::Background},
      {"game folder panel", Design(560, 153), palette::Panel},
      {"Install button", Inside(Layout(Buttons[ButtonInstall].rect), Scaled(6, dpi_), Scaled(20, dpi_)), palette::Accent},
      {"Add zips button", Inside(Layout(Buttons[ButtonAddZips].rect), Scaled(6, dpi_), Scaled(18, dpi_)), palette::Accent},
      {"Repair button", Inside(Layout(Buttons[ButtonRepair].rect), Scaled(6, dpi_), Scaled(20, dpi_)), palette::Panel},
      {"progress track", Design(400, 721), palette::PanelHover},
  };
  for (int i = 0; i < CardCount; ++i) {
    const RECT card = Layout(CardDesignRect(i));
    probes.push_back({"card panel", Inside(card, Scaled(200, dpi_), Scaled(160, dpi_)), palette::Panel});
    probes.push_back({"accent strip", Inside(card, Scaled(3, dpi_), Scaled(84, dpi_)), Cards[i].accent});
    // Every card except Tools has no zip yet, so its check box shows the panel colour.
    if (i != CardTools)
      probes.push_back({"empty check box", Inside(Layout(CheckboxDesignRect(i)), Scaled(4, dpi_), Scaled(11, dpi_)),
                        palette::Panel});
  }
  for (const Probe& p : probes)
    EXPECT_EQ(Hex(PixelAt(p.at)), Hex(p.colour)) << p.what << " at " << p.at.x << "," << p.at.y;

  // A Rollback zip dropped on the VeskTools card goes to the Rollback card.
  WriteBytes(drops_.File(L"VeskRollback.zip"), RollbackZip());
  const POINT onTools = Inside(Layout(CardDesignRect(0)), Scaled(200, dpi_), Scaled(120, dpi_));
  // The Rollback zip is dropped on the Tools card; the check below expects it on the Rollback card
  // instead.
  HDROP drop = MakeRemoteDrop(process_.hProcess, {drops_.File(L"VeskRollback.zip")}, onTools);
  ASSERT_TRUE(drop);
  ASSERT_TRUE(PostMessageW(window_, WM_DROPFILES, WPARAM(drop), 0)) << GetLastError();
  const POINT box1 = Inside(Layout(CheckboxDesignRect(1)), Scaled(4, dpi_), Scaled(11, dpi_));
  EXPECT_TRUE(ShowsColour(box1, Cards[CardRollback].accent)) << "found " << Hex(PixelAt(box1));
  // Reads the capture taken when box1 matched, so it shows that the Tools tick survived the drop.
  EXPECT_EQ(Hex(PixelAt(box0)), Hex(Cards[CardTools].accent));
  EXPECT_TRUE(shot_.SavePng(artifacts + L"installer-window-drop.png"));

  // Install asks first about the unknown game.exe, then lists the unofficial zips.
  const RECT install = Layout(Buttons[ButtonInstall].rect);
  // A button-up message at the button's centre, in client coordinates, stands for the click.
  PostMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM((install.left + install.right) / 2, (install.top + install.bottom) / 2));
  std::wstring seen;
  // Answer presses the given button in the program's dialog with that text; seen receives the text
  // found, for the failure message.
  EXPECT_TRUE(Answer(process_.dwProcessId, L"This game.exe is not Tarn 1.10C (Steam).", IDYES, &seen))
      << testing::PrintToString(seen);
  EXPECT_TRUE(Answer(process_.dwProcessId, L"These zips are not official releases:\n  - VeskTools\n  - Rollback", IDNO,
                     &seen))
      << testing::PrintToString(seen);

  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, Deadline), WAIT_OBJECT_0);
  // Set to 99 first so that a failed GetExitCodeProcess cannot pass as exit code 0.
  DWORD code = 99;
  GetExitCodeProcess(process_.hProcess, &code);
  EXPECT_EQ(code, 0u);
}

TEST_F(InstallerProgram, WithoutGameExeItAsksForTheFolderAndCancelEndsIt) {
  ASSERT_TRUE(Launch());
  HWND browser = nullptr;
  // "#32770" is the standard dialog class; the folder browser appears because Launch alone writes
  // no game.exe.
  ASSERT_TRUE(WaitFor([&] { return (browser = FindProcessWindow(process_.dwProcessId, L"#32770")) != nullptr; }));
  PostMessageW(browser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, Deadline), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(process_.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // Cancelling must leave no VeskInstaller work folder in the game folder.
  EXPECT_EQ(GetFileAttributesW(game_.File(L"VeskInstaller").c_str()), INVALID_FILE_ATTRIBUTES) << "wrote its work folder";
}

}  // namespace
