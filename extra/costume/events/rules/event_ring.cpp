/*
 * Keeps costume events in a fixed ring guarded by one SRW lock, so that events recorded on a
 * predicted frame can be confirmed, marked applied, and cancelled for undo when a rollback does
 * not confirm them again. Writers get an EventSlot of index and sequence. A slot is honoured only
 * while its record is live and still carries that sequence, so an overwritten record never passes
 * for the old one. Public methods take the lock; WriteNext and Find expect it held.
 */
#include "extra/costume/events/rules/event_ring.h"

#include <cstring>

namespace vesk::extra {
namespace {

// Wrapping indices by this mask needs kRecords to be a power of two.
constexpr uint32_t kRingMask = CostumeEventRing::kRecords - 1;

CostumeEventRing g_ring;

bool LiveBreak(const CostumeEvent& e) { return e.live != 0 && e.kind == static_cast<uint32_t>(EventKind::kBreak); }

}  // namespace

class CostumeEventRing::Lock {
 public:
  explicit Lock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~Lock() { ReleaseSRWLockExclusive(&lock_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  SRWLOCK& lock_;
};

EventSlot CostumeEventRing::WriteNext(CostumeEvent event) {
  // sequence_ is not cleared by Reset, so records written later never carry the sequence of an
  // earlier slot.
  event.sequence = sequence_++;
  const uint32_t index = write_;
  records_[index] = event;
  write_ = (write_ + 1) & kRingMask;
  return {static_cast<int32_t>(index), event.sequence};
}

EventSlot CostumeEventRing::Append(CostumeEvent event) {
  const Lock lock(lock_);
  return WriteNext(event);
}

// Frame 10 confirms the side's live breaks at frames 9 to 11; frame 0 accepts 0 and 1.
bool CostumeEventRing::ConfirmBreakNear(uint32_t side, uint32_t frame) {
  const Lock lock(lock_);
  bool found = false;
  for (CostumeEvent& e : records_) {
    // frame - 1 <= e.frame <= frame + 1, without wrapping at either end.
    if (!LiveBreak(e) || e.side != side || e.frame + 1 < frame || e.frame > frame + 1) continue;
    e.awaiting = 0;
    found = true;
  }
  return found;
}

void CostumeEventRing::MarkBreaksSeen(uint32_t actor) {
  const Lock lock(lock_);
  for (CostumeEvent& e : records_) {
    if (!LiveBreak(e) || e.actor != actor) continue;
    e.awaiting = 0;
    e.seen = 1;
  }
}

void CostumeEventRing::ConfirmRelaunch(uint32_t side, uint32_t script, uint32_t frame) {
  const Lock lock(lock_);
  for (CostumeEvent& e : records_) {
    if (e.live == 0 || e.awaiting == 0 || e.kind == static_cast<uint32_t>(EventKind::kBreak)) continue;
    if (e.side == side && e.script == script && e.frame == frame) e.awaiting = 0;
  }
}

bool CostumeEventRing::Holds(const CostumeEvent& record, EventSlot slot) {
  return record.sequence == slot.sequence && record.live != 0;
}

CostumeEvent* CostumeEventRing::Find(EventSlot slot) {
  if (slot.index < 0 || static_cast<uint32_t>(slot.index) >= kRecords) return nullptr;
  CostumeEvent& record = records_[slot.index];
  return Holds(record, slot) ? &record : nullptr;
}

bool CostumeEventRing::IsLive(EventSlot slot) {
  const Lock lock(lock_);
  return Find(slot) != nullptr;
}

void CostumeEventRing::MarkApplied(EventSlot slot) {
  const Lock lock(lock_);
  if (CostumeEvent* record = Find(slot)) record->applied = 1;
}

void CostumeEventRing::Reset() {
  const Lock lock(lock_);
  for (CostumeEvent& e : records_) std::memset(&e, 0, kEventClearedBytes);
  write_ = 0;
}

uint32_t CostumeEventRing::MarkAwaitingAfter(uint32_t frame) {
  const Lock lock(lock_);
  uint32_t marked = 0;
  for (CostumeEvent& e : records_) {
    if (e.live == 0 || e.frame <= frame || e.seen != 0) continue;
    e.awaiting = 1;
    ++marked;
  }
  return marked;
}

// An equal live event (same kind, side, script, command, frame and actor) counts as confirmed
// again. Its awaiting flag is cleared, nothing is written and out stays untouched.
bool CostumeEventRing::AppendUnlessLive(CostumeEvent event, EventSlot* out) {
  const Lock lock(lock_);
  for (CostumeEvent& e : records_) {
    if (e.live == 0 || e.kind != event.kind || e.side != event.side || e.script != event.script ||
        e.command != event.command || e.frame != event.frame || e.actor != event.actor)
      continue;
    e.awaiting = 0;
    return false;
  }
  *out = WriteNext(event);
  return true;
}

size_t CostumeEventRing::Expire(uint32_t current, CostumeEvent (&out)[kRecords],
                                void (*notApplied)(const CostumeEvent&)) {
  const Lock lock(lock_);
  size_t count = 0;
  for (CostumeEvent& e : records_) {
    // Only events still awaiting at least two frames back are cancelled: with current 100, frame
    // 98 goes and frame 99 stays. Applied ones are copied out for undo; the others only reach the
    // callback, which runs under the lock.
    if (e.live == 0 || e.awaiting == 0 || e.frame + 1 >= current) continue;
    e.live = 0;
    e.awaiting = 0;
    ++cancelled_;
    if (e.applied != 0) {
      out[count++] = e;
    } else {
      notApplied(e);
    }
  }
  return count;
}

// Matching by sequence revives the record wherever it sits, so the next Expire hands it back for
// another undo attempt.
void CostumeEventRing::Retry(const CostumeEvent& event) {
  const Lock lock(lock_);
  for (CostumeEvent& e : records_) {
    if (e.sequence != event.sequence) continue;
    e.live = 1;
    e.awaiting = 1;
  }
}

CostumeEvent CostumeEventRing::At(uint32_t index) {
  const Lock lock(lock_);
  return records_[index & kRingMask];
}

CostumeEventRing& CostumeEvents() { return g_ring; }

void ResetCostumeEventRing() { g_ring.Reset(); }

}  // namespace vesk::extra
