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
// allocates what the hold needs, lists the threads and opens them; from Suspend() on
// nothing allocates or takes a lock that a suspended thread could hold: the listings
// go into the buffer Open() allocated, the handles into fixed tables.
// One hold at a time per process, whichever plug-in opens it: two holders started
// together would each suspend the other and leave every thread of the game suspended.
// Open() takes the process's hold lock (a mutex named after the process id, shared by
// every plug-in); Resume() gives it back.
class ThreadHold {
 public:
  enum class Status : uint8_t { Ok, ListFailed, OpenFailed, SuspendFailed, ContextFailed, Inside };
  static constexpr size_t kMaxThreads = 512;

  ThreadHold() = default;
  ~ThreadHold();
  ThreadHold(const ThreadHold&) = delete;
  ThreadHold& operator=(const ThreadHold&) = delete;

  // Opens every other thread with suspend, get-context and query rights. A thread that
  // ended meanwhile (ERROR_INVALID_PARAMETER) is skipped.
  Status Open();
  // Suspends every opened thread (one that exited meanwhile is skipped), then lists the
  // threads again and holds the ones started since, until a listing finds none.
  Status Suspend();
  // Ok when no suspended thread of the first listing has its instruction pointer in
  // one of the ranges; a thread that ended meanwhile runs nowhere and is passed over.
  Status CheckOutside(const CodeRange* ranges, size_t count);
  // Lists the threads once more (no allocation): Ok when the listing has as many threads
  // as the first one and holds every one of them; ListFailed when it fails or a thread
  // started or ended since the first listing.
  Status CheckListingUnchanged();
  // Resumes every suspended thread and gives the hold lock back; returns the number of
  // failed resumptions.
  size_t Resume();

  // Every thread id of the listing Open() made, the calling thread's included.
  const std::vector<DWORD>& Listed() const { return listed_; }
  // The thread is one this hold opened (and, after Suspend(), holds).
  bool Holds(DWORD id) const;
  // Threads suspended and not resumed yet.
  size_t Suspended() const;
  DWORD Error() const { return error_; }
  size_t FailedThread() const { return failedThread_; }

 private:
  // This process's thread ids into ids (at most kMaxThreads); no allocation.
  bool List(DWORD* ids, size_t* count);
  // Opens one more thread; Ok also when it ended meanwhile (nothing added).
  Status Add(DWORD id, size_t index, bool suspend);

  // Waits for the process's hold lock; without the lock object the hold goes on alone.
  void Lock();
  void Unlock();

  HANDLE lock_ = nullptr;
  void* listing_ = nullptr;
  void* query_ = nullptr;  // ntdll's NtQuerySystemInformation
  std::vector<DWORD> listed_;
  DWORD ids_[kMaxThreads] = {};
  HANDLE handles_[kMaxThreads] = {};
  uint8_t suspended_[kMaxThreads] = {};
  size_t count_ = 0;
  size_t opened_ = 0;  // the threads of the first listing, the first opened_ entries
  DWORD error_ = 0;
  size_t failedThread_ = 0;
};

// A hold that met a thread starting or ending (one it could not list, open, suspend or
// read) can be taken again once the threads settle; one that found a thread inside a
// changed range, or that held, cannot.
bool HoldMayRetry(ThreadHold::Status status);

#ifdef VESK_TEST_SEAMS
// The open of each thread the hold takes (null: OpenThread), so that a test can tell it
// a thread ended or refuses to be opened.
void SetThreadOpenForTests(HANDLE(WINAPI* open)(DWORD access, BOOL inherit, DWORD id));
#endif

}  // namespace vesk
