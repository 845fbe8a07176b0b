// The real VeskInstaller.exe: the Controls window opened from the main window, a key
// captured from a real key press, the Test tab lighting its box, Save writing the
// settings file (and telling when the game runs), and a screenshot of each tab kept in
// the build folder.
#include <gtest/gtest.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "installer/controls/settings/controls_file.h"
#include "installer/window/window_layout.h"
#include "testsupport/program_driver.h"

namespace {

using vesk::test::CaptureScreen;
using vesk::test::ClientOnScreen;
using vesk::test::FindProcessWindow;
using vesk::test::ScreenShot;
using vesk::test::WaitFor;
using vesk::test::WindowsPathOf;

constexpr DWORD Deadline = vesk::test::kProgramDeadline;
constexpr WORD ScanTab = 0x0F;
constexpr int GuardButton = 1004;
constexpr COLORREF HighlightGreen = RGB(0x78, 0xC8, 0x78);

std::wstring Text(HWND control) {
  wchar_t text[1024] = {};
  GetWindowTextW(control, text, 1024);
  return text;
}

// A real key press and release, as the keyboard driver reports it.
void TypeKey(WORD scan) {
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = scan;
    input.ki.dwFlags = KEYEVENTF_SCANCODE;
  }
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

class Program {
 public:
  Program(const std::wstring& folder, const std::wstring& exeName) {
    const std::wstring exe = folder + exeName;
    CopyFileW(WindowsPathOf(VESK_INSTALLER_EXE).c_str(), exe.c_str(), FALSE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + exe + L"\"";
    started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                              &startup, &process_);
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, Deadline);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  bool Started() const { return started_; }
  DWORD Id() const { return process_.dwProcessId; }
  HANDLE Handle() const { return process_.hProcess; }

 private:
  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
};

class ControlsProgram : public testing::Test {
 protected:
  ControlsProgram() : game_(L"program") {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WriteText(game_.File(L"game.exe"), "MZ not the supported build");
    WriteText(game_.File(L"VeskTools.asi"), "MZ SplitTriggers IgnoreDevices");
    WriteText(game_.File(L"VeskTools.ini"), "[VeskTools]\r\nModOptions=1\r\n[Keyboard]\r\n36=40\r\n");
  }

  // The status label, found by what it says when the window opens.
  HWND StatusLabel() const {
    struct Search {
      HWND found;
    } search = {nullptr};
    EnumChildWindows(
        controls_,
        [](HWND child, LPARAM context) -> BOOL {
          constexpr wchar_t prefix[] = L"Settings file: ";
          wchar_t text[64] = {};
          GetWindowTextW(child, text, 64);
          if (wcsncmp(text, prefix, wcslen(prefix)) != 0) return TRUE;
          reinterpret_cast<Search*>(context)->found = child;
          return FALSE;
        },
        LPARAM(&search));
    return search.found;
  }

  void Press(HWND window, int id) { PostMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

  // Shows a tab: its first control (by id) appears.
  bool ShowTab(int tab, int control) {
    Press(controls_, 100 + tab);
    return WaitFor([&] { return IsWindowVisible(GetDlgItem(controls_, control)) != FALSE; });
  }

  // Keeps a picture of the window once it has drawn the controls on the edges given
  // (design points that are no longer the plain background), and the probe shows the colour.
  // `each` runs before every look (a held key's repeats, say).
  bool Shoot(const wchar_t* name, const std::vector<POINT>& edges, POINT probe, COLORREF colour,
             const std::function<void()>& each = [] {}) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const bool painted = WaitFor([&] {
      each();
      shot_ = CaptureScreen(ClientOnScreen(controls_));
      for (POINT edge : edges) {
        const POINT at = Design(edge.x, edge.y);
        if (shot_.At(at.x, at.y) == face) return false;
      }
      const POINT at = Design(probe.x, probe.y);
      return shot_.At(at.x, at.y) == colour;
    });
    shot_.SavePng(WindowsPathOf(VESK_CONTROLS_TEST_DIR) + L"\\" + name);
    return painted;
  }

  POINT Design(int x, int y) const { return {Scaled(x, dpi_), Scaled(y, dpi_)}; }

