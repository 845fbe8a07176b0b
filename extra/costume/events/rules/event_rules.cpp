/*
 * Runs the per-tick costume rules that no host script command carries, with each side's state kept
 * in file-level arrays indexed by side 0 or 1. PowerBlowRule watches for the tick a side's Power
 * Blow starts. At that start it opens the opponent's KO window and the side's script window, and
 * for a toggle model it records a kPowerBlowToggle event, clears the side's other pending toggles
 * and toggles the form. KoRule watches a side's life drop to zero or below and then applies the
 * break rule, either inside that KO window or under the host's special KO camera. VfKeyRule and
 * VfGuardRule toggle a VF Schoolgirl on a key press or after idle recorded-input frames.
 * UseEventRules puts them into the seam table.
 */
#include "extra/costume/events/rules/event_rules.h"

#include <windows.h>

#include <cstdio>

#include "common/host/host_address.h"
#include "extra/costume/costume_settings.h"
#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_kit.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/cliff_rule.h"
#include "extra/costume/events/rules/cliff_state.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/tables/power_blow_models.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

constexpr uint32_t kSides = 2;
// The value an action read keeps when the host read fails, so a failed read never counts as idle;
// it is also the first lastAction, so the first diagnostic always differs.
constexpr uint16_t kUnreadAction = 0xFFFF;
constexpr uint16_t kIdleAction = 0;
// Only settings from 1 to 255 are used as virtual-key codes; 0 or anything larger leaves the key
// rule idle.
constexpr uint32_t kKeyLimit = 255;
constexpr SHORT kKeyDownBit = static_cast<SHORT>(0x8000);
constexpr size_t kKoLineCapacity = 96;
constexpr size_t kVfLineCapacity = 80;
constexpr size_t kDiagLineCapacity = 96;

// active is last tick's HostPowerBlowActive, so a start is seen once, on its rising edge; both
// deadlines use the same clock as now.
struct PowerBlowState {
  uint8_t active = 0;
  uint64_t ignoreTime = 0;    // 0: none
  uint64_t scriptWindow = 0;  // 0: none
};

// lastLife starts at 1, so a side whose first read life is zero or below counts as a fresh KO.
struct KoState {
  uint64_t window = 0;  // 0: none
  int16_t lastLife = 1;
};

// Set once per process; only ForgetEventRulesForTests sets it back to kNotRun.
enum class CameraCheck : uint8_t { kNotRun, kPassed, kFailed };

// pressed keeps last tick's key state so a toggle happens on the press edge only, not while the
// key is held.
struct VfKeyState {
  uint32_t key = 0;
  uint64_t readTime = 0;
  bool read = false;
  uint8_t pressed = 0;
};

// accumulated counts idle recorded-input frames since the guard armed; nextToggle is the next
// threshold, so toggles fall at 288, 813, 1338 idle frames and so on.
struct VfGuardSide {
  uint8_t active = 0;
  uint64_t nextToggle = 0;
  uint64_t accumulated = 0;
  uint32_t lastAction = kUnreadAction;
};

// Shared by both sides: lastFrame gives each tick's frame step, and diagLines caps the diagnostics
// of both sides together.
struct VfGuardShared {
  uint32_t lastFrame = 0;
  uint32_t diagLines = 0;
  uint32_t camLogged = 0;
};

PowerBlowState g_powerBlow[kSides];
KoState g_ko[kSides];
CameraCheck g_camera = CameraCheck::kNotRun;
VfKeyState g_vfKey;
VfGuardSide g_vfGuard[kSides];
VfGuardShared g_vfShared;

#ifdef VESK_TEST_SEAMS
VfKeyInput g_testInput{};
#endif

// The side's 0xD1 toggles waiting, its PL start records and its cliffhanger episode:
// the Power Blow's own toggle stands for all of them.
void StandDownOtherToggles(uint32_t side) {
  // Emptying the count drops the queued toggles, and every entry also loses its ring slot, so none
  // of them can later be marked through the ring.
  D1PendingQueue& queue = PendingOf(side);
  queue.count = 0;
  queue.deadline = 0;
  for (D1PendingEntry& e : queue.entries) e.eventIndex = kNoEventSlot.index;
  CostumeEventSeamTable.clearPlStartRecords(side);
  SuppressCliff(side);
}

