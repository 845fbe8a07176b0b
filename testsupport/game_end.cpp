#include "testsupport/game_end.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vesk::test {
namespace {

constexpr DWORD kMostModules = 512;
constexpr wchar_t kStatusFileVariable[] = L"VESK_EXIT_STATUS_FILE";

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

// The process takes the file for itself when it starts, so that the hosts and peers a
// test starts never write over its status.
std::wstring TakeStatusFile() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(kStatusFileVariable, path, MAX_PATH);
  SetEnvironmentVariableW(kStatusFileVariable, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

const std::wstring g_statusFile = TakeStatusFile();

// For the test runner: the status the process ends with, written before the exit.
void WriteStatusFile(int status) {
  if (g_statusFile.empty()) return;
  HANDLE file = CreateFileW(g_statusFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = std::to_string(status) + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void EndAsTheGameEnds(int status) {
  CallInEveryModule("VeskTest_WaitDirect3DCreations");
  std::fflush(stdout);
  std::fflush(stderr);
  CallInEveryModule("VeskTest_WriteLineCounts");
  WriteStatusFile(status);
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace vesk::test
