#include "common/memory/thread_hold.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

#include "common/memory/process_lock.h"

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

HANDLE(WINAPI* g_openThread)(DWORD, BOOL, DWORD) = OpenThread;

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

NtQuerySystemInformationFn SystemQuery() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<NtQuerySystemInformationFn>(GetProcAddress(ntdll, "NtQuerySystemInformation"));
}

// The process records into buffer; the length written, or 0 when the query failed
// (kInfoLengthMismatch in *status when the buffer was too small).
size_t QueryProcesses(NtQuerySystemInformationFn query, void* buffer, size_t size, LONG* status) {
  ULONG returned = 0;
  *status = query(kSystemProcessInformation, buffer, static_cast<ULONG>(size), &returned);
  if (*status < 0 || returned < kProcessHead || returned > size) return 0;
  return returned;
}

// A thread that has ended: its exit code is set.
bool Ended(HANDLE thread) {
  DWORD code = 0;
  return GetExitCodeThread(thread, &code) && code != STILL_ACTIVE;
}

bool Contains(const DWORD* ids, size_t count, DWORD id) { return std::find(ids, ids + count, id) != ids + count; }

// Walks the records checked field by field into ids (at most capacity, each once);
// false when they do not hold together or the process has more threads.
bool ThreadsOfProcess(const uint8_t* buffer, size_t length, DWORD processId, DWORD* ids, size_t capacity,
                      size_t* count) {
  *count = 0;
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
        if (owner != processId || id == 0 || Contains(ids, *count, id)) continue;
        if (*count == capacity) return false;
        ids[(*count)++] = id;
      }
      return *count != 0;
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
  NtQuerySystemInformationFn query = SystemQuery();
  if (query == nullptr) return false;
  std::vector<uint8_t> buffer;
  for (size_t size = kFirstBuffer; size <= kMaxBuffer; size *= 2) {
    buffer.assign(size, 0);
    LONG status = 0;
    const size_t length = QueryProcesses(query, buffer.data(), size, &status);
    if (status == kInfoLengthMismatch) continue;
    if (length == 0) return false;
    ids.resize(ThreadHold::kMaxThreads);
    size_t count = 0;
    const bool listed = ThreadsOfProcess(buffer.data(), length, GetCurrentProcessId(), ids.data(), ids.size(), &count);
    ids.resize(count);
    return listed;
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

void ThreadHold::Lock() {
  if (lock_ == nullptr) lock_ = TakeProcessLock(L"VeskThreadHold");
}

void ThreadHold::Unlock() {
  GiveProcessLock(lock_);
  lock_ = nullptr;
}

ThreadHold::~ThreadHold() {
  Resume();
  if (listing_ != nullptr) VirtualFree(listing_, 0, MEM_RELEASE);
}

bool ThreadHold::List(DWORD* ids, size_t* count) {
  *count = 0;
  if (query_ == nullptr || listing_ == nullptr) return false;
  LONG status = 0;
  const size_t length =
      QueryProcesses(reinterpret_cast<NtQuerySystemInformationFn>(query_), listing_, kMaxBuffer, &status);
  return length != 0 &&
         ThreadsOfProcess(static_cast<const uint8_t*>(listing_), length, GetCurrentProcessId(), ids, kMaxThreads, count);
}

bool ThreadHold::Holds(DWORD id) const { return Contains(ids_, count_, id); }

ThreadHold::Status ThreadHold::Add(DWORD id, size_t index, bool suspend) {
  HANDLE thread = g_openThread(kThreadAccess, FALSE, id);
  if (thread == nullptr) {
    if (GetLastError() == ERROR_INVALID_PARAMETER) return Status::Ok;  // ended since the listing
    error_ = GetLastError();
    failedThread_ = index;
    return Status::OpenFailed;
  }
  ids_[count_] = id;
  handles_[count_] = thread;
  suspended_[count_] = 0;
  ++count_;
  if (!suspend || SuspendThread(thread) != static_cast<DWORD>(-1)) {
    suspended_[count_ - 1] = suspend ? 1 : 0;
    return Status::Ok;
  }
  const DWORD error = GetLastError();
  if (Ended(thread)) return Status::Ok;
  error_ = error;
  failedThread_ = index;
  return Status::SuspendFailed;
}

ThreadHold::Status ThreadHold::Open() {
  // Committed pages, not the heap, and the query found before any thread is held (the
  // lookup takes the loader lock, which a held thread may own): the listings after the
  // suspension reuse both.
  listing_ = VirtualAlloc(nullptr, kMaxBuffer, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  query_ = reinterpret_cast<void*>(SystemQuery());
  Lock();
  DWORD ids[kMaxThreads];
  size_t count = 0;
  if (!List(ids, &count)) {
    error_ = GetLastError();
    return Status::ListFailed;
  }
  listed_.assign(ids, ids + count);
  const DWORD self = GetCurrentThreadId();
  for (size_t i = 0; i < count; ++i) {
    if (ids[i] == self) continue;
    const Status status = Add(ids[i], i, false);
    if (status != Status::Ok) return status;
  }
  opened_ = count_;
  return Status::Ok;
}

ThreadHold::Status ThreadHold::Suspend() {
  for (size_t i = 0; i < count_; ++i) {
    if (SuspendThread(handles_[i]) == static_cast<DWORD>(-1)) {
      const DWORD error = GetLastError();
      if (Ended(handles_[i])) continue;
      error_ = error;
      failedThread_ = i;
      return Status::SuspendFailed;
    }
    suspended_[i] = 1;
  }
  // A thread started between the first listing and its creator's suspension escaped
  // it: list again until a listing shows none that is not held. Such a thread is held
  // so that it cannot run while the code changes.
  const DWORD self = GetCurrentThreadId();
  for (bool newcomer = true; newcomer;) {
    newcomer = false;
    DWORD ids[kMaxThreads];
    size_t count = 0;
    if (!List(ids, &count)) {
      error_ = GetLastError();
      return Status::ListFailed;
    }
    for (size_t i = 0; i < count; ++i) {
      if (ids[i] == self || Holds(ids[i])) continue;
      if (count_ == kMaxThreads) return Status::ListFailed;
      const size_t before = count_;
      const Status status = Add(ids[i], count_, true);
      if (status != Status::Ok) return status;
      newcomer = newcomer || count_ != before;
    }
  }
  return Status::Ok;
}

ThreadHold::Status ThreadHold::CheckOutside(const CodeRange* ranges, size_t count) {
  // Only the threads of the first listing: a later one has just begun at the system's
  // thread start, and asking for the context of a thread whose creator was held in the
  // middle of creating it can wait for that creator (seen under wine) forever.
  for (size_t i = 0; i < opened_; ++i) {
    if (!suspended_[i]) continue;
    alignas(16) CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(handles_[i], &context)) {
      const DWORD error = GetLastError();
      // One that was ending when it was suspended has no context to give.
      if (Ended(handles_[i])) continue;
      error_ = error;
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

ThreadHold::Status ThreadHold::CheckListingUnchanged() {
  DWORD ids[kMaxThreads];
  size_t count = 0;
  if (!List(ids, &count)) {
    error_ = GetLastError();
    return Status::ListFailed;
  }
  if (count != listed_.size()) return Status::ListFailed;
  for (DWORD id : listed_) {
    if (!Contains(ids, count, id)) return Status::ListFailed;
  }
  return Status::Ok;
}

size_t ThreadHold::Suspended() const {
  return static_cast<size_t>(std::count(suspended_, suspended_ + count_, uint8_t{1}));
}

size_t ThreadHold::Resume() {
  size_t failures = 0;
  for (size_t i = 0; i < count_; ++i) {
    if (suspended_[i] && ResumeThread(handles_[i]) == static_cast<DWORD>(-1)) ++failures;
    CloseHandle(handles_[i]);
  }
  count_ = 0;
  opened_ = 0;
  Unlock();
  return failures;
}

#ifdef VESK_TEST_SEAMS
void SetThreadOpenForTests(HANDLE(WINAPI* open)(DWORD, BOOL, DWORD)) {
  g_openThread = open != nullptr ? open : OpenThread;
}
#endif

bool HoldMayRetry(ThreadHold::Status status) {
  switch (status) {
    case ThreadHold::Status::ListFailed:
    case ThreadHold::Status::OpenFailed:
    case ThreadHold::Status::SuspendFailed:
    case ThreadHold::Status::ContextFailed:
      return true;
    case ThreadHold::Status::Ok:
    case ThreadHold::Status::Inside:
      break;
  }
  return false;
}

}  // namespace vesk
