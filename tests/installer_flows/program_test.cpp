// The real VeskInstaller.exe beside a temporary game folder on the test display, driven
// as a person would: the zips lie beside it, a click on Install, the questions answered,
// the report read; closing is refused while the worker runs; then a click on Uninstall.
// The game folder is checked on disk after each.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "flows_fixture.h"
#include "testsupport/program_driver.h"
#include "installer/window/game_folder.h"
#include "installer/window/window_layout.h"

namespace {

using vesk::test::Answer;
using vesk::test::FindProcessWindow;
using vesk::test::WaitFor;
using vesk::test::WindowsPathOf;

constexpr DWORD Deadline = vesk::test::kProgramDeadline;
// Named event shared with the installer by name: the test build's worker blocks on it until the
// test signals it.
constexpr char HoldEventName[] = "VeskFlowsTestHold";

class RealProgram : public testing::Test {
 protected:
  RealProgram() {
    // Each run gets its own folder named by process id, so parallel runs do not collide; the
    // trailing backslash lets Read and Has append a relative path directly.
    folder_ = WindowsPathOf(VESK_FLOWS_TEST_DIR) + L"\\program-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    DeleteFolderTree(folder_.c_str());
    CreateDirectoryW(folder_.c_str(), nullptr);
    // Manual reset and initially unsignaled: once SetEvent is called it stays signaled, so every
    // later wait by the worker passes too.
    hold_ = CreateEventA(nullptr, TRUE, FALSE, HoldEventName);
  }
  ~RealProgram() override {
    SetEvent(hold_);
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    CloseHandle(hold_);
    DeleteFolderTree(folder_.c_str());
  }

  bool Launch() {
    const std::wstring exe = folder_ + L"VeskInstaller.exe";
    // The program is copied into the temporary folder, the same folder the zips and game files are
    // written to.
    if (!CopyFileW(WindowsPathOf(VESK_INSTALLER_EXE).c_str(), exe.c_str(), FALSE)) return false;
    SetCursorPos(0, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + exe + L"\"";
    // The test build's worker waits for this event before its first card.
    SetEnvironmentVariableA("VESK_TEST_HOLD_WORKER", HoldEventName);
    const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        folder_.c_str(), &startup, &process_);
    SetEnvironmentVariableA("VESK_TEST_HOLD_WORKER", nullptr);
    // Polls until a window of the new process matching "VeskInstaller" appears; Click and the
    // close steps use the window it stores.
    return started && WaitFor([&] { return (window_ = FindProcessWindow(process_.dwProcessId, L"VeskInstaller")) != nullptr; });
  }

  // A click on a button: the window laid out at the DPI its client width tells.
  void Click(int button) {
    RECT client;
    GetClientRect(window_, &client);
    // Keeps the last DPI from 24 to 480 whose scaled design width equals the real client width; if
    // none matches, DesignDpi stays.
    int dpi = DesignDpi;
    for (int d = 24; d <= 480; ++d)
      if (Scaled(ClientDesignWidth, d) == client.right) dpi = d;
    const RECT r = ScaledRect(Buttons[button].rect, dpi);
    // Centre of the button's scaled rectangle, in client coordinates as mouse messages expect.
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // Posted rather than sent, so Click returns without waiting for the window to act on the
    // click.
    PostMessageW(window_, WM_MOUSEMOVE, 0, at);
    PostMessageW(window_, WM_LBUTTONUP, 0, at);
  }

  std::string Read(const std::wstring& rel) const { return ReadBytes(folder_ + rel); }
  bool Has(const std::wstring& rel) const { return GetFileAttributesW((folder_ + rel).c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::wstring folder_;
  HANDLE hold_ = nullptr;
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
};

TEST_F(RealProgram, InstallsFromTheZipsBesideItRefusesToCloseWhileBusyThenUninstalls) {
  WriteBytes(folder_ + L"game.exe", "MZ not the supported build");
  WriteBytes(folder_ + L"dinput8.dll", "another program's loader");
  WriteZip(folder_ + L"VeskTools.zip", ToolsFiles());
  WriteZip(folder_ + L"VeskRollback.zip", RollbackFiles());
  ASSERT_TRUE(Launch()) << "the program's window did not appear";

  Click(ButtonInstall);
  std::wstring seen;
  ASSERT_TRUE(Answer(process_.dwProcessId, L"This game.exe is not Tarn 1.10C (Steam).", IDYES, &seen))
      << testing::PrintToString(seen);
  ASSERT_TRUE(Answer(process_.dwProcessId, L"These zips are not official releases:\n  - VeskTools\n  - Rollback", IDYES,
                     &seen))
      << testing::PrintToString(seen);

  // The worker is held before its first card: closing now is refused.
  DWORD_PTR result = 0;
  // SendMessageTimeoutW succeeds only if the window handled WM_CLOSE within Deadline; the window
  // and process must still be alive afterwards.
  ASSERT_TRUE(SendMessageTimeoutW(window_, WM_CLOSE, 0, 0, SMTO_NORMAL, Deadline, &result));
  EXPECT_TRUE(IsWindow(window_)) << "closed while busy";
  EXPECT_EQ(WaitForSingleObject(process_.hProcess, 0), DWORD(WAIT_TIMEOUT));
  SetEvent(hold_);

  ASSERT_TRUE(Answer(process_.dwProcessId, L"VeskTools: 4 files installed.\nRollback: 2 files installed.\n", IDOK, &seen))
      << testing::PrintToString(seen);
  EXPECT_EQ(Read(L"VeskTools.asi"), "tools build 1");
  EXPECT_EQ(Read(L"dinput8.dll"), "suite loader");
  EXPECT_EQ(Read(L"VeskInstaller\\backup\\tools\\dinput8.dll"), "another program's loader");
  EXPECT_EQ(Read(L"scripts\\VeskRollback.asi"), "rollback build 1");
  EXPECT_TRUE(Has(L"VeskInstaller\\installed-tools.txt"));
  EXPECT_TRUE(Has(L"VeskInstaller\\installed-rollback.txt"));

  Click(ButtonUninstall);
  ASSERT_TRUE(Answer(process_.dwProcessId, L"Remove:\n  - VeskTools\n  - Rollback", IDYES, &seen))
      << testing::PrintToString(seen);
  // Uninstall runs on the worker, so this waits for the rollback log to go; the tools checks below
  // do not wait.
  EXPECT_TRUE(WaitFor([&] { return !Has(L"VeskInstaller\\installed-rollback.txt"); }));
  EXPECT_FALSE(Has(L"VeskInstaller\\installed-tools.txt"));
  EXPECT_FALSE(Has(L"VeskTools.asi"));
  EXPECT_FALSE(Has(L"scripts\\VeskRollback.asi"));
  // The other program's loader is back from the backup, and the settings file stays after
  // uninstall.
  EXPECT_EQ(Read(L"dinput8.dll"), "another program's loader");
  EXPECT_EQ(Read(L"VeskTools.ini"), "[VeskTools]\r\nModOptions=1\r\nLog=0\r\n[Keyboard]\r\nUp=\r\n");
  EXPECT_FALSE(Has(L"VeskInstaller\\backup"));

  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, Deadline), WAIT_OBJECT_0);
  // Starts at 99 so a failed GetExitCodeProcess cannot pass as a clean exit of 0.
  DWORD code = 99;
  GetExitCodeProcess(process_.hProcess, &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
