/*
 * Runs the cliffhanger form change per side on each tick. While a fighter with one of the toggle
 * models is in the cliff action, CliffSide follows an episode in the side's CliffState. The
 * episode arms once the script frame reaches the character's CliffD1Row, recording an event for
 * rollback when the cliff script is running, and it toggles the form once kCliffApplyClock of
 * script clock has passed since arming. If the action ends while the episode is armed, FollowUp
 * keeps summing clock until the toggle lands or the fighter, reset count, time or model changes. A
 * two-entry CliffHistory per side lets CliffAlreadyApplied tell whether a script launch was
 * already handled.
 */
#include "extra/costume/events/rules/cliff_rule.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "extra/costume/events/event_kit.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/cliff_state.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/tables/cliff_d1_table.h"
#include "extra/costume/events/tables/power_blow_models.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

constexpr uint32_t kSides = 2;
constexpr size_t kAbandonLineCapacity = 160;
constexpr size_t kArmLineCapacity = 176;
constexpr size_t kFollowUpLineCapacity = 192;

// One reading of the side's script words; ReadCliffClock only yields frames below
// kCliffFrameLimit.
struct CliffReading {
  int32_t frame = 0;
  float clock = 0;
  uint8_t flag = 0;
};

bool InCliffAction(const ActorSnapshot& s) { return s.action == kCliffAction && s.mode == kCliffMode; }

// Only the 47 console toggle models have the console's cliffhanger form change.
bool IsCliffModel(const char* model) {
  if (model == nullptr) return false;
  // Names are compared by content with strcmp, so equal names from different pointers still match.
  for (const char* name : PowerBlowToggleModels())
    if (std::strcmp(name, model) == 0) return true;
  return false;
}

EventSlot SlotOf(const CliffState& c) { return {c.eventIndex, c.eventSequence}; }

// The recorded event was taken back by a rollback that did not replay it.
bool EventDropped(const CliffState& c) { return c.eventIndex >= 0 && !CostumeEvents().IsLive(SlotOf(c)); }

void MarkApplied(const CliffState& c) {
  if (c.eventIndex >= 0) CostumeEvents().MarkApplied(SlotOf(c));
}

double Wide(float value) { return static_cast<double>(value); }

bool SameHistory(const CliffHistory& a, const CliffHistory& b) {
  return a.valid == b.valid && a.actor == b.actor && a.model == b.model && a.character == b.character &&
         a.identity == b.identity && a.script == b.script && a.launchCount == b.launchCount &&
         a.resetCount == b.resetCount;
}

void NoteHistory(uint32_t side, const ActorSnapshot& s, const char* model, const CliffD1Row& row) {
  const ScriptTrack& track = TrackOf(side);
  // Recorded only for a launched script that is this character's cliff script.
  if (track.launchCount == 0 || track.script != row.script) return;
  const CliffHistory record = {s.actor,      model,       s.character, s.identity, track.script, track.launchCount,
                               CostumeResetCount(), 1};
  CliffHistory(&history)[kCliffHistoryRecords] = CliffHistoryOf(side);
  // The two newest distinct records are kept, with the newest in entry 0; a record equal to either
  // entry is not pushed again.
  if (SameHistory(record, history[0]) || SameHistory(record, history[1])) return;
  history[1] = history[0];
  history[0] = record;
}

void StartEpisode(CliffState& c, const ActorSnapshot& s, const char* model, const CliffReading& r) {
  // The whole state is cleared first, so armed, declined, suppressed and the event slot all
  // restart with the new episode.
  c = CliffState{};
  c.tracking = 1;
  c.actor = s.actor;
  c.model = model;
  c.character = s.character;
  c.identity = s.identity;
  c.resetCount = CostumeResetCount();
  c.lastClock = r.clock;
  c.lastFrame = r.frame;
}

// With the flag set the frame word runs one ahead: the console's frame is passed only after it.
bool Ready(const CliffD1Row& row, const CliffReading& r) {
  // Example with row.frame 20: with the flag clear, frame 20 is ready; with the flag set, frame 20
  // is not ready and 21 is.
  return r.flag != 0 ? r.frame > row.frame : r.frame >= row.frame;
}

void ApplyInAction(uint32_t side, const ActorSnapshot& s, const CliffReading& r) {
  CliffState& c = CliffStateOf(side);
  // elapsed counts from the clock at arming; CliffSide only comes here while the clock has not
  // gone backwards.
  const float elapsed = r.clock - c.armClock;
  if (elapsed < kCliffApplyClock) return;
  if (EventDropped(c)) {
    LogCliffAbandon(side, "rollback-image-predite", &s);
    c.armed = 0;
    c.declined = 1;
    return;
  }
  if (!StateCostumes::OnToggleSchoolgirl(ActorPointer(s.actor))) return;  // tried again at the next tick
  // declined keeps ArmThenApply from arming again in this episode.
  c.armed = 0;
  c.declined = 1;
  MarkApplied(c);
  Log(kArmLineCapacity, "Cliff D1 apply side=%u character=%u frame=%d clock=%.3f elapsed=%.3f transformed=%u", side,
      s.character, r.frame, Wide(r.clock), Wide(elapsed),
      StateCostumes::IsTransformed(ActorPointer(s.actor)) ? 1u : 0u);
}

