#include "extra/frame/journal.h"

namespace vesk::extra {

Journal::Journal() { InitializeCriticalSection(&lock_); }

Journal::~Journal() {
  if (file_ != nullptr) std::fclose(file_);
  DeleteCriticalSection(&lock_);
}

bool Journal::Open(const char* path, DWORD startTick) {
  startTick_ = startTick;
  file_ = std::fopen(path, "w");
  return file_ != nullptr;
}

void Journal::Write(const char* tag, const char* text) {
  // Unguarded on purpose: the budget only grows, so a race costs at most a few lines.
  if (file_ == nullptr || BytesWritten() > kJournalBudget) return;
  EnterCriticalSection(&lock_);
  if (file_ != nullptr) {
    const unsigned long t = GetTickCount() - startTick_;
    const int written = std::fprintf(file_, "t=%lu %s %s\n", t, tag, text);
    if (written > 0) bytes_.fetch_add(written, std::memory_order_relaxed);
    std::fflush(file_);
  }
  LeaveCriticalSection(&lock_);
}

}  // namespace vesk::extra
