/*
 * Follows each side's PL moves from the PL contact table and toggles a toggle model's Schoolgirl
 * form once per performance. RunSide reads the side's action and mode, finds the row of the
 * fighter's character whose start or contact matches, and keeps a PlContactRecord that only a host
 * contact query can open. When the row's script has a tracked launch, that launch is stored as a
 * PL start record, and the side's queued 0xD1 toggles belonging to it are taken out of the pending
 * queue. The form changes when the confirmed author performs the contact action. PlStartSatisfied,
 * exported through the seam table, tells whether a toggle belongs to a stored PL launch.
 */
#include "extra/costume/events/rules/pl_contact_rule.h"

#include <cstdio>

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_kit.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/cliff_state.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_rules.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/tables/pl_contact_table.h"
#include "extra/costume/events/tables/power_blow_models.h"
#include "extra/costume/events/transition/transition_burst.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"

namespace vesk::extra {
namespace {

constexpr uint32_t kSides = 2;
constexpr size_t kLineCapacity = 192;

PlContactRecord g_contact[kSides];
PlStartRecords g_start[kSides];
// The host's contact query reads the action through a pointer: a copy of the row's,
// in the image so that its address is a host one (render thread only).
uint32_t g_queriedAction = 0;

bool StartMatches(const PlContactTableRow& row, uint32_t action, uint8_t mode) {
  return row.startAction == action && row.startMode == mode;
}

bool ContactMatches(const PlContactTableRow& row, uint32_t action, uint8_t mode) {
  return row.contactAction == action && row.contactMode == mode;
}

// Any row's start or contact, characters aside.
bool AnyRowPerforms(uint32_t action, uint8_t mode) {
  for (const PlContactTableRow& row : PlContactTable()) {
    if (StartMatches(row, action, mode) || ContactMatches(row, action, mode)) return true;
  }
  return false;
}

// The first row in table order for the character whose start or contact matches the snapshot.
const PlContactTableRow* RowOf(const ActorSnapshot& s) {
  for (const PlContactTableRow& row : PlContactTable()) {
    if (row.character == s.character && (StartMatches(row, s.action, s.mode) || ContactMatches(row, s.action, s.mode)))
      return &row;
  }
  return nullptr;
}

bool SideAction(uint32_t side, uint32_t& action, uint8_t& mode) {
  const uintptr_t block = EventHostAt(PlayerBlockOffset(side));
  // Both the action and the mode must be read, or the side counts as performing nothing.
  return ReadEventU32(block + kBlockAction, action) && ReadEventU8(block + kBlockMode, mode);
}

bool SameFighter(const PlStartRecord& r, const ActorSnapshot& s) {
  return r.actor == s.actor && r.character == s.character && r.identity == s.identity;
}

// The record stands for this performance, or a new one is opened once the host confirms
// the row's contact action for this fighter.
bool KeepOrOpen(PlContactRecord& r, const ActorSnapshot& s, const char* model, const PlContactTableRow& row,
                uint32_t reset) {
  // Any difference in actor, model pointer, character, identity, reset count or row contact action
  // means another performance, so a new record has to be confirmed.
  if (r.valid != 0 && r.actor == s.actor && r.model == model && r.character == s.character &&
      r.identity == s.identity && r.resetCount == reset && r.contactAction == row.contactAction)
    return true;
  g_queriedAction = row.contactAction;
  // The query gets the 32-bit address of g_queriedAction. When it fails, r is left as it was and
  // the caller clears it.
  if (!HostContactQuery(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_queriedAction)), s.selector))
    return false;
  // A new record is valid, with toggled, powerBlowSeen, seen and contact all zero.
  r = PlContactRecord{s.actor, model, s.character, s.identity, row.contactAction, reset, 1, 0, 0, 0, 0};
  return true;
}

// The launch count of the script's launch: the current one, or the one just replaced.
bool FindLaunch(uint32_t side, uint32_t script, uint32_t& launchCount) {
  const ScriptTrack& track = TrackOf(side);
  if (track.launchCount != 0 && track.script == script) {
    launchCount = track.launchCount;
    return true;
  }
  const PreviousScript& previous = PreviousOf(side);
  // The previous launch counts only if it started and came just before the current one, for
  // example previous launch count 4 with current 5.
  if (previous.started == 1 && previous.launchCount != 0 && previous.script == script &&
      previous.launchCount + 1 == track.launchCount) {
    launchCount = previous.launchCount;
    return true;
  }
  return false;
}

void NoteStart(const ActorSnapshot& s, uint32_t script, uint32_t launchCount, const char* model) {
  // A launch that already matches a stored record is not stored twice; the match also marks that
  // record satisfied.
  if (PlStartSatisfied(&s, script, launchCount, model)) return;
  PlStartRecords& records = g_start[s.side];
  // Shifts the history down one place, dropping its oldest entry, and moves current to history[0].
  for (size_t i = kPlStartHistory - 1; i > 0; --i) records.history[i] = records.history[i - 1];
  records.history[0] = records.current;
  records.current =
      PlStartRecord{s.actor, model, s.character, s.identity, script, launchCount, CostumeResetCount(), 1, 1};
}

