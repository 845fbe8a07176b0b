// The extra-stage install's host changes: the PatchQueue that collects every queued
// change and writes them in one thread-suspending transaction, and the journal of the
// few diagnostic writes that cannot wait for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/code/code_patch.h"
#include "maps/frame/patch_record.h"

namespace TarnMaps::ExtraStages {

using QueueRecord = PatchRecord<kPatchQueueRecordWidth>;

inline constexpr size_t kPatchQueueCapacity = 512;

// Every change of host memory the install makes, in queue order. A change keeps, as
// its expected bytes, what the target held when it was queued (after the step's own
// check of the bytes it expects there).
class PatchQueue {
 public:
  // Queues replacement over the bytes at target. When 512 records are queued already,
  // or the change is longer than a record can hold, the overflow flag is set and the
  // change is dropped: the install then writes nothing.
  void Queue(uint32_t target, std::span<const uint8_t> replacement);
  void QueueU32(uint32_t target, uint32_t value);
  void QueueU8(uint32_t target, uint8_t value);

  // The queued record of target (the latest when several), null when none is queued.
  const QueueRecord* Find(uint32_t target) const;
  // Gives the queued record of target a new replacement of the same length, keeping its
  // expected bytes: false, with nothing changed, when none is queued or the length
  // differs.
  bool ChangeReplacement(uint32_t target, std::span<const uint8_t> replacement);

  size_t Count() const { return count_; }
  bool Overflow() const { return overflow_; }
  std::span<const QueueRecord> Records() const { return {records_.data(), count_}; }
  void Clear();

  // Writes every record, all or nothing, while every other thread of the process is
  // suspended: nothing is written while a thread stands in a changed range or a target
  // no longer holds its expected bytes; a failed write restores what was written,
  // newest first.
  vesk::TransactionResult Apply() const;

 private:
  std::array<QueueRecord, kPatchQueueCapacity> records_{};
  size_t count_ = 0;
  bool overflow_ = false;
};

// The diagnostic slot traces are written at once, not queued; the journal keeps what
// each write replaced so that an install that ends refused can put it back.
class DirectWrites {
 public:
  // Writes the bytes (at most a record's width; an aligned 4-byte word as one store) and
  // journals the old ones; false, with nothing written, when the target cannot be read
  // or written.
  bool Write(uintptr_t target, std::span<const uint8_t> bytes);
  // Newest first, every journalled target that still holds what was written gets its
  // old bytes back; the journal is emptied.
  void Restore();
  size_t Count() const { return writes_.size(); }

 private:
  struct Entry {
    uintptr_t target;
    QueueRecord bytes;
  };
  std::vector<Entry> writes_;
};

}  // namespace TarnMaps::ExtraStages