// The KO and script windows open for any model; only the toggle below needs a toggle model and a
// recorded event.
void PowerBlowStart(uint32_t side, uint64_t now) {
  g_ko[side ^ 1].window = now + kKoWindowMs;
  g_powerBlow[side].scriptWindow = now + kPowerBlowScriptWindowMs;
  ActorSnapshot s{};
  if (!TakeSideSnapshot(side, &s) || !IsPowerBlowToggleModel(StateCostumes::ModelName(ActorPointer(s.actor))))
    return;
  const ScriptTrack& track = TrackOf(side);
  EventSlot slot = kNoEventSlot;
  // When the event is not recorded, nothing is stood down or toggled.
  if (!CostumeEventSeamTable.recordCostumeEvent(static_cast<uint32_t>(EventKind::kPowerBlowToggle), side,
                                                track.script, 0, track.launchFrame, s.actor, &slot))
    return;
  StandDownOtherToggles(side);
  Effects(s);
  // The ring's event counts as applied only when the form really changed and a ring slot was
  // given, so expiry only undoes a toggle that took place.
  if (StateCostumes::OnToggleSchoolgirl(ActorPointer(s.actor)) && slot.index >= 0) CostumeEvents().MarkApplied(slot);
  g_powerBlow[side].ignoreTime = now + kPowerBlowIgnoreMs;
  PushCostumeLog(
      "Power Blow d'un modele a bascule (DLCU console, invites VF) : forme basculee au debut ; 0xD1 du script "
      "Power Blow ignorees 12 s.");
}

bool CameraSignatureMatches() {
  // The host bytes are compared once; later calls reuse the cached result.
  if (g_camera == CameraCheck::kNotRun) {
    const bool same =
        HostBytesEqual(PreferredFromOffset(GameKoSpecialCamera), kKoCameraSignature, sizeof kKoCameraSignature);
    g_camera = same ? CameraCheck::kPassed : CameraCheck::kFailed;
    if (!same) PushCostumeLog("KO camera : signature 0x691E10 differente, regle inactive.");
  }
  return g_camera == CameraCheck::kPassed;
}

void KoFrame(uint32_t side, uint64_t now) {
  KoState& ko = g_ko[side];
  // A window set by the opponent's Power Blow start that has not run out yet makes this a KO by
  // Power Blow. It is cleared here, so one Power Blow breaks at most one KO.
  if (now < ko.window) {
    ko.window = 0;
    ApplyPs4BreakRule(side, "KO par Power Blow", 0, 0);
    return;
  }
  const uint32_t winner = side ^ 1;
  // The host camera query is made only when the routine's bytes match the expected signature.
  const bool special = CameraSignatureMatches() && HostKoSpecialCamera(winner);
  Log(kKoLineCapacity, "KO side=%u vainqueur=%u camera speciale=%u", side, winner, special ? 1u : 0u);
  if (special) ApplyPs4BreakRule(side, "KO camera speciale", 0, 0);
}

bool ReadLife(uint32_t side, int16_t& life) {
  uint16_t value = 0;
  if (!ReadHostU16(EventHostAt(PlayerBlockOffset(side) + kBlockLife), value)) return false;
  // The 16-bit value is read as signed, so a raw value above 0x7FFF counts as life at or below
  // zero.
  life = static_cast<int16_t>(value);
  return true;
}