  GameFolderFixture game_;
  HWND controls_ = nullptr;
  int dpi_ = 0;
  ScreenShot shot_;
};

TEST_F(ControlsProgram, OpensFromTheMainWindowCapturesARealKeyAndSaves) {
  Program installer(game_.Path(), L"VeskInstaller.exe");
  ASSERT_TRUE(installer.Started());
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = FindProcessWindow(installer.Id(), L"VeskInstaller")) != nullptr; }));
  const RECT client = ClientOnScreen(main);
  for (int dpi = 24; dpi <= 480; ++dpi)
    if (Scaled(ClientDesignWidth, dpi) == client.right - client.left) dpi_ = dpi;
  ASSERT_GT(dpi_, 0);

  const RECT button = ScaledRect(Buttons[ButtonControls].rect, dpi_);
  PostMessageW(main, WM_LBUTTONUP, 0, MAKELPARAM((button.left + button.right) / 2, (button.top + button.bottom) / 2));
  ASSERT_TRUE(
      WaitFor([&] { return (controls_ = FindProcessWindow(installer.Id(), L"VeskInstallerControls")) != nullptr; }));
  EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(main); })) << "the main window stays usable";
  SetWindowPos(controls_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Left edges of the last tab button, a key button, a clear button and Reset.
  EXPECT_TRUE(Shoot(L"controls-keyboard.png", {{264, 25}, {210, 480}, {342, 560}, {400, 100}}, {630, 60}, face));

  Press(controls_, GuardButton);
  ASSERT_TRUE(WaitFor([&] { return Text(GetDlgItem(controls_, GuardButton)) == L"Press a key..."; }));
  TypeKey(ScanTab);
  EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(controls_, GuardButton)) == L"Tab"; }))
      << testing::PrintToString(Text(GetDlgItem(controls_, GuardButton)));

  ASSERT_TRUE(ShowTab(1, 2000));
  // Left edges of the device list, Refresh, the wizard button and a check box's box.
  EXPECT_TRUE(Shoot(L"controls-controllers.png", {{12, 85}, {490, 85}, {12, 194}}, {630, 60}, face));
  ASSERT_TRUE(ShowTab(2, 2020));
  INPUT down = {};
  down.type = INPUT_KEYBOARD;
  down.ki.wScan = ScanTab;
  down.ki.dwFlags = KEYEVENTF_SCANCODE;
  // The key is held: the keyboard repeats its press until it is let go, so a press
  // that reached the window while the tab was still being shown is followed by more.
  const auto repeat = [&] { SendInput(1, &down, sizeof down); };
  // Left edges of a key box, the device list and a button box; the Guard box lit.
  EXPECT_TRUE(Shoot(L"controls-test.png", {{12, 130}, {316, 130}, {316, 210}}, {16, 235}, HighlightGreen, repeat))
      << "the Guard box is not lit";
  down.ki.dwFlags |= KEYEVENTF_KEYUP;
  SendInput(1, &down, sizeof down);

  HWND status = StatusLabel();
  ASSERT_TRUE(status);
  Press(controls_, 3000);
  ASSERT_TRUE(WaitFor([&] {
    return Text(status) == L"Saved. The new settings are used the next time you start the game.";
  })) << testing::PrintToString(Text(status));
  const IniLines lines = ReadIni(game_.File(L"VeskTools.ini"));
  const std::vector<std::string>& keyboard = lines.at("Keyboard");
  EXPECT_NE(std::find(keyboard.begin(), keyboard.end(), "Guard=Tab"), keyboard.end());
  EXPECT_NE(std::find(keyboard.begin(), keyboard.end(), "Punch="), keyboard.end());
  EXPECT_EQ(std::find(keyboard.begin(), keyboard.end(), "36=40"), keyboard.end()) << "the older line stays";
  EXPECT_EQ(lines.at("VeskTools"), std::vector<std::string>{"ModOptions=1"});

  // A process named game.exe: the same program under that name, in a folder of its own.
  {
    GameFolderFixture other(L"running");
    Program game(other.Path(), L"game.exe");
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(WaitFor([] { return GameIsRunning(); }));
    Press(controls_, 3000);
    EXPECT_TRUE(WaitFor([&] {
      return Text(status) == L"Saved. The game is running: restart it to use the new settings.";
    })) << testing::PrintToString(Text(status));
  }
  EXPECT_TRUE(WaitFor([] { return !GameIsRunning(); }));

  Press(controls_, 3001);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(controls_); }));
  EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(main) != FALSE; }));
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(installer.Handle(), Deadline), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(installer.Handle(), &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
