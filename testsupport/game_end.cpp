#include "testsupport/game_end.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>

namespace vesk::test {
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

void EndAsTheGameEnds(int status) {
  CallInEveryModule("VeskTest_WaitDirect3DCreations");
  std::fflush(stdout);
  std::fflush(stderr);
  CallInEveryModule("VeskTest_WriteLineCounts");
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace vesk::test