bool ForegroundOurs() {
#ifdef VESK_TEST_SEAMS
  if (g_testInput.foregroundOurs != nullptr) return g_testInput.foregroundOurs();
#endif
  const HWND window = GetForegroundWindow();
  DWORD process = 0;
  // The key only counts while a window of this process is in the foreground.
  return window != nullptr && GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

bool KeyDown(uint32_t key) {
#ifdef VESK_TEST_SEAMS
  if (g_testInput.keyDown != nullptr) return g_testInput.keyDown(key);
#endif
  return (GetAsyncKeyState(static_cast<int>(key)) & kKeyDownBit) != 0;
}

// A VF guest in a Schoolgirl costume: its snapshot when the side's fighter is one.
bool VfSchoolgirl(uint32_t side, ActorSnapshot& s) {
  return TakeSideSnapshot(side, &s) && IsVfCharacter(s.character) && StateCostumes::IsSchoolgirl(ActorPointer(s.actor));
}

void VfToggle(const ActorSnapshot& s) {
  Effects(s);
  StateCostumes::OnToggleSchoolgirl(ActorPointer(s.actor));
}

void ReadVfKey(uint64_t now) {
  // The setting is read again at most once per kVfKeyReloadMs; when the path is unusable the
  // previous key stays, 0 at load.
  if (g_vfKey.read && now - g_vfKey.readTime < kVfKeyReloadMs) return;
  g_vfKey.read = true;
  g_vfKey.readTime = now;
  if (ProcessPathUsable()) g_vfKey.key = static_cast<uint32_t>(ReadCostumeSetting(CostumeKey::kVfKey));
}

// The guard follows a side while its fighter stands in script 0 after a launch.
bool GuardWatches(uint32_t side) {
  const ScriptTrack& track = TrackOf(side);
  return track.launchCount != 0 && track.script == 0;
}

void GuardDiagnostic(uint32_t side, uint32_t action, uint32_t frame, bool frameRead) {
  VfGuardSide& guard = g_vfGuard[side];
  const uint32_t cam = CamHookState().value;
  // Logs only when the action or the camera hook value changed, and at most kVfGuardDiagLines
  // lines in all for the process.
  if ((action == guard.lastAction && cam == g_vfShared.camLogged) || g_vfShared.diagLines >= kVfGuardDiagLines) return;
  ++g_vfShared.diagLines;
  Log(kDiagLineCapacity, "VF garde diag side=%u action=%u horloge=%u ok=%u", side, action, frame, frameRead ? 1u : 0u);
  guard.lastAction = action;
  g_vfShared.camLogged = cam;
}

void GuardSide(uint32_t side, uint32_t delta, uint32_t frame, bool frameRead) {
  VfGuardSide& guard = g_vfGuard[side];
  if (!GuardWatches(side)) {
    guard.active = 0;
    return;
  }
  // The first watched tick only arms the guard, and its delta is not counted.
  if (guard.active == 0) {
    guard.active = 1;
    guard.nextToggle = kVfGuardFirstToggle;
    guard.accumulated = 0;
    return;
  }
  uint16_t action = kUnreadAction;
  ReadHostU16(EventHostAt(PlayerBlockOffset(side) + kBlockAction), action);
  GuardDiagnostic(side, action, frame, frameRead);
  if (action == kIdleAction) guard.accumulated += delta;
  // The threshold moves on even when the fighter is not a VF Schoolgirl, so a non-matching fighter
  // does not make the guard fire on every tick afterwards.
  if (guard.accumulated < guard.nextToggle) return;
  guard.nextToggle += kVfGuardNextToggle;
  ActorSnapshot s{};
  if (!VfSchoolgirl(side, s)) return;
  VfToggle(s);
  Log(kVfLineCapacity, "VF garde bascule side=%u character=%u", side, s.character);
}

}  // namespace

void PowerBlowRule(uint64_t now) {
  for (uint32_t side = 0; side < kSides; ++side) {
    PowerBlowState& pb = g_powerBlow[side];
    const bool active = HostPowerBlowActive(side);
    if (active && pb.active == 0) PowerBlowStart(side, now);
    pb.active = active ? 1 : 0;
    // While the Power Blow lasts, the ignore deadline is kept at least 3000 ms ahead. For example,
    // 12000 ms after start t0 it would end at t0+12000; at t0+10000 it is pushed to t0+13000.
    if (active && pb.ignoreTime != 0 && pb.ignoreTime < now + kPowerBlowIgnoreLeadMs)
      pb.ignoreTime = now + kPowerBlowIgnoreLeadMs;
    if (pb.ignoreTime != 0 && pb.ignoreTime <= now) pb.ignoreTime = 0;
  }
}

