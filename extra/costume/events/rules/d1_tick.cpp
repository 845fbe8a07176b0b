/*
 * Runs once per tick during a fight. It does the rollback bookkeeping first, then the shared rules
 * through the seam table, then each side's 0xD1 toggles. A new script launch fires the rows of the
 * script just left whose end position was reached. Live rows fire as the interpreter passes them.
 * A fired row records a costume event and pushes a D1PendingEntry onto its side's queue, which
 * ServeQueue drains once the wait since the last push has run. Rolled-back applied events are
 * undone, and failed undos are retried on later ticks.
 */
#include "extra/costume/events/rules/d1_tick.h"

#include <windows.h>

#include <cstdio>

#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/costume_settings.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_kit.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/tables/d1_command_table.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"

namespace vesk::extra {
namespace {

constexpr uint32_t kSides = 2;
constexpr uint32_t kNoScript = 0xFFFFFFFF;
constexpr size_t kLineCapacity = 160;
constexpr size_t kUndoLineCapacity = 192;
constexpr size_t kEndLineCapacity = 96;
constexpr size_t kLaunchLineCapacity = 80;
constexpr size_t kScriptLineCapacity = 64;
constexpr wchar_t kRollbackModule[] = L"VeskRollback.asi";
constexpr uint32_t kSideShift = 16;
constexpr uint32_t kScriptMask = 0xFFFF;

// The last 0xD1 seen per side, used only to spot a Power Blow script relaunch repeating it.
struct LastD1 {
  uint32_t script = kNoScript;
  uint32_t position = 0;
  uint64_t time = 0;
};

D1PendingQueue g_queues[kSides];
LastD1 g_lastD1[kSides];
bool g_trackingSeen = false;
int g_scriptLog = 0;
bool g_scriptLogRead = false;
uint64_t g_scriptLogTime = 0;

bool NoFight() {
  if (!ControlActive()) return true;
  const std::optional<uint32_t> mode = ReadGameMode();
  return !mode || (*mode != kFightMode && *mode != kFightPausedMode);
}

void LogNotApplied(const CostumeEvent& e) {
  Log(kLineCapacity, "ROLLBACK annule avant application : genre %u cote %u script %u image %u (image predite).", e.kind,
      e.side, e.script, e.frame);
}

void ExpireEvents() {
  CostumeEvent undo[CostumeEventRing::kRecords];
  const size_t count = CostumeEvents().Expire(CostumeEventSeamTable.timelineFrame(), undo, LogNotApplied);
  for (size_t i = 0; i < count; ++i) {
    const CostumeEvent& e = undo[i];
    const bool toggle = e.revertByToggle != 0;
    // A record that was toggled is undone by toggling again; otherwise the form is reverted.
    const bool done = toggle ? StateCostumes::OnToggleSchoolgirl(ActorPointer(e.actor))
                             : StateCostumes::RevertForm(ActorPointer(e.actor), false);
    // An undo that could not be done puts the record back live and awaiting, so the next Expire
    // returns it again.
    if (!done) {
      CostumeEvents().Retry(e);
      continue;
    }
    Log(kUndoLineCapacity,
        "ROLLBACK %s annulee : genre %u cote %u script %u image %u n'a pas eu lieu (image predite) ; forme d'avant "
        "remise=%u.",
        toggle ? "bascule" : "casse", e.kind, e.side, e.script, e.frame, 1u);
  }
}

// Steps 3 to 6 of the tick: the rendering thread, the laboratory flag and the tracking edge.
void FollowTracking() {
  NoteRenderingThread();
  if (RuntimeGlue::CurrentSwitches().rollbackLabo)
    SetLaboratoryTracking(!IsOnlineRenderOnly() && GetModuleHandleW(kRollbackModule) != nullptr);
  const bool tracking = RollbackTracking();
  // A change of tracking in either direction empties the ring and skips expiry for this tick, so
  // expiry only sees events recorded under the current tracking state.
  if (tracking != g_trackingSeen) {
    ResetCostumeEventRing();
    g_trackingSeen = tracking;
    if (tracking) PushCostumeLog("ROLLBACK costumes : salon avec rollback actif, suivi des recalculs arme.");
    return;
  }
  if (tracking) ExpireEvents();
}

uint64_t Now() {
  // Online render-only ticks use the seam's deadline clock instead of the tick count, so every
  // millisecond wait below follows that clock.
  return IsOnlineRenderOnly() ? uint64_t{CostumeEventSeamTable.onlineDeadlineClock()} : EventTickCount();
}

void LogPowerBlowEnds() {
  for (uint32_t side = 0; side < kSides; ++side) {
    PowerBlowEnd& end = PowerBlowEndOf(side);
    if (end.count == end.logged) continue;
    Log(kEndLineCapacity, "Fin de script %u side=%u position max=%u", end.script, side, end.maxPosition);
    end.logged = end.count;
  }
}

bool SameFighter(const D1PendingEntry& e, const ActorSnapshot& s) {
  // Comparing the reset count drops entries queued before a costume reset.
  return e.actor == s.actor && e.character == s.character && e.identity == s.identity &&
         e.resetCount == CostumeResetCount();
}

void ServeQueue(uint32_t side, uint64_t now) {
  D1PendingQueue& queue = g_queues[side];
  if (queue.count == 0) return;
  const uint64_t wait = IsOnlineRenderOnly() ? kD1OnlineToggleDelayMs : kD1ToggleDelayMs;
  // deadline holds the time of the latest push, so each push restarts the wait for every pending
  // entry.
  if (now - queue.deadline < wait) return;
  ActorSnapshot s{};
  if (!TakeSideSnapshot(side, &s)) return;
  // The snapshot's side queue is drained newest first. The count drops before the checks, so
  // skipped entries are gone for good.
  D1PendingQueue& own = g_queues[s.side];
  while (own.count != 0) {
    const D1PendingEntry e = own.entries[--own.count];
    const EventSlot slot{e.eventIndex, e.eventSequence};
    // An entry is dropped when the fighter or reset changed, when its event was rolled back, or
    // when the PL start already gave the toggle.
    if (!SameFighter(e, s) || (e.eventIndex >= 0 && !CostumeEvents().IsLive(slot))) continue;
    if (CostumeEventSeamTable.plStartSatisfied(&s, e.script, e.launchCount, ModelOf(s))) continue;
    // Only a toggle that happened marks its event applied, which is what later lets ExpireEvents
    // undo it.
    if (StateCostumes::OnToggleSchoolgirl(ActorPointer(s.actor)) && e.eventIndex >= 0)
      CostumeEvents().MarkApplied(slot);
  }
}

// Appends one toggle; false when the queue is full (the line is written here).
bool Queue(uint32_t side, const D1PendingEntry& entry) {
  D1PendingQueue& queue = g_queues[side];
  if (queue.count >= kD1QueueEntries) {
    PushCostumeLog("D1 pending queue full: new command declined.");
    return false;
  }
  queue.entries[queue.count++] = entry;
  return true;
}

D1PendingEntry EntryFor(const ActorSnapshot& s, uint32_t script, uint32_t launchCount, bool schoolgirl,
                        EventSlot slot) {
  return {s.actor,        s.character, s.identity, script, launchCount, CostumeResetCount(),
          schoolgirl ? uint8_t{1} : uint8_t{0}, slot.index, slot.sequence};
}

// Calls row(index, bit) for every table row of the character and script, in table order.
template <typename Row>
void ForEachRow(uint32_t character, uint32_t script, Row row) {
  const auto table = D1CommandTable();
  uint32_t k = 0;
  for (uint32_t index = 0; index < table.size(); ++index) {
    if (table[index].character != character || table[index].script != script) continue;
    // The bit is the row's rank among this character's rows for this script, modulo kScriptRows,
    // not its table index.
    row(index, table[index], uint32_t{1} << (k % kScriptRows));
    ++k;
  }
}

void EndOfScriptRows(uint32_t side, uint64_t now) {
  ScriptTrack& track = TrackOf(side);
  const PreviousScript previous = PreviousOf(side);
  // Runs only for the script just left: its launch count must equal the one last seen, it must
  // have started, and it must be a console script.
  if (previous.launchCount != track.seenLaunchCount || previous.started == 0 ||
      previous.script >= kConsoleScriptLimit)
    return;
  ActorSnapshot s{};
  if (!TakeSideSnapshot(side, &s)) return;
  const CostumeEventSeams& seams = CostumeEventSeamTable;
  ForEachRow(s.character, previous.script, [&](uint32_t index, const D1Command& row, uint32_t bit) {
    // A launch the cliffhanger rule already toggled marks every row fired and queues nothing.
    if (seams.cliffAlreadyApplied(&s, previous.script, previous.launchCount)) {
      track.firedMask |= bit;
      return;
    }
    // A row fires here only when the script reached the row's end position and the row has not
    // already fired live.
    if ((track.firedMask & bit) != 0 || row.endPosition > previous.maxPosition) return;
    track.firedMask |= bit;
    if (now < seams.powerBlowIgnoreTime(side)) {
      PushCostumeLog("PS4 0xD1 (fin de script) pendant le Power Blow : absorbee.");
      return;
    }
    if (seams.plStartSatisfied(&s, previous.script, previous.launchCount, ModelOf(s))) {
      PushCostumeLog("PL D1 end command already satisfied by PL start.");
      return;
    }
    EventSlot slot = kNoEventSlot;
    if (!seams.recordCostumeEvent(static_cast<uint32_t>(EventKind::kD1Toggle), side, previous.script, index,
                                  previous.launchFrame, s.actor, &slot))
      return;
    const bool schoolgirl = StateCostumes::IsSchoolgirl(ActorPointer(s.actor));
    if (Queue(side, EntryFor(s, previous.script, previous.launchCount, schoolgirl, slot))) {
      // Backdating the deadline by the full delay makes the entry due at the next tick. Queued at
      // 1000, the deadline is 833, and a tick at 1016 sees 183 ms and serves it.
      g_queues[side].deadline = now - kD1ToggleDelayMs;
      if (schoolgirl) Effects(s);
    }
    Log(kLineCapacity, "PS4 0xD1 (script %u octet %u, vu a la fin) side=%u character=%u schoolgirl=%u",
        previous.script, row.position, side, s.character, schoolgirl ? 1u : 0u);
  });
}

void DrainScriptLog(uint64_t now) {
  if (!g_scriptLogRead || now - g_scriptLogTime >= kScriptLogReloadMs) {
    g_scriptLog = ReadCostumeSetting(CostumeKey::kScriptLog);
    g_scriptLogRead = true;
    g_scriptLogTime = now;
  }
  // Launches are drained whether logging is on or not. Each entry carries the side in its high 16
  // bits and the script in the low 16, so 0x10025 is side 1, script 37.
  ScriptLaunches().Drain([](uint32_t entry) {
    if (g_scriptLog != 0)
      Log(kScriptLineCapacity, "SCRIPT side=%u numero=%u", entry >> kSideShift, entry & kScriptMask);
  });
}

void ScriptChange(uint32_t side, uint64_t now) {
  ScriptTrack& track = TrackOf(side);
  if (track.launchCount == track.seenLaunchCount) return;
  // End-of-script rows must run before seenLaunchCount moves, since they match the previous launch
  // against it.
  EndOfScriptRows(side, now);
  if (now < CostumeEventSeamTable.powerBlowScriptWindow(side))
    Log(kLaunchLineCapacity, "PB script lance side=%u numero=%u", side, track.script);
  // Only a new launch on side 1 drains the launch log.
  if (side == 1) DrainScriptLog(now);
  track.seenLaunchCount = track.launchCount;
  track.firedMask = 0;
  track.doneMask = 0;
  for (EventSlot& slot : track.eventSlot) slot = kNoEventSlot;
}

// A relaunched Power Blow script repeats its 0xD1: true when this one is that repeat.
bool PowerBlowRelaunch(uint32_t side, uint32_t script, uint32_t position, uint64_t now) {
  LastD1& last = g_lastD1[side];
  const bool same = last.script == script && last.position == position &&
                    now < CostumeEventSeamTable.powerBlowScriptWindow(side);
  // The gap is taken before last is overwritten, and last is updated on every call. Meeting the
  // same script and position at 1000 and 5000 inside the Power Blow window gives a 4000 ms gap,
  // which counts as a repeat.
  const uint64_t gap = now - last.time;
  last = {script, position, now};
  return same && gap < kPowerBlowRelaunchMs;
}

void LiveRows(uint32_t side, uint64_t now) {
  ScriptTrack& track = TrackOf(side);
  if (track.script >= kConsoleScriptLimit) return;
  ActorSnapshot s{};
  if (!TakeSideSnapshot(side, &s)) return;
  const CostumeEventSeams& seams = CostumeEventSeamTable;
  const uint32_t script = track.script;
  ForEachRow(s.character, script, [&](uint32_t index, const D1Command& row, uint32_t bit) {
    const uint32_t k = static_cast<uint32_t>(__builtin_ctz(bit));
    if (seams.cliffAlreadyApplied(&s, script, track.launchCount)) {
      track.firedMask |= bit;
      track.doneMask |= bit;
      return;
    }
    bool schoolgirl = false;
    if ((track.firedMask & bit) == 0) {
      // A row fires only once the script has started and the interpreter's furthest position has
      // reached the row.
      if (track.startClock == 0 || row.position > track.maxPosition) return;
      track.firedMask |= bit;
      track.fireTime[k] = now;
      if (!seams.recordCostumeEvent(static_cast<uint32_t>(EventKind::kD1Toggle), side, script, index,
                                    track.launchFrame, s.actor, &track.eventSlot[k])) {
        // Setting doneMask alongside firedMask keeps a row that fired but must not toggle from
        // ever being queued.
        track.doneMask |= bit;
        return;
      }
      if (PowerBlowRelaunch(side, script, row.position, now)) {
        track.doneMask |= bit;
        PushCostumeLog("PS4 0xD1 ignoree : meme script relance (doublon PC), sans son ni effet.");
        return;
      }
      if (seams.plStartSatisfied(&s, script, track.launchCount, ModelOf(s))) {
        track.doneMask |= bit;
        PushCostumeLog("PL D1 command already satisfied by PL start.");
        return;
      }
      schoolgirl = StateCostumes::IsSchoolgirl(ActorPointer(s.actor));
      // Sound and burst play at firing only when no Power Blow ignore time is set at all. With any
      // ignore time set, the queued entry also carries schoolgirl cleared.
      if (schoolgirl && seams.powerBlowIgnoreTime(side) == 0) Effects(s);
      Log(kLineCapacity, "PS4 0xD1 (script %u octet %u) side=%u character=%u schoolgirl=%u", script, row.position,
          side, s.character, schoolgirl ? 1u : 0u);
    }
    if ((track.doneMask & bit) != 0) return;
    track.doneMask |= bit;
    const uint64_t ignoreTime = seams.powerBlowIgnoreTime(side);
    // Inside the Power Blow ignore window the row is marked done without being queued.
    if (now < ignoreTime) {
      PushCostumeLog("PS4 0xD1 pendant le Power Blow : absorbee (transformation School Girl deja faite).");
      return;
    }
    if (Queue(side, EntryFor(s, script, track.launchCount, schoolgirl && ignoreTime == 0, track.eventSlot[k])))
      g_queues[side].deadline = now;
  });
}

struct StartValues {
  // Running ResetD1State at static initialisation gives each queue entry the no-event index
  // instead of 0, which would name ring slot 0.
  StartValues() { ResetD1State(); }
};
const StartValues g_startValues;

}  // namespace

D1PendingQueue& PendingOf(uint32_t side) { return g_queues[side]; }

void ResetD1State() {
  for (uint32_t side = 0; side < kSides; ++side) {
    g_queues[side] = D1PendingQueue{};
    for (D1PendingEntry& e : g_queues[side].entries) e.eventIndex = kNoEventSlot.index;
    g_lastD1[side] = LastD1{};
  }
}

void RunD1Tick() {
  const CostumeEventSeams& seams = CostumeEventSeamTable;
  // Outside a fight the cliffhanger episodes and PL records are cleared. A paused fight returns
  // below and keeps them.
  if (NoFight()) {
    seams.clearCliffState();
    seams.clearPlRecords();
    return;
  }
  if (ReadGameMode() == kFightPausedMode) return;
  if (IsOnlineRenderOnly() && !seams.admitOnlineTrial()) return;
  FollowTracking();
  const uint64_t now = Now();
  // The rules run and the queues are served before new rows fire, so a row queued this tick is
  // never applied in the same tick.
  seams.powerBlowRule(now);
  seams.koRule(now);
  seams.plContactRule(0);
  seams.cliffRule(now);
  seams.vfKeyRule(now);
  seams.vfGuardRule(now);
  LogPowerBlowEnds();
  for (uint32_t side = 0; side < kSides; ++side) ServeQueue(side, now);
  for (uint32_t side = 0; side < kSides; ++side) {
    ScriptChange(side, now);
    LiveRows(side, now);
  }
}

}  // namespace vesk::extra
