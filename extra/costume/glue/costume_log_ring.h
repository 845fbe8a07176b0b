// The costume log ring: the costume runtime logs from the host's render, game and script
// threads, which must never wait, so their lines go into a fixed ring under a lock that
// they only try to take; the costume worker drains it into the costume journal. The
// ring's lock is always the innermost of the costume locks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vesk::extra {

class CostumeLogRing {
 public:
  static constexpr uint32_t kSlots = 128;
  static constexpr size_t kSlotSize = 256;  // one line with its terminating zero

  // Never waits: the line is dropped (false) when the lock is busy or the ring is full.
  // At most kSlotSize - 1 characters are kept. No heap allocation.
  bool TryPush(const char* text);
  // Up to kSlots times: the oldest line is copied out under the lock (waiting for it),
  // then handed to sink outside the lock; stops as soon as the ring is empty. The
  // number of lines handed on.
  uint32_t Drain(void (*sink)(const char* line));

 private:
  bool Take(char (&line)[kSlotSize]);

  SRWLOCK lock_ = SRWLOCK_INIT;
  // Empty when both are equal, full when write + 1 == read: one slot always stays free,
  // so the ring holds kSlots - 1 lines.
  uint32_t write_ = 0;
  uint32_t read_ = 0;
  char slots_[kSlots][kSlotSize] = {};
};

// The one ring of the process.
CostumeLogRing& CostumeLog();

}  // namespace vesk::extra
