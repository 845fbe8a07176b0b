// Holding every other thread of the process still while host code is changed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

// Ids of the threads of this process, from ntdll's NtQuerySystemInformation
// (SystemProcessInformation). False when the list cannot be had.
bool ListProcessThreads(std::vector<DWORD>& ids);

// The same list from a Toolhelp thread snapshot.
bool ListProcessThreadsSnapshot(std::vector<DWORD>& ids);

struct CodeRange {
  uintptr_t begin = 0;
  size_t length = 0;
};

// Suspends every other thread of the process and resumes them when it ends. Open()
// lists and opens them (this allocates); Suspend() only calls the system, so no heap
// or loader lock held by a suspended thread can block it.
class ThreadHold {
 public:
  enum class Status : uint8_t { Ok, ListFailed, OpenFailed, SuspendFailed, ContextFailed, Inside };

  ThreadHold() = default;
  ~ThreadHold();
  ThreadHold(const ThreadHold&) = delete;
  ThreadHold& operator=(const ThreadHold&) = delete;

  // Opens every other thread with suspend, get-context and query rights. A thread that
  // ended meanwhile (ERROR_INVALID_PARAMETER) is skipped.
  Status Open();
  // Suspends every opened thread; a thread that exited meanwhile is skipped.
  Status Suspend();
  // Ok when no suspended thread's instruction pointer lies in one of the ranges.
  Status CheckOutside(const CodeRange* ranges, size_t count);
  // Resumes every suspended thread; returns the number of failed resumptions.
  size_t Resume();

  // Every thread id of the listing Open() made, the calling thread's included.
  const std::vector<DWORD>& Listed() const { return listed_; }
  // Threads suspended and not resumed yet.
  size_t Suspended() const;
  DWORD Error() const { return error_; }
  size_t FailedThread() const { return failedThread_; }

 private:
  std::vector<DWORD> listed_;
  std::vector<HANDLE> handles_;
  std::vector<uint8_t> suspendedFlags_;
  DWORD error_ = 0;
  size_t failedThread_ = 0;
};

}  // namespace vesk
