/*
 * Keeps the process's single log ring. Host threads push lines without waiting, and the worker
 * takes them out one at a time under the lock and hands each to a sink. write_ and read_ are slot
 * indices that wrap through Next; TryPush advances only write_ and Take only read_, both under
 * lock_.
 */
#include "extra/costume/glue/costume_log_ring.h"

#include <cstdio>
#include <cstring>

namespace vesk::extra {
namespace {

// Wraps at kSlots, so 127 leads to 0 and both indices stay in 0..127.
uint32_t Next(uint32_t index) { return (index + 1) % CostumeLogRing::kSlots; }

// Written from host threads from their first frame on: no guard of a local static.
constinit CostumeLogRing g_ring;

}  // namespace

bool CostumeLogRing::TryPush(const char* text) {
  if (!TryAcquireSRWLockExclusive(&lock_)) return false;
  const bool room = Next(write_) != read_;
  if (room) {
    // snprintf cuts a longer line to kSlotSize - 1 characters and always ends it with a zero; a
    // null text is stored as an empty line.
    std::snprintf(slots_[write_], kSlotSize, "%s", text != nullptr ? text : "");
    write_ = Next(write_);
  }
  ReleaseSRWLockExclusive(&lock_);
  return room;
}

bool CostumeLogRing::Take(char (&line)[kSlotSize]) {
  AcquireSRWLockExclusive(&lock_);
  const bool any = read_ != write_;
  if (any) {
    std::memcpy(line, slots_[read_], kSlotSize);
    read_ = Next(read_);
  }
  ReleaseSRWLockExclusive(&lock_);
  return any;
}

uint32_t CostumeLogRing::Drain(void (*sink)(const char* line)) {
  uint32_t handed = 0;
  char line[kSlotSize];
  // The kSlots cap bounds a single call even while pushers keep refilling the ring.
  while (handed < kSlots && Take(line)) {
    sink(line);
    ++handed;
  }
  return handed;
}

CostumeLogRing& CostumeLog() { return g_ring; }

}  // namespace vesk::extra