// The side's queued 0xD1 toggles that belong to a PL launch of this fighter are taken
// out, the others kept in their order; the schoolgirl bytes of those taken out.
uint8_t AbsorbQueuedToggles(const ActorSnapshot& s, const char* model) {
  D1PendingQueue& queue = PendingOf(s.side);
  const uint32_t reset = g_start[s.side].current.resetCount;
  uint8_t seen = 0;
  uint32_t kept = 0;
  // Compacts the queue in place: the entries kept stay in their order, and the loop never reads
  // past kD1QueueEntries.
  for (uint32_t i = 0; i < queue.count && i < kD1QueueEntries; ++i) {
    const D1PendingEntry& e = queue.entries[i];
    if (e.actor == s.actor && e.character == s.character && e.identity == s.identity && e.resetCount == reset &&
        PlStartSatisfied(&s, e.script, e.launchCount, model)) {
      // The schoolgirl bytes of every absorbed entry are combined with OR.
      seen |= e.schoolgirl;
      continue;
    }
    queue.entries[kept++] = e;
  }
  queue.count = kept;
  return seen;
}

void Toggle(PlContactRecord& r, const ActorSnapshot& s, const PlContactTableRow& row, uint32_t script) {
  // When the toggle does not take, toggled stays 0 and a later run tries again.
  if (!StateCostumes::OnToggleSchoolgirl(ActorPointer(s.actor))) return;
  r.toggled = 1;
  SuppressCliff(s.side);
  // The sound and burst play only when no absorbed toggle of this launch already played them.
  if (r.seen == 0) {
    CostumeEventSeamTable.playTransitionSound(&s, 1);
    CostumeEventSeamTable.emitTransitionBurst(&s, 1, kBurstTransformation);
  }
  char line[kLineCapacity];
  std::snprintf(line, sizeof line, "PL contact toggle side=%u character=%u action=%u output=%u script=%u transformed=%u",
                static_cast<unsigned>(s.side), s.character, s.action, row.contactAction, script,
                StateCostumes::IsTransformed(ActorPointer(s.actor)) ? 1u : 0u);
  PushCostumeLog(line);
}

void RunSide(uint32_t side, uint32_t author) {
  PlContactRecord& r = g_contact[side];
  uint32_t action = 0;
  uint8_t mode = 0;
  ActorSnapshot s{};
  const PlContactTableRow* row = nullptr;
  // Any failed read or missing row clears the record, which ends the performance.
  if (!SideAction(side, action, mode) || !AnyRowPerforms(action, mode) || !TakeSideSnapshot(side, &s) ||
      s.side != side || (row = RowOf(s)) == nullptr) {
    r = PlContactRecord{};
    return;
  }
  const uint32_t reset = CostumeResetCount();
  const char* model = StateCostumes::ModelName(ActorPointer(s.actor));
  // A null model returns without clearing the record.
  if (model == nullptr) return;
  if (!IsPowerBlowToggleModel(model) || !KeepOrOpen(r, s, model, *row, reset)) {
    r = PlContactRecord{};
    return;
  }
  // Once a Power Blow is seen during the performance, the record never toggles, even after the
  // Power Blow ends.
  if (PowerBlowActive(side)) r.powerBlowSeen = 1;
  if (r.powerBlowSeen != 0) return;
  // The script comes from the row's start when the fighter is in the start action, and from its
  // contact otherwise.
  const uint32_t script = s.action == row->startAction ? row->startScript : row->contactScript;
  uint32_t launchCount = 0;
  uint8_t seen = 0;
  if (FindLaunch(side, script, launchCount)) {
    NoteStart(s, script, launchCount, model);
    seen = AbsorbQueuedToggles(s, model);
  }
  r.seen |= seen;
  // contact stays set in the record, so a confirmed contact still toggles on later per-tick runs,
  // which pass author 0.
  if (author == s.actor && s.action == row->contactAction) r.contact = 1;
  if (r.contact != 0 && r.toggled == 0) Toggle(r, s, *row, script);
}

}  // namespace

// side & 1 keeps any index within the two sides.
PlContactRecord& PlContactOf(uint32_t side) { return g_contact[side & 1]; }

PlStartRecords& PlStartOf(uint32_t side) { return g_start[side & 1]; }

void PlContactRule(uint32_t author) {
  for (uint32_t side = 0; side < kSides; ++side) RunSide(side, author);
}

bool PlStartSatisfied(const ActorSnapshot* snapshot, uint32_t script, uint32_t launchCount, const char* model) {
  if (snapshot == nullptr || snapshot->side >= kSides) return false;
  const uint32_t reset = CostumeResetCount();
  PlStartRecords& records = g_start[snapshot->side];
  // Checked in order: current first, then the history from newest to oldest. Only the first match
  // is marked satisfied.
  PlStartRecord* candidates[1 + kPlStartHistory] = {&records.current, &records.history[0], &records.history[1],
                                                    &records.history[2]};
  for (PlStartRecord* r : candidates) {
    // The model is compared by pointer, not by its text.
    if (r->valid != 0 && SameFighter(*r, *snapshot) && r->resetCount == reset && r->model == model &&
        r->script == script && r->launchCount == launchCount) {
      r->satisfied = 1;
      return true;
    }
  }
  return false;
}

void ClearPlRecords() {
  for (uint32_t side = 0; side < kSides; ++side) {
    g_contact[side] = PlContactRecord{};
    ClearPlStartRecords(side);
  }
}

void ClearPlStartRecords(uint32_t side) { g_start[side & 1] = PlStartRecords{}; }

// Besides the rule and its records, the burst emitter goes into the table here.
void UsePlContactRule(CostumeEventSeams& table) {
  table.emitTransitionBurst = EmitTransitionBurst;
  table.plContactRule = PlContactRule;
  table.plStartSatisfied = PlStartSatisfied;
  table.clearPlRecords = ClearPlRecords;
  table.clearPlStartRecords = ClearPlStartRecords;
}

}  // namespace vesk::extra
