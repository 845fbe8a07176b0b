#include "extra/costume/events/event_seams.h"

namespace vesk::extra {
namespace {

bool No() { return false; }
void Nothing() {}
bool NotDuplicate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, EventSlot* out) {
  *out = kNoEventSlot;
  return true;
}
uint32_t Zero() { return 0; }
void NoSound(const ActorSnapshot*, uint32_t) {}
void NoBurst(const ActorSnapshot*, uint32_t, uint32_t) {}
void NoContact(uint32_t) {}
void NoRule(uint64_t) {}
bool NotApplied(const ActorSnapshot*, uint32_t, uint32_t) { return false; }
bool NotSatisfied(const ActorSnapshot*, uint32_t, uint32_t, const char*) { return false; }
uint64_t NoWindow(uint32_t) { return 0; }

constexpr CostumeEventSeams kDefaultSeams = {
    .admitOnlineTrial = No,
    .trackRollbackTimeline = Nothing,
    .recordCostumeEvent = NotDuplicate,
    .onlineDeadlineClock = Zero,
    .onlineTracking = No,
    .timelineFrame = Zero,
    .resetOnlineTrialClock = Nothing,
    .playTransitionSound = NoSound,
    .emitTransitionBurst = NoBurst,
    .plContactRule = NoContact,
    .clearPlRecords = Nothing,
    .powerBlowRule = NoRule,
    .koRule = NoRule,
    .cliffRule = NoRule,
    .vfKeyRule = NoRule,
    .vfGuardRule = NoRule,
    .cliffAlreadyApplied = NotApplied,
    .plStartSatisfied = NotSatisfied,
    .powerBlowIgnoreTime = NoWindow,
    .powerBlowScriptWindow = NoWindow,
    .clearCliffState = Nothing,
    .resetRuleWindows = Nothing,
};

}  // namespace

CostumeEventSeams CostumeEventSeamTable = kDefaultSeams;

CostumeEventSeams DefaultCostumeEventSeams() { return kDefaultSeams; }

}  // namespace vesk::extra
