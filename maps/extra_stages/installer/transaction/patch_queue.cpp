/*
 * Holds the install's host writes. PatchQueue stores fixed-width records whose expected bytes are
 * captured when each change is queued, and Apply hands them all to vesk::ApplyChangesSuspended in
 * queue order. DirectWrites writes at once through WriteDirect and keeps the old bytes. Its
 * Restore undoes the writes newest first, but only where the written bytes are still in place.
 */
#include "maps/extra_stages/installer/transaction/patch_queue.h"

#include <windows.h>

#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"

namespace TarnMaps::ExtraStages {
namespace {

// Both Queue and DirectWrites::Write reject empty changes and changes wider than a record.
bool Holdable(std::span<const uint8_t> bytes) { return !bytes.empty() && bytes.size() <= kPatchQueueRecordWidth; }

// An aligned 4-byte word goes in as one store: a thread reading it meanwhile (a slot the
// host calls through) sees the old value or the new one, never a mix. Anything else is
// copied.
bool WriteDirect(uintptr_t target, const uint8_t* bytes, size_t n) {
  // Writes that are not an aligned 4-byte word go through the verified byte copy.
  if (n != sizeof(uint32_t) || target % sizeof(uint32_t) != 0) return vesk::WriteVerifiedBytes(target, bytes, n);
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  void* page = reinterpret_cast<void*>(target);
  DWORD old = 0;
  // The page is made writable only around the store. The result is false if its old protection
  // cannot be put back, even when the store succeeded.
  if (!VirtualProtect(page, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  uint32_t back = 0;
  // Reading the word back confirms that the store took.
  const bool stored = vesk::GuardedStoreU32(target, value) && vesk::GuardedReadU32(target, &back) && back == value;
  DWORD unused = 0;
  return VirtualProtect(page, n, old, &unused) != 0 && stored;
}

}  // namespace

void PatchQueue::Queue(uint32_t target, std::span<const uint8_t> replacement) {
  // The overflow flag stays set until Clear, and the dropped change leaves no record.
  if (count_ == kPatchQueueCapacity || !Holdable(replacement)) {
    overflow_ = true;
    return;
  }
  QueueRecord& record = records_[count_++];
  // The record is zeroed first, so the bytes past length in expected and replacement are zero.
  record = {};
  record.target = target;
  record.length = static_cast<uint32_t>(replacement.size());
  // An unreadable target leaves zeros, which the transaction then finds differing.
  vesk::GuardedRead(record.expected, vesk::HostPointer(target), replacement.size());
  std::memcpy(record.replacement, replacement.data(), replacement.size());
}

void PatchQueue::QueueU32(uint32_t target, uint32_t value) {
  uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  Queue(target, bytes);
}

void PatchQueue::QueueU8(uint32_t target, uint8_t value) { Queue(target, {&value, 1}); }

const QueueRecord* PatchQueue::Find(uint32_t target) const {
  // The search runs backwards, so when a target is queued more than once the latest record wins.
  for (size_t i = count_; i-- > 0;) {
    if (records_[i].target == target) return &records_[i];
  }
  return nullptr;
}

bool PatchQueue::ChangeReplacement(uint32_t target, std::span<const uint8_t> replacement) {
  const QueueRecord* found = Find(target);
  if (found == nullptr || found->length != replacement.size()) return false;
  // The found pointer is turned back into an index to reach the record for writing.
  QueueRecord& record = records_[static_cast<size_t>(found - records_.data())];
  std::memcpy(record.replacement, replacement.data(), replacement.size());
  return true;
}

void PatchQueue::Clear() {
  // The records themselves are not zeroed; resetting the count hides them from Records and Find.
  count_ = 0;
  overflow_ = false;
}

vesk::TransactionResult PatchQueue::Apply() const {
  std::vector<vesk::ByteChange> changes;
  changes.reserve(count_);
  for (const QueueRecord& record : Records()) {
    // The changes keep queue order, and each one points into this queue's records.
    changes.push_back({vesk::HostPointer(record.target), record.expected, record.replacement, record.length});
  }
  return vesk::ApplyChangesSuspended(changes);
}

bool DirectWrites::Write(uintptr_t target, std::span<const uint8_t> bytes) {
  if (!Holdable(bytes)) return false;
  Entry entry{target, {}};
  entry.bytes.length = static_cast<uint32_t>(bytes.size());
  std::memcpy(entry.bytes.replacement, bytes.data(), bytes.size());
  // The old bytes are read before anything is written; an unreadable target writes nothing and
  // journals nothing.
  if (!vesk::GuardedRead(entry.bytes.expected, target, bytes.size())) return false;
  if (WriteDirect(target, bytes.data(), bytes.size())) {
    writes_.push_back(entry);
    return true;
  }
  // A write that failed may have landed in part: the old bytes go back at once.
  WriteDirect(target, entry.bytes.expected, bytes.size());
  return false;
}

void DirectWrites::Restore() {
  for (auto entry = writes_.rbegin(); entry != writes_.rend(); ++entry) {
    const QueueRecord& bytes = entry->bytes;
    // A target whose bytes changed after the write is left as it is, and the journal is cleared
    // regardless.
    if (!vesk::BytesAt(entry->target, bytes.replacement, bytes.length)) continue;
    WriteDirect(entry->target, bytes.expected, bytes.length);
  }
  writes_.clear();
}

}  // namespace TarnMaps::ExtraStages
