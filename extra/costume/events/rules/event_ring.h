// The costume events that a rollback may take back: while rollback tracking is on, each
// costume change carried by an event is recorded with the recorded-input frame it
// happened in. A re-simulation that meets the same event again finds it and does not
// change the costume twice; an event whose frame was taken back and never seen again is
// undone. 64 records, the oldest overwritten, under one exclusive lock that callers
// wait on (it is held only for a walk over the records).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "extra/costume/events/event_seams.h"

namespace vesk::extra {

enum class EventKind : uint32_t {
  kD1Toggle = 1,      // a 0xD1 toggle, live or at the end of its script
  kCliffToggle = 2,   // a cliffhanger 0xD1 toggle
  kPowerBlowToggle = 3,
  kBreak = 4,
};

struct CostumeEvent {
  uint32_t kind;
  uint32_t side;
  uint32_t script;   // 0 for breaks
  uint32_t command;  // the D1CommandTable row (0 for kinds 2 to 4)
  uint32_t frame;    // recorded-input frame
  uint32_t sequence;
  uint32_t actor;
  uint8_t live;
  uint8_t applied;
  uint8_t awaiting;  // its frame was taken back and it was not seen again yet
  uint8_t seen;      // seen again on the rendering thread
  uint8_t revertByToggle;
};
static_assert(offsetof(CostumeEvent, actor) == 24);
static_assert(offsetof(CostumeEvent, revertByToggle) == 32);
static_assert(sizeof(CostumeEvent) == 36);

// The bytes a reset clears: everything up to and including revertByToggle.
inline constexpr size_t kEventClearedBytes = 33;

class CostumeEventRing {
 public:
  static constexpr uint32_t kRecords = 64;

  // At write index (then index + 1, wrapping), with the next sequence number; its slot.
  EventSlot Append(CostumeEvent event);
  // Every live break of side whose frame lies within one of frame: awaiting cleared.
  // True when there was one (the break of that frame was applied already).
  bool ConfirmBreakNear(uint32_t side, uint32_t frame);
  // Every live break of actor: awaiting cleared, seen set.
  void MarkBreaksSeen(uint32_t actor);
  // A relaunch of the script: every live awaiting event of another kind than a break,
  // of this side, script and exactly this frame, gets awaiting cleared.
  void ConfirmRelaunch(uint32_t side, uint32_t script, uint32_t frame);
  // The slot still holds that event, live.
  bool IsLive(EventSlot slot);
  // applied set when the slot still holds that event, live.
  void MarkApplied(EventSlot slot);
  // The first kEventClearedBytes of every record cleared, write index 0.
  void Reset();

  // A rollback back to frame: every live event after it that was not seen again on the
  // rendering thread awaits re-confirmation. Their number.
  uint32_t MarkAwaitingAfter(uint32_t frame);
  // A live record with the same kind, side, script, command, frame and actor is a
  // re-simulation of it: it is confirmed again (awaiting cleared) and nothing is
  // written (false). Otherwise event is appended as Append does, its slot in out.
  bool AppendUnlessLive(CostumeEvent event, EventSlot* out);

  // Events whose frame was taken back, were never seen again and lie more than one
  // frame behind current: each loses live and awaiting and is counted as cancelled;
  // those that were applied are copied to out (up to kRecords, their number returned),
  // the others go to notApplied under the lock.
  size_t Expire(uint32_t current, CostumeEvent (&out)[kRecords], void (*notApplied)(const CostumeEvent&));
  // An undo that failed: live and awaiting back, when the record still holds that sequence.
  void Retry(const CostumeEvent& event);

  uint32_t Cancelled() const { return cancelled_; }
  // Up to kRecords records, for the tests.
  CostumeEvent At(uint32_t index);

 private:
  class Lock;
  static bool Holds(const CostumeEvent& record, EventSlot slot);
  CostumeEvent* Find(EventSlot slot);
  // The lock held.
  EventSlot WriteNext(CostumeEvent event);

  SRWLOCK lock_ = SRWLOCK_INIT;
  CostumeEvent records_[kRecords] = {};
  uint32_t write_ = 0;
  uint32_t sequence_ = 1;
  uint32_t cancelled_ = 0;
};

// The one ring of the process.
CostumeEventRing& CostumeEvents();
// The ring cleared (the costume runtime's ResetCostumeEventRing).
void ResetCostumeEventRing();

}  // namespace vesk::extra
