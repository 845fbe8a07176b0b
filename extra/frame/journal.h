// VeskExtra.log: one line per call, "t=%lu %s %s", under one lock, up to a byte budget.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace vesk::extra {

// Past this many counted characters the log stays silent; the line that crosses it is
// still written whole.
inline constexpr int32_t kJournalBudget = 0x40000;

class Journal {
 public:
  Journal();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Opens (truncates) the file in text mode; a failed open leaves the log off.
  bool Open(const char* path, DWORD startTick);
  // Appends "t=<ms since start> <tag> <text>"; callable from any thread.
  void Write(const char* tag, const char* text);

  int32_t BytesWritten() const { return bytes_.load(std::memory_order_relaxed); }

 private:
  CRITICAL_SECTION lock_;
  FILE* file_ = nullptr;
  DWORD startTick_ = 0;
  std::atomic<int32_t> bytes_{0};
};

}  // namespace vesk::extra