void KoRule(uint64_t now) {
  for (uint32_t side = 0; side < kSides; ++side) {
    int16_t life = 0;
    if (!ReadLife(side, life)) continue;
    KoState& ko = g_ko[side];
    // A window that ran out is closed once the side is alive again.
    if (life > 0 && ko.window != 0 && now >= ko.window) ko.window = 0;
    // Only the tick on which life falls to zero or below from positive runs the KO checks.
    if (life <= 0 && ko.lastLife > 0) KoFrame(side, now);
    ko.lastLife = life;
  }
}

void VfKeyRule(uint64_t now) {
  ReadVfKey(now);
  const uint32_t key = g_vfKey.key;
  // Each condition must hold: a key code in range, our window in front and the key down.
  const bool pressed = key >= 1 && key <= kKeyLimit && ForegroundOurs() && KeyDown(key);
  ActorSnapshot s{};
  // Only side 0 is toggled by the key, and never in online render-only mode.
  if (pressed && g_vfKey.pressed == 0 && !IsOnlineRenderOnly() && VfSchoolgirl(0, s)) {
    VfToggle(s);
    Log(kVfLineCapacity, "VF touche bascule character=%u", s.character);
  }
  g_vfKey.pressed = pressed ? 1 : 0;
}

void VfGuardRule(uint64_t) {
  uint32_t frame = 0;
  uint32_t delta = 0;
  const bool frameRead = ReadRecordedFrame(frame, nullptr);
  if (frameRead) {
    const uint32_t last = g_vfShared.lastFrame;
    // Only forward steps of at most kVfGuardMaxFrameStep count. For example, 100 to 103 gives 3,
    // while 100 to 150 or 100 to 95 gives 0.
    delta = frame > last && frame - last <= kVfGuardMaxFrameStep ? frame - last : 0;
    g_vfShared.lastFrame = frame;
  }
  for (uint32_t side = 0; side < kSides; ++side) GuardSide(side, delta, frame, frameRead);
}

// A side out of range reads as 0, no deadline.
uint64_t PowerBlowIgnoreTime(uint32_t side) { return side < kSides ? g_powerBlow[side].ignoreTime : 0; }

uint64_t PowerBlowScriptWindow(uint32_t side) { return side < kSides ? g_powerBlow[side].scriptWindow : 0; }

void ResetPowerBlowAndKo() {
  for (uint32_t side = 0; side < kSides; ++side) {
    g_powerBlow[side] = PowerBlowState{};
    g_ko[side] = KoState{};
  }
}

void ResetRuleWindows() {
  ResetPowerBlowAndKo();
  ClearCliffState();
}

bool PowerBlowActive(uint32_t side) { return side < kSides && g_powerBlow[side].active != 0; }

void UseEventRules(CostumeEventSeams& table) {
  table.powerBlowRule = PowerBlowRule;
  table.koRule = KoRule;
  table.vfKeyRule = VfKeyRule;
  table.vfGuardRule = VfGuardRule;
  table.powerBlowIgnoreTime = PowerBlowIgnoreTime;
  table.powerBlowScriptWindow = PowerBlowScriptWindow;
  table.cliffRule = CliffRule;
  table.cliffAlreadyApplied = CliffAlreadyApplied;
  table.clearCliffState = ClearCliffState;
  table.resetRuleWindows = ResetRuleWindows;
}

#ifdef VESK_TEST_SEAMS
void UseVfKeyInputForTests(const VfKeyInput& input) { g_testInput = input; }

void ForgetEventRulesForTests() {
  ResetRuleWindows();
  g_camera = CameraCheck::kNotRun;
  g_vfKey = VfKeyState{};
  for (VfGuardSide& guard : g_vfGuard) guard = VfGuardSide{};
  g_vfShared = VfGuardShared{};
  g_testInput = VfKeyInput{};
}
#endif

}  // namespace vesk::extra
