/*
 * Decides costume breaks from each side's danger kind and state, and from script command 0xCF, and
 * hands them to the state machine. RunDangerCheck compares the current effective kind and state
 * with the side's g_danger memory and calls ApplyPs4BreakRule with a reason; TakeOverCommandCF
 * calls it directly. With rollback tracking on, a caller that is not the thread noted by
 * NoteRenderingThread goes through the event ring, so that a frame already broken is not broken
 * again.
 */
#include "extra/costume/events/rules/break_rules.h"

#include <atomic>
#include <cstdio>

#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_kit.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"

namespace vesk::extra {
namespace {

constexpr uint32_t kSides = 2;
constexpr uint8_t kBreakingKinds[] = {1, 4, 5, 6};
constexpr uint8_t kRemappedKinds[] = {1, 4, 7};

struct DangerMemory {
  uint8_t lastKind;
  uint32_t lastState;
};
// Each side's last effective kind and state, zero at start and after ResetDangerMemory, so a first
// state of 4 counts as a change.
DangerMemory g_danger[kSides];
// 0 until NoteRenderingThread runs; OffRenderingThread stays false while it is 0.
std::atomic<DWORD> g_renderingThread{0};

bool Contains(const uint8_t* begin, const uint8_t* end, uint8_t value) {
  for (const uint8_t* p = begin; p != end; ++p) {
    if (*p == value) return true;
  }
  return false;
}

// The kind as the danger rule counts it (the remap is asked only when not render-only).
uint8_t EffectiveKind(uint32_t side, uint8_t kind) {
  if (IsOnlineRenderOnly() || !Contains(std::begin(kRemappedKinds), std::end(kRemappedKinds), kind)) return kind;
  uint32_t gate = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  // A failed read or a gate word of 0 leaves the kind unchanged.
  if (!ReadEventU32(EventHostAt(GameHitKindGate), gate) || gate == 0) return kind;
  if (!ReadEventU32(EventHostAt(GameHitKindArgA + kHitKindArgStride * side), first) ||
      !ReadEventU32(EventHostAt(GameHitKindArgB + kHitKindArgStride * side), second))
    return kind;
  return RemapDangerKind(kind, true, HostHitKindQuery(first, second));
}

// A break seen on the logic thread under rollback tracking: recorded with its frame,
// unless that frame's break was applied already.
bool BreakOffRenderingThread(uint32_t side, const ActorSnapshot& snapshot) {
  uint32_t frame = 0;
  // An unreadable frame becomes 0, which skips both the near-frame check and the recording.
  if (!ReadRecordedFrame(frame, nullptr)) frame = 0;
  // A break already recorded near this frame means the re-simulated frame was broken before, so
  // nothing happens.
  if (frame != 0 && CostumeEvents().ConfirmBreakNear(side, frame)) return false;
  if (!StateCostumes::OnNewConfirmedHit(ActorPointer(snapshot.actor))) return false;
  // Recorded only after the state machine broke the costume, and marked applied so it is not
  // applied again.
  if (frame != 0 && RollbackTracking()) {
    CostumeEvent e{};
    e.kind = static_cast<uint32_t>(EventKind::kBreak);
    e.side = side;
    e.frame = frame;
    e.actor = snapshot.actor;
    e.live = 1;
    e.applied = 1;
    CostumeEvents().Append(e);
  }
  CostumeEventSeamTable.emitTransitionBurst(&snapshot, 1, 0);
  return true;
}

}  // namespace

void NoteRenderingThread() { g_renderingThread.store(GetCurrentThreadId()); }

bool OffRenderingThread() {
  const DWORD rendering = g_renderingThread.load();
  return rendering != 0 && rendering != GetCurrentThreadId();
}

bool CostumeRulesAdmitted() {
  if (!ControlActive()) return false;
  return !IsOnlineRenderOnly() || CostumeEventSeamTable.admitOnlineTrial();
}

bool BreakingKind(uint8_t kind) { return Contains(std::begin(kBreakingKinds), std::end(kBreakingKinds), kind); }

uint8_t RemapDangerKind(uint8_t kind, bool gateOpen, uint32_t hitKind) {
  if (!gateOpen || hitKind != kRemappedHitKind || !Contains(std::begin(kRemappedKinds), std::end(kRemappedKinds), kind))
    return kind;
  // Example: with hit kind 7 and the gate open, kind 1 becomes 5 and kinds 4 and 7 become 6. Any
  // other kind or hit kind passes through unchanged.
  return kind == kRemapFromKind ? kRemapToFromOne : kRemapToOther;
}

const char* DangerDecision(uint8_t kind, uint32_t state, uint8_t lastKind, uint32_t lastState) {
  // A newly seen breaking kind gives A when the state is 4 and C otherwise, and a state newly at 4
  // gives A whatever the kind. Example: kind 5 after 5 with state 4 after 3 gives A; kind 2 with
  // state 4 held gives null.
  if (BreakingKind(kind) && kind != lastKind) return state == kBreakingDangerState ? "A" : "C";
  if (state == kBreakingDangerState && state != lastState) return "A";
  return nullptr;
}

void ApplyPs4BreakRule(uint32_t side, const char* reason, uint32_t kind, int32_t state) {
  if (!CostumeRulesAdmitted() || side >= kSides || ReadGameMode() != kFightMode) return;
  ActorSnapshot snapshot{};
  if (!TakeSideSnapshot(side, &snapshot)) return;
  bool broken = false;
  // On another thread with tracking on, nothing is logged unless a break happened.
  if (RollbackTracking() && OffRenderingThread()) {
    broken = BreakOffRenderingThread(side, snapshot);
    if (!broken) return;
  } else {
    broken = StateCostumes::OnNewConfirmedHit(ActorPointer(snapshot.actor));
    if (RollbackTracking()) CostumeEvents().MarkBreaksSeen(snapshot.actor);
    if (broken) CostumeEventSeamTable.emitTransitionBurst(&snapshot, 1, 0);
  }
  // With tracking on, a refused break is not logged; without tracking, every attempt is logged
  // with broken set to 0 or 1.
  if (RollbackTracking() && !broken) return;
  char line[kBreakLineCapacity];
  std::snprintf(line, sizeof line,
                "PS4 regle casse (%s C=%u A=%d) side=%u character=%u action=%u mode=%u broken=%u", reason, kind,
                state, side, snapshot.character, snapshot.action, snapshot.mode, broken ? 1u : 0u);
  PushCostumeLog(line);
}

void RunDangerCheck() {
  if (OffRenderingThread()) CostumeEventSeamTable.trackRollbackTimeline();
  if (!CostumeRulesAdmitted()) return;
  for (uint32_t side = 0; side < kSides; ++side) {
    const uintptr_t block = EventHostAt(PlayerBlockOffset(side));
    uint8_t kind = 0;
    uint32_t state = 0;
    // A side whose words cannot be read is skipped and keeps its memory.
    if (!ReadEventU8(block + kBlockDangerKind, kind) || !ReadEventU32(block + kBlockDangerState, state)) continue;
    const uint8_t effective = EffectiveKind(side, kind);
    DangerMemory& memory = g_danger[side];
    if (const char* reason = DangerDecision(effective, state, memory.lastKind, memory.lastState))
      ApplyPs4BreakRule(side, reason, effective, static_cast<int32_t>(state));
    // Memory is updated after every look, whether a break was applied or not, so a held state or
    // kind does not fire again.
    memory.lastKind = effective;
    memory.lastState = state;
  }
}

void TakeOverCommandCF(uint32_t actor) {
  if (!ControlActive()) return;
  CostumeEventSeamTable.trackRollbackTimeline();
  if (IsOnlineRenderOnly() && !CostumeEventSeamTable.admitOnlineTrial()) return;
  ActorSnapshot snapshot{};
  if (!TakeActorSnapshot(actor, &snapshot)) return;
  // Kind and state 0 only fill the log line; the script command breaks regardless of danger
  // memory.
  ApplyPs4BreakRule(snapshot.side, "script 0xCF", 0, 0);
}

void ResetDangerMemory() {
  for (DangerMemory& memory : g_danger) memory = DangerMemory{};
}

#ifdef VESK_TEST_SEAMS
DangerSeen DangerMemoryForTests(uint32_t side) { return {g_danger[side].lastKind, g_danger[side].lastState}; }
#endif

}  // namespace vesk::extra
