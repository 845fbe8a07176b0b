#include "common/memory/thread_hold.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

namespace vesk {
namespace {

// Layouts of ntdll's SystemProcessInformation records (system-defined, per width).
#if defined(__x86_64__)
constexpr size_t kProcessHead = 256;
constexpr size_t kProcessIdAt = 0x50;
constexpr size_t kThreadRecord = 80;
constexpr size_t kThreadProcessAt = 40;
constexpr size_t kThreadIdAt = 48;
#else
constexpr size_t kProcessHead = 184;
constexpr size_t kProcessIdAt = 0x44;
constexpr size_t kThreadRecord = 64;
constexpr size_t kThreadProcessAt = 32;
constexpr size_t kThreadIdAt = 36;
#endif
constexpr ULONG kSystemProcessInformation = 5;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr size_t kFirstBuffer = 256 * 1024;
constexpr size_t kMaxBuffer = 4 * 1024 * 1024;
constexpr DWORD kThreadAccess = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION;

using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

uintptr_t ReadWord(const uint8_t* p) {
  uintptr_t value = 0;
  std::memcpy(&value, p, sizeof value);
  return value;
}

ULONG ReadU32(const uint8_t* p) {
  ULONG value = 0;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Walks the records checked field by field; false when they do not hold together.
bool ThreadsOfProcess(const uint8_t* buffer, size_t length, DWORD processId, std::vector<DWORD>& ids) {
  size_t at = 0;
  while (at + kProcessHead <= length) {
    const uint8_t* record = buffer + at;
    const ULONG next = ReadU32(record);
    const ULONG threads = ReadU32(record + 4);
    if (ReadWord(record + kProcessIdAt) == processId) {
      const size_t end = next == 0 ? length : at + next;
      if (end > length || threads == 0 || kProcessHead + threads * kThreadRecord > end - at) return false;
      for (ULONG i = 0; i < threads; ++i) {
        const uint8_t* thread = record + kProcessHead + i * kThreadRecord;
        const auto owner = static_cast<DWORD>(ReadWord(thread + kThreadProcessAt));
        const auto id = static_cast<DWORD>(ReadWord(thread + kThreadIdAt));
        if (owner == processId && id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
      return !ids.empty();
    }
    // Records are read with copies, so an unaligned offset (wine packs them) is fine.
    if (next == 0 || next < kProcessHead) return false;
    at += next;
  }
  return false;
}

}  // namespace

bool ListProcessThreads(std::vector<DWORD>& ids) {
  ids.clear();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  auto query =
      reinterpret_cast<NtQuerySystemInformationFn>(GetProcAddress(ntdll, "NtQuerySystemInformation"));
  if (query == nullptr) return false;
  std::vector<uint8_t> buffer;
  for (size_t size = kFirstBuffer; size <= kMaxBuffer; size *= 2) {
    buffer.assign(size, 0);
    ULONG returned = 0;
    const LONG status = query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(size), &returned);
    if (status == kInfoLengthMismatch) continue;
    if (status < 0 || returned < kProcessHead || returned > size) return false;
    return ThreadsOfProcess(buffer.data(), returned, GetCurrentProcessId(), ids);
  }
  return false;
}

bool ListProcessThreadsSnapshot(std::vector<DWORD>& ids) {
  ids.clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const DWORD self = GetCurrentProcessId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ids.push_back(entry.th32ThreadID);
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return !ids.empty();
}

ThreadHold::~ThreadHold() { Resume(); }

ThreadHold::Status ThreadHold::Open() {
  std::vector<DWORD>& ids = listed_;
  if (!ListProcessThreads(ids) && !ListProcessThreadsSnapshot(ids)) {
    error_ = GetLastError();
    return Status::ListFailed;
  }
  const DWORD self = GetCurrentThreadId();
  handles_.reserve(ids.size());
  suspendedFlags_.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == self) continue;
    HANDLE thread = OpenThread(kThreadAccess, FALSE, ids[i]);
    if (thread == nullptr) {
      if (GetLastError() == ERROR_INVALID_PARAMETER) continue;  // ended since the listing
      error_ = GetLastError();
      failedThread_ = i;
      return Status::OpenFailed;
    }
    handles_.push_back(thread);
    suspendedFlags_.push_back(0);
  }
  return Status::Ok;
}

ThreadHold::Status ThreadHold::Suspend() {
  for (size_t i = 0; i < handles_.size(); ++i) {
    if (SuspendThread(handles_[i]) == static_cast<DWORD>(-1)) {
      const DWORD error = GetLastError();
      DWORD code = 0;
      if (GetExitCodeThread(handles_[i], &code) && code != STILL_ACTIVE) continue;
      error_ = error;
      failedThread_ = i;
      return Status::SuspendFailed;
    }
    suspendedFlags_[i] = 1;
  }
  return Status::Ok;
}

ThreadHold::Status ThreadHold::CheckOutside(const CodeRange* ranges, size_t count) {
  for (size_t i = 0; i < handles_.size(); ++i) {
    if (!suspendedFlags_[i]) continue;
    alignas(16) CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(handles_[i], &context)) {
      error_ = GetLastError();
      failedThread_ = i;
      return Status::ContextFailed;
    }
#if defined(__x86_64__)
    const uintptr_t ip = context.Rip;
#else
    const uintptr_t ip = context.Eip;
#endif
    for (size_t r = 0; r < count; ++r) {
      if (ip >= ranges[r].begin && ip - ranges[r].begin < ranges[r].length) {
        failedThread_ = i;
        return Status::Inside;
      }
    }
  }
  return Status::Ok;
}

size_t ThreadHold::Suspended() const {
  return static_cast<size_t>(std::count(suspendedFlags_.begin(), suspendedFlags_.end(), uint8_t{1}));
}

size_t ThreadHold::Resume() {
  size_t failures = 0;
  for (size_t i = 0; i < handles_.size(); ++i) {
    if (suspendedFlags_[i] && ResumeThread(handles_[i]) == static_cast<DWORD>(-1)) ++failures;
    CloseHandle(handles_[i]);
  }
  handles_.clear();
  suspendedFlags_.clear();
  return failures;
}

}  // namespace vesk