void ArmThenApply(uint32_t side, const ActorSnapshot& s, const CliffD1Row& row, const CliffReading& r) {
  CliffState& c = CliffStateOf(side);
  // An episode that was declined once, whether applied, dropped or refused by the ring, does not
  // arm again.
  if (c.declined != 0 || !Ready(row, r)) return;
  const ScriptTrack& track = TrackOf(side);
  // An event is recorded only when the side's running script is this character's cliff script;
  // otherwise the episode arms without one.
  if (track.script == row.script) {
    EventSlot slot = kNoEventSlot;
    const bool recorded = CostumeEventSeamTable.recordCostumeEvent(
        static_cast<uint32_t>(EventKind::kCliffToggle), side, track.script, 0, track.launchFrame, s.actor, &slot);
    c.eventIndex = slot.index;
    c.eventSequence = slot.sequence;
    // When the ring refuses the record, the whole episode is declined rather than toggled without
    // a record.
    if (!recorded) {
      c.declined = 1;
      return;
    }
  }
  c.armed = 1;
  c.armClock = r.clock;
  c.armTime = EventTickCount();
  c.cumulatedClock = 0;
  Effects(s);
  Log(kArmLineCapacity, "Cliff D1 arm side=%u character=%u script=%u frame=%d PS4frame=%u clock=%.3f", side,
      s.character, track.script, r.frame, static_cast<uint32_t>(row.frame), Wide(r.clock));
}

// The armed episode after its action ended: the first way it no longer is the same, or null.
const char* FollowUpMismatch(const CliffState& c, const ActorSnapshot& s) {
  // The checks run in this order, and the first mismatch is the reason logged. The delay compares
  // the wall tick since arming with kCliffFollowUpMs.
  if (c.actor != s.actor) return "entity";
  if (c.character != s.character || c.identity != s.identity) return "identity";
  if (c.resetCount != CostumeResetCount()) return "reset";
  if (EventTickCount() - c.armTime > kCliffFollowUpMs) return "delai";
  if (c.model != ModelOf(s)) return "model";
  return nullptr;
}

void FollowUp(uint32_t side, const ActorSnapshot& s) {
  CliffState& c = CliffStateOf(side);
  CliffReading r;
  const bool read = ReadCliffClock(side, &r.frame, &r.clock, &r.flag);
  if (const char* reason = FollowUpMismatch(c, s)) {
    Log(kFollowUpLineCapacity, "Cliff D1 abandon side=%u raison=%s action=%u mode=%u cumul=%.3f", side, reason,
        s.action, uint32_t{s.mode}, Wide(c.cumulatedClock));
    ResetCliffState(side);
    return;
  }
  // Mismatches are checked even when the clock cannot be read; an unread clock only means waiting
  // for the next tick.
  if (!read) return;
  // A clock that starts again lower belongs to the next motion: all of it counts.
  c.cumulatedClock += r.clock < c.lastClock ? r.clock : r.clock - c.lastClock;
  // Example: a clock of 0.8 followed by 1.0 adds 0.2, while 1.0 followed by 0.3 adds the whole
  // 0.3.
  c.lastClock = r.clock;
  if (c.cumulatedClock < kCliffApplyClock) return;
  if (EventDropped(c)) {
    LogCliffAbandon(side, "rollback-image-predite", &s);
    ResetCliffState(side);
    return;
  }
  if (StateCostumes::OnToggleSchoolgirl(ActorPointer(s.actor))) {
    Log(kFollowUpLineCapacity,
        "Cliff D1 apply (apres changement d'action) side=%u character=%u action=%u cumul=%.3f transformed=%u", side,
        s.character, s.action, Wide(c.cumulatedClock), StateCostumes::IsTransformed(ActorPointer(s.actor)) ? 1u : 0u);
    MarkApplied(c);
    ResetCliffState(side);
    return;
  }
  // A refused toggle is retried on every tick, but only the first refusal is logged.
  if (c.suppressed != 0) return;
  c.suppressed = 1;
  Log(kFollowUpLineCapacity, "Cliff D1 refus OnToggleSchoolgirl side=%u action=%u (nouvel essai)", side, s.action);
}

