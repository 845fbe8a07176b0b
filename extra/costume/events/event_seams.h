// The calls the costume events make into the costume parts built beside and after them:
// the online trial and rollback tracking (online/online_trial.h), the transition sound,
// burst and PL contact rule, and the Power Blow, KO, cliffhanger and VF rules. Until a
// part exists its entries answer as if nothing were there: nothing is satisfied or
// already applied, no window is open, and every rule does nothing. A part that lands
// puts its own functions in the table; tests put theirs.
#pragma once

#include <cstdint>

#include "extra/costume/events/event_host.h"

namespace vesk::extra {

// Where a recorded CostumeEvent lies in the event ring: its index (-1 none) and sequence.
struct EventSlot {
  int32_t index;
  uint32_t sequence;
};
inline constexpr EventSlot kNoEventSlot = {-1, 0};

struct CostumeEventSeams {
  // Online trial and rollback tracking.
  bool (*admitOnlineTrial)();
  void (*trackRollbackTimeline)();
  // False: a duplicate of a live event (out then names it or is kNoEventSlot).
  bool (*recordCostumeEvent)(uint32_t kind, uint32_t side, uint32_t script, uint32_t command, uint32_t frame,
                             uint32_t actor, EventSlot* out);
  uint32_t (*onlineDeadlineClock)();  // milliseconds
  bool (*onlineTracking)();           // the online rollback tracking flag
  uint32_t (*timelineFrame)();        // the host frame counter last seen by trackRollbackTimeline
  void (*resetOnlineTrialClock)();    // the trial's frame clock and timing state to their start
  // Transition sound, burst and the PL contact rule.
  void (*playTransitionSound)(const ActorSnapshot* snapshot, uint32_t on);
  void (*emitTransitionBurst)(const ActorSnapshot* snapshot, uint32_t on, uint32_t toggle);
  void (*plContactRule)(uint32_t author);  // 0: the per-tick run
  void (*clearPlRecords)();                // the PL contact and PL start records
  void (*clearPlStartRecords)(uint32_t side);  // the side's PL start records
  // Power Blow, KO, cliffhanger and VF rules, each run once a tick.
  void (*powerBlowRule)(uint64_t now);
  void (*koRule)(uint64_t now);
  void (*cliffRule)(uint64_t now);
  void (*vfKeyRule)(uint64_t now);
  void (*vfGuardRule)(uint64_t now);
  bool (*cliffAlreadyApplied)(const ActorSnapshot* snapshot, uint32_t script, uint32_t launchCount);
  bool (*plStartSatisfied)(const ActorSnapshot* snapshot, uint32_t script, uint32_t launchCount, const char* model);
  uint64_t (*powerBlowIgnoreTime)(uint32_t side);    // 0: none
  uint64_t (*powerBlowScriptWindow)(uint32_t side);  // 0: none
  void (*clearCliffState)();                         // cliffhanger state and history of both sides
  void (*resetRuleWindows)();                        // Power Blow and KO windows and the cliffhanger state
};

extern CostumeEventSeams CostumeEventSeamTable;
CostumeEventSeams DefaultCostumeEventSeams();

}  // namespace vesk::extra
