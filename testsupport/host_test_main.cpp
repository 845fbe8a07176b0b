// The main of the tests that are the host. Such a test process ends as the game ends with a
// plug-in in it: the plug-in is never unloaded and its worker threads still run. Returning
// from main would run this executable's static destructors under those threads, then the
// modules' detach code after the threads were cut off wherever they stood (a lock held there
// hangs the detach), and under load the slow exit is killed before its status is reported.
// So the process ends right after the tests, with its output and line counts written first.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr DWORD kMostModules = 512;

// Runs the test hook of that name in every module that exports it.
void CallInEveryModule(const char* hook) {
  HMODULE modules[kMostModules];
  DWORD bytes = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return;
  const DWORD count = std::min<DWORD>(bytes / sizeof(HMODULE), kMostModules);
  for (DWORD i = 0; i < count; ++i) {
    using HookFn = void (*)();
    const auto call = reinterpret_cast<HookFn>(GetProcAddress(modules[i], hook));
    if (call != nullptr) call();
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  // A plug-in thread still creating its Direct3D object would take Wine down with the
  // process: the end waits until none is.
  CallInEveryModule("VeskTest_AttendreD3D9");
  CallInEveryModule("VeskTest_WriteLineCounts");
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