void CliffSide(uint32_t side) {
  CliffState& c = CliffStateOf(side);
  ActorSnapshot s{};
  // A missing snapshot, or one reporting a different side, ends any episode.
  if (!TakeSideSnapshot(side, &s) || s.side != side) {
    if (c.armed != 0) LogCliffAbandon(side, "acteur", &s);
    ResetCliffState(side);
    return;
  }
  const bool inAction = InCliffAction(s);
  // An armed episode survives the end of the action through FollowUp; an unarmed one ends there.
  if (c.armed != 0 && !inAction) return FollowUp(side, s);
  if (!inAction) return ResetCliffState(side);
  const char* model = ModelOf(s);
  if (!IsCliffModel(model)) {
    if (c.armed != 0) LogCliffAbandon(side, "modele-321", &s);
    return ResetCliffState(side);
  }
  const CliffD1Row* row = FindCliffD1Row(s.character);
  if (row == nullptr) return ResetCliffState(side);
  CliffReading r;
  if (!ReadCliffClock(side, &r.frame, &r.clock, &r.flag)) {
    if (c.armed != 0) LogCliffAbandon(side, "horloge-script", &s);
    // An unreadable clock during the action calls SuppressCliff instead of resetting the state.
    return SuppressCliff(side);
  }
  NoteHistory(side, s, model, *row);
  const bool sameFighter = c.tracking == 1 && c.actor == s.actor && c.model == model &&
                           c.character == s.character && c.identity == s.identity &&
                           c.resetCount == CostumeResetCount();
  // The same fighter and reset count with a clock that has not gone back continues the episode. A
  // backwards clock or any other change starts a new episode from this reading.
  if (sameFighter && r.clock >= c.lastClock) {
    c.lastClock = r.clock;
    c.lastFrame = r.frame;
    // A suppressed episode waits here without arming or applying.
    if (c.suppressed != 0) return;
    if (c.armed != 0) return ApplyInAction(side, s, r);
    return ArmThenApply(side, s, *row, r);
  }
  if (c.armed != 0) LogCliffAbandon(side, sameFighter ? "horloge-recule" : "suivi", &s);
  StartEpisode(c, s, model, r);
  ArmThenApply(side, s, *row, r);
}

}  // namespace

bool ReadCliffClock(uint32_t side, int32_t* frame, float* clock, uint8_t* flag) {
  if (side >= kSides || frame == nullptr || clock == nullptr || flag == nullptr) return false;
  uint32_t clockBits = 0;
  uint16_t flagWord = 0;
  uint8_t flagByte = 0;
  if (!ReadEventU32(EventHostAt(GameCliffClock + kCliffClockStride * side), clockBits) ||
      !ReadHostU16(EventHostAt(GameCliffFlagWord + 2 * side), flagWord) ||
      !ReadEventU8(EventHostAt(GameCliffFlagByte + side), flagByte))
    return false;
  const float value = std::bit_cast<float>(clockBits);
  // The clock must be a finite float in 0..kCliffClockLimit; NaN and infinity fail.
  if (!std::isfinite(value) || value < 0 || value > kCliffClockLimit) return false;
  // The flag needs the 16-bit flag word to be positive when read as signed, and its byte to be
  // nonzero.
  const bool flagSet = static_cast<int16_t>(flagWord) > 0 && flagByte != 0;
  uint32_t raw = 0;
  if (flagSet) {
    uint16_t shortFrame = 0;
    if (!ReadHostU16(EventHostAt(GameCliffShortFrame + 2 * side), shortFrame)) return false;
    // The short is sign-extended, so -1 becomes 0xFFFFFFFF before the frame limit check.
    raw = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(shortFrame)));
  } else if (!ReadEventU32(EventHostAt(GameCliffFrame + kCliffClockStride * side), raw)) {
    return false;
  }
  // The outputs are written only on success; on any failure the caller's values are left as they
  // were.
  if (raw >= kCliffFrameLimit) return false;
  *frame = static_cast<int32_t>(raw);
  *clock = value;
  *flag = flagSet ? 1 : 0;
  return true;
}

void LogCliffAbandon(uint32_t side, const char* reason, const ActorSnapshot* snapshot) {
  const ActorSnapshot none{};
  // A null snapshot logs action and mode as 0.
  const ActorSnapshot& s = snapshot != nullptr ? *snapshot : none;
  Log(kAbandonLineCapacity, "Cliff D1 abandon side=%u raison=%s action=%u mode=%u", side, reason, s.action,
      uint32_t{s.mode});
}

bool CliffAlreadyApplied(const ActorSnapshot* snapshot, uint32_t script, uint32_t launchCount) {
  if (snapshot == nullptr || snapshot->side >= kSides) return false;
  const ActorSnapshot& s = *snapshot;
  const char* model = ModelOf(s);
  const uint32_t resetCount = CostumeResetCount();
  for (const CliffHistory& h : CliffHistoryOf(s.side)) {
    // Every field must match, including the current reset count, so any host reset since the
    // record makes old history entries stale.
    if (h.valid != 0 && h.actor == s.actor && h.character == s.character && h.identity == s.identity &&
        h.resetCount == resetCount && h.script == script && h.launchCount == launchCount && h.model == model)
      return true;
  }
  return false;
}

void CliffRule(uint64_t) {
  // The tick argument is unused; side 0 is handled before side 1.
  for (uint32_t side = 0; side < kSides; ++side) CliffSide(side);
}

}  // namespace vesk::extra
