/*
 * Supplies the default seam table. The online-trial entries point at the functions of
 * online_trial.h, and every other entry is a function that does nothing or answers false or 0. The
 * shared table starts as a copy of these defaults, and DefaultCostumeEventSeams hands out the same
 * values so a caller can assign them back after replacing entries.
 */
#include "extra/costume/events/event_seams.h"

#include "extra/costume/events/online/online_trial.h"

namespace vesk::extra {
namespace {

// Each of these ignores its arguments; the predicates answer false and the windows 0, which the
// header reads as none.
void Nothing() {}
void NoSound(const ActorSnapshot*, uint32_t) {}
void NoBurst(const ActorSnapshot*, uint32_t, uint32_t) {}
void NoContact(uint32_t) {}
void NoRecords(uint32_t) {}
void NoRule(uint64_t) {}
bool NotApplied(const ActorSnapshot*, uint32_t, uint32_t) { return false; }
bool NotSatisfied(const ActorSnapshot*, uint32_t, uint32_t, const char*) { return false; }
uint64_t NoWindow(uint32_t) { return 0; }

constexpr CostumeEventSeams kDefaultSeams = {
    .admitOnlineTrial = AdmitOnlineTrial,
    .trackRollbackTimeline = TrackRollbackTimeline,
    .recordCostumeEvent = RecordCostumeEvent,
    .onlineDeadlineClock = OnlineDeadlineClock,
    .onlineTracking = OnlineTracking,
    .timelineFrame = TimelineFrame,
    .resetOnlineTrialClock = ResetOnlineTrialClock,
    .playTransitionSound = NoSound,
    .emitTransitionBurst = NoBurst,
    .plContactRule = NoContact,
    .clearPlRecords = Nothing,
    .clearPlStartRecords = NoRecords,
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

// Every costume event calls through this copy, so an entry written here takes effect on the next
// call.
CostumeEventSeams CostumeEventSeamTable = kDefaultSeams;

// Returns a fresh copy by value, leaving the constexpr defaults unchanged.
CostumeEventSeams DefaultCostumeEventSeams() { return kDefaultSeams; }

}  // namespace vesk::extra
