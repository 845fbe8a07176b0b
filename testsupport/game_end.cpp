#include "testsupport/game_end.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/wait_bound.h"

namespace vesk::test {
namespace {

constexpr DWORD kMostModules = 512;
constexpr wchar_t kStatusFileVariable[] = L"VESK_EXIT_STATUS_FILE";
// Wine's Direct3D: each device draws on a render thread of its own started in this module.
constexpr wchar_t kRenderModule[] = L"wined3d.dll";
constexpr ULONG kThreadStartAddressClass = 9;  // ThreadQuerySetWin32StartAddress
constexpr int kDeviceOutlivedStatus = 3;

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

// Where a thread began, or null when it cannot be asked.
void* ThreadStart(HANDLE thread) {
  using QueryFn = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  static const auto query =
      reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"));
  void* start = nullptr;
  if (query == nullptr || query(thread, kThreadStartAddressClass, &start, sizeof start, nullptr) != 0) return nullptr;
  return start;
}

// The render threads of this process's Direct3D devices, each open for waiting.
std::vector<HANDLE> RenderThreads() {
  std::vector<HANDLE> threads;
  MODULEINFO module = {};
  const HMODULE render = GetModuleHandleW(kRenderModule);
  if (render == nullptr || !GetModuleInformation(GetCurrentProcess(), render, &module, sizeof module)) return threads;
  const auto* first = static_cast<const char*>(module.lpBaseOfDll);
  const char* const end = first + module.SizeOfImage;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
    HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    const auto* start = static_cast<const char*>(ThreadStart(thread));
    if (start >= first && start < end)
      threads.push_back(thread);
    else
      CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return threads;
}

// True when a Direct3D device outlives the tests. A released device's render thread ends
// on its own, soon after the release returned; a living device's never does. The exit
// would cut a living one off with its GL context current, and the GL dispatch's own exit
// then fails its count of current threads or finds its heap broken, now and then only: so
// the device left alive is the fault reported, every time.
bool ADeviceOutlivesTheTests() { return AThreadOutlives(RenderThreads(), kGenerousWaitMs); }

}  // namespace

bool AThreadOutlives(const std::vector<HANDLE>& threads, DWORD waitMs) {
  bool outlives = false;
  for (HANDLE thread : threads) {
    outlives = outlives || WaitForSingleObject(thread, waitMs) != WAIT_OBJECT_0;
    CloseHandle(thread);
  }
  return outlives;
}

void EndAsTheGameEnds(int status) {
  CallInEveryModule("VeskTest_WaitDirect3DCreations");
  if (ADeviceOutlivesTheTests()) {
    std::fprintf(stderr, "A Direct3D device is still alive at the end: release it first (the exit cuts its render "
                         "thread off)\n");
    if (status == 0) status = kDeviceOutlivedStatus;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  CallInEveryModule("VeskTest_WriteLineCounts");
  WriteStatusFile(status);
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace vesk::test
