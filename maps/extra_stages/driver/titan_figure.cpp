/*
 * Runs the TITAN figure once per host frame: it restarts the phase animation when asked, switches
 * a finished entry or wagon animation to the loop, and fires sounds, shakes, spawns and node
 * events as the phase frame passes fixed marks. TitanFigureStep checks each mark against the
 * window from previousFrame to currentFrame in TitanSync(), which the previous call opened, then
 * advances that window. The per-host triggers live in SceneTriggers(), keyed by the host's 32-bit
 * owner value, so a trigger armed by one host is ignored or cleared by another. TitanHeadStep
 * turns the two head nodes toward the fighters' midpoint, and only after the figure has turned
 * active.
 */
#include "maps/extra_stages/driver/titan_figure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_init.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {
namespace {

using AnimPlayFn = void(VESK_THISCALL*)(uintptr_t animation, uintptr_t motion, uintptr_t a, uintptr_t b, float frame);
using NodeEnableFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t on);
using SetLocalFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t matrix);
using SideFn = uint8_t(VESK_CDECL*)(uintptr_t side);
using ActorModelFn = uint32_t(VESK_CDECL*)(uintptr_t side);

// The phases and the motions they play.
constexpr uint32_t kPhaseEntry = 0;
constexpr uint32_t kPhaseLoop = 1;
constexpr uint32_t kPhaseWagon = 2;
constexpr uint32_t kMotionLoop = 0;
constexpr uint32_t kMotionEntry = 1;
constexpr uint32_t kMotionWagon = 2;

// Nodes of the TITAN host.
constexpr uint32_t kIdleShakeNode = 62;
constexpr uint32_t kKind4Node = 61;
constexpr uint32_t kHeadLeftNode = 59;
constexpr uint32_t kHeadRightNode = 60;
constexpr uint32_t kHeadMinNodes = 61;

// Idle timeline (phase 0).
constexpr float kIdleShakeFrame = 55.0f;
constexpr float kIdleLateFrame = 210.0f;
constexpr uint32_t kIdleFirstSound = 1u << 0;
constexpr uint32_t kIdleShakeSounds = (1u << 1) | (1u << 2);
constexpr uint32_t kIdleLateSound = 1u << 3;
constexpr uint32_t kTitanShake = 0x11;
constexpr uint32_t kTitanRumble = 0x2BA;

// Wagon timeline (phase 2), sound ids before the bank.
constexpr float kWagonStartFrame = 13.0f;
constexpr float kWagonCreakFrames[] = {400.0f, 539.0f};
constexpr float kWagonPullFrame = 460.0f;
constexpr float kWagonFallFrame = 644.0f;
constexpr uint32_t kWagonStartSound = 0x40000012;
constexpr uint32_t kWagonCreakSound = 0x4000000E;
constexpr uint32_t kWagonPullSound = 0x40000016;
constexpr uint32_t kWagonFallSounds[] = {0x4000000F, 0x40000013};

// The frames at which the titan turns active.
constexpr float kEntryActiveFrame = 450.0f;
constexpr float kWagonActiveFrame = 320.0f;

// The figure spawn byte.
constexpr float kWagonEventFrame = 780.0f;
// Frame 1 rather than 0, because a mark fires only once the previous frame is at or below it and
// the current frame is past it: with a window of 0..1 nothing fires, and with 1..2 the mark fires.
constexpr float kEntryForcedFrame = 1.0f;
constexpr float kEntryEventFrame = 600.0f;
constexpr float kSpawnPeriod = 500.0f;

// Scene-effect kinds 2..5, in elapsed frames since they were armed.
constexpr uint32_t kKind2 = 2, kKind3 = 3, kKind4 = 4, kKind5 = 5;
constexpr float kKind2Spawn = 13.0f;
constexpr float kKind3Spawn = 45.0f;
constexpr float kKind3Stop = 250.0f;
constexpr float kKind4Spawn = 95.0f;
constexpr float kKind4Stop = 175.0f;
constexpr float kKind5Spawn = 644.0f;
constexpr uintptr_t kBoneSide = 1;

// Training mode word and the view word that keep node 58 enabled at the loop's start.
constexpr uint32_t kModeTraining = 10;
// The low bit is masked off, so mode words 10 and 11 both count as training.
constexpr uint32_t kModeLowBit = 1;
constexpr uint32_t kViewHeadless = 3;

// The head's nodes: bit 1 of the flags word keeps the head still; the local 4x4 rows.
constexpr uint32_t kNodeHeadHeld = 1u << 1;
constexpr uint32_t kAnimationHeadPosed = 1u << 3;
constexpr uint32_t kNodeLocalRows = 0x6C;
constexpr uint32_t kLocalFloats = 16;
constexpr uint32_t kRowFloats = 4;
constexpr float kHeadNearZero = 1e-36f;

// The default table of spawn, stop and idle-sound entries; g_entries points here unless a test
// swaps in its own table.
constexpr SceneEffectEntries kSceneEntries = {&SpawnSceneEffect1, &SpawnSceneEffect2, &SpawnSceneEffect3,
                                              &SpawnSceneEffect4, &SpawnSceneEffect5, &StopSceneEffects3,
                                              &StopSceneEffects4, &PlayIdleSounds};
const SceneEffectEntries* g_entries = &kSceneEntries;

// The host address cut to 32 bits. It is the value stored in every trigger's host field and
// compared with TitanHost().
uint32_t Owner(uintptr_t host) { return static_cast<uint32_t>(host); }

uint32_t HostData(uint32_t offset) { return EffectWord(HostBase() + offset); }

// Gives 0 for a null node, so callers need to test only the result.
uintptr_t AnimationOf(uintptr_t node) {
  return node == 0 ? 0 : vesk::HostPointer(EffectWord(node + kNodeAnimation));
}

void PlayMotion(uintptr_t animation, uint32_t motion, uint32_t a, float frame) {
  HostAt<AnimPlayFn>(GameNodeAnimPlay)(animation, motion, a, 0, frame);
}

void ShakeAndRumble() {
  ShakeCamera(kTitanShake);
  RumblePad(0, kTitanRumble);
  RumblePad(1, kTitanRumble);
}

// True if either host state query answers non-zero for side 0 or side 1.
bool AnyoneActing() {
  const SideFn stateA = HostAt<SideFn>(GamePlayerStateA);
  const SideFn stateB = HostAt<SideFn>(GamePlayerStateB);
  return stateA(0) != 0 || stateB(0) != 0 || stateA(1) != 0 || stateB(1) != 0;
}

bool OwnTitanHost(uintptr_t host) { return TitanHost() == Owner(host) && HostTagged(host); }

// The actors a kind leaves behind with the host that armed it; kind 3's go with its group.
void RemoveKindActors(uint32_t kind, uint32_t owner) {
  if (owner == 0) return;
  if (kind == kKind3) {
    ReleaseGroupActors(owner);
    return;
  }
  EndActors(SceneActorKind(kind), owner, ActorEnding::DestroyInPlace);
}

// Callers pass only kinds 2..5, which index the kinds array from kFirstArmedKind.
SceneKindTrigger& KindTrigger(uint32_t kind) { return SceneTriggers().kinds[kind - kFirstArmedKind]; }

// The pair holds the addresses of these locals, so it is valid only for the length of the spawn1
// call.
void SpawnKind1(uintptr_t host, uintptr_t root, uint8_t forced) {
  const uint32_t node = static_cast<uint32_t>(root);
  const uint32_t owner = Owner(host);
  const ScenePair pair = {&node, &owner};
  g_entries->spawn1(&pair, forced);
}

// ---- the restart of the phase's animation

void RestartWagonPhase(uintptr_t host, uintptr_t animation) {
  TitanSyncState& s = TitanSync();
  TitanSceneTriggers& triggers = SceneTriggers();
  const uint32_t owner = Owner(host);
  PlayMotion(animation, kMotionWagon, 1, s.currentFrame + s.restartOffset);
  s.phase2Started = 1;
  triggers.phase2Host = 0;
  if (triggers.idle.host == owner) triggers.idle = {};
  if (OwnTitanHost(host)) triggers.phase2Host = owner;
  const float frame = EffectFloat(animation + kAnimationFrame);
  const bool timed = EffectWord(animation + kAnimationState) == kAnimationTimed && std::isfinite(frame);
  for (uint32_t kind = kKind2; kind <= kKind5; ++kind) {
    RemoveKindActors(kind, KindTrigger(kind).host);
    KindTrigger(kind) = timed ? SceneKindTrigger{owner, frame, 0.0f} : SceneKindTrigger{};
  }
}

// With the TITAN figure switch off, nothing plays, although Restart still clears restartPending.
// In training or in view mode 3, the root node is enabled and its animation is marked looping
// before the loop motion starts.
void RestartLoopPhase(uintptr_t root, uintptr_t animation) {
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_Titan)) return;
  if ((HostData(GameModeWord) & ~kModeLowBit) == kModeTraining || HostData(GameViewMode) == kViewHeadless) {
    HostAt<NodeEnableFn>(GameNodeEnable)(root, 1);
    MarkAnimationLooping(animation);
  }
  PlayMotion(animation, kMotionLoop, 1, 0.0f);
  TitanSync().figureActive = 1;
}

// The idle trigger is always cleared. It is re-armed with only the first-sound bit when sounds
// serve this host and the host owns TITAN, and that sound is played at once.
void RestartEntryPhase(uintptr_t host, uintptr_t animation) {
  TitanSceneTriggers& triggers = SceneTriggers();
  PlayMotion(animation, kMotionEntry, 0, TitanSync().currentFrame);
  triggers.idle = {};
  if (!TitanSoundsServe(host) || !OwnTitanHost(host)) return;
  triggers.idle = {Owner(host), kIdleFirstSound};
  g_entries->playIdle(1);
}

// A phase outside 0..2 plays nothing, but the pending restart is cleared anyway, so it is not
// retried.
void Restart(uintptr_t host, uintptr_t root, uintptr_t animation, uint32_t phase) {
  if (phase == kPhaseWagon) {
    RestartWagonPhase(host, animation);
  } else if (phase == kPhaseLoop) {
    RestartLoopPhase(root, animation);
  } else if (phase == kPhaseEntry) {
    RestartEntryPhase(host, animation);
  }
  TitanSync().restartPending = 0;
}

// ---- the timelines

void IdleTimeline(uintptr_t host, uint32_t phase) {
  IdleTrigger& idle = SceneTriggers().idle;
  const uint32_t owner = Owner(host);
  if (phase != kPhaseEntry) {
    if (idle.host == owner) idle = {};
    return;
  }
  if (!HostTagged(host)) return;
  if (idle.host != owner) idle = {owner, 0};
  const TitanSyncState& s = TitanSync();
  const bool sounds = TitanSoundsServe(host);
  if (s.currentFrame < s.previousFrame || !sounds) idle.pending = 0;
  if (ThresholdCrossed(s.previousFrame, s.currentFrame, kIdleShakeFrame)) {
    ShakeAndRumble();
    if (sounds) idle.pending |= kIdleShakeSounds;
  }
  if (sounds && ThresholdCrossed(s.previousFrame, s.currentFrame, kIdleLateFrame)) idle.pending |= kIdleLateSound;
  if (sounds) g_entries->playIdle(1);
}

// Runs only for the host that RestartWagonPhase recorded. Leaving phase 2 or losing ownership
// clears that record, and nothing plays again until the next wagon restart. Each creak mark stops
// and then replays the same sound.
void WagonTimeline(uintptr_t host, uint32_t phase) {
  TitanSceneTriggers& triggers = SceneTriggers();
  if (triggers.phase2Host != Owner(host)) return;
  if (phase != kPhaseWagon || !OwnTitanHost(host)) {
    triggers.phase2Host = 0;
    return;
  }
  const TitanSyncState& s = TitanSync();
  const auto crossed = [&s](float frame) { return ThresholdCrossed(s.previousFrame, s.currentFrame, frame); };
  // The sound calls themselves stay silent while the TITAN chain does not serve the host.
  if (crossed(kWagonStartFrame)) PlayTitanSound(host, kWagonStartSound, kTitanRootNode);
  for (const float frame : kWagonCreakFrames) {
    if (crossed(frame)) ReplayTitanSound(host, kWagonCreakSound, kTitanRootNode);
  }
  if (crossed(kWagonPullFrame)) PlayTitanSound(host, kWagonPullSound, kTitanRootNode);
  if (crossed(kWagonFallFrame)) {
    ShakeAndRumble();
    for (const uint32_t sound : kWagonFallSounds) PlayTitanSound(host, sound, kIdleShakeNode);
  }
}

// Only sets figureActive and never clears it, so the head keeps tracking until ResetTitanSyncState
// or a loop restart decides otherwise.
void ActiveFrames(uint32_t phase) {
  TitanSyncState& s = TitanSync();
  const bool entry = phase == kPhaseEntry && ThresholdCrossed(s.previousFrame, s.currentFrame, kEntryActiveFrame);
  const bool wagon = phase == kPhaseWagon && ThresholdCrossed(s.previousFrame, s.currentFrame, kWagonActiveFrame);
  if (entry || wagon) s.figureActive = 1;
}

// The spawn latch is one byte shared by all phases. In the loop, a fighter acting sets it after a
// forced spawn. While it stays set and nobody acts, the node event is posted only once the host's
// body count is non-zero, and then the latch is cleared. With the latch clear, an unforced spawn
// comes at every multiple of 500 frames.
void FigureSpawn(uintptr_t host, uintptr_t root, uint32_t phase, bool anyone) {
  uint8_t& latch = SceneTriggers().figureSpawn;
  const TitanSyncState& s = TitanSync();
  const auto crossed = [&s](float frame) { return ThresholdCrossed(s.previousFrame, s.currentFrame, frame); };
  if (phase == kPhaseWagon) {
    if (latch != 0 && crossed(kWagonEventFrame)) {
      PostWagonNodeEvent(host);
      latch = 0;
    }
  } else if (phase == kPhaseLoop) {
    // Example: previous 990, current 1010, period 500: floor(2.02) = 2 is greater than floor(1.98)
    // = 1, so it is true.
    const bool period = MultipleCrossed(s.previousFrame, s.currentFrame, kSpawnPeriod);
    if (anyone) {
      if (latch == 0) SpawnKind1(host, root, 1);
      latch = 1;
    } else if (latch == 0) {
      if (period) SpawnKind1(host, root, 0);
    } else if (EffectWord(host + offsetof(Ps4Host, bodyCount)) != 0) {
      PostWagonNodeEvent(host);
      if (period) SpawnKind1(host, root, 0);
      latch = 0;
    }
  } else if (phase == kPhaseEntry) {
    if (crossed(kEntryForcedFrame)) {
      SpawnKind1(host, root, 1);
    } else if (crossed(kEntryEventFrame)) {
      PostWagonNodeEvent(host);
    }
  }
}

// ---- the scene-effect kinds 2..5

void DisarmKind(uint32_t kind, uint32_t owner) {
  KindTrigger(kind) = {};
  if (kind != kKind2) RemoveKindActors(kind, owner);
}

// The marks are frames elapsed since arming, checked over the window from last to elapsed. Kind 4
// is anchored at node 61 and the others at the root node, and a missing node or model skips every
// mark.
void FireKind(uint32_t kind, uintptr_t host, uintptr_t root, float last, float elapsed) {
  const auto crossed = [last, elapsed](float frame) { return ThresholdCrossed(last, elapsed, frame); };
  const uintptr_t node = kind == kKind4 ? NodeAt(host, kKind4Node) : root;
  if (node == 0) return;
  const uint32_t model = EffectModel(node, host);
  if (model == 0) return;
  switch (kind) {
    case kKind2:
      if (crossed(kKind2Spawn)) g_entries->spawn2(model, node, host);
      break;
    case kKind3:
      if (crossed(kKind3Spawn)) g_entries->spawn3(model, node, host, HostAt<ActorModelFn>(GameActorModel)(kBoneSide));
      if (crossed(kKind3Stop)) g_entries->stop3(host);
      break;
    case kKind4:
      if (crossed(kKind4Spawn)) g_entries->spawn4(model, node, host);
      if (crossed(kKind4Stop)) g_entries->stop4(host);
      break;
    default:
      if (crossed(kKind5Spawn)) g_entries->spawn5(model, node, host);
      break;
  }
}

// Only triggers armed by this host are handled. A trigger is disarmed when the host lost its tag,
// the animation is no longer timed, elapsed is not finite, or elapsed went below its last value,
// as after a rewind. lastElapsed moves on even while effects are off, so switching effects on
// later does not fire marks already passed.
void SceneKindTriggers(uintptr_t host, uintptr_t root, uintptr_t animation) {
  const uint32_t owner = Owner(host);
  const bool tagged = HostTagged(host);
  const bool timed = EffectWord(animation + kAnimationState) == kAnimationTimed;
  for (uint32_t kind = kKind2; kind <= kKind5; ++kind) {
    SceneKindTrigger& trigger = KindTrigger(kind);
    if (trigger.host != owner) continue;
    const float elapsed = EffectFloat(animation + kAnimationFrame) - trigger.startFrame;
    if (!tagged || !timed || !std::isfinite(elapsed) || elapsed < trigger.lastElapsed) {
      DisarmKind(kind, owner);
      continue;
    }
    if (TitanEffectsOn()) FireKind(kind, host, root, trigger.lastElapsed, elapsed);
    trigger.lastElapsed = elapsed;
  }
}

// Reads the node's 16 local floats in place and rotates the x and z of each 4-float row about the
// vertical axis by yaw. It leaves the second and fourth floats of each row as they are, then hands
// the matrix to the host's set-local call.
void RotateLocal(uintptr_t node, float yaw) {
  float local[kLocalFloats];
  std::memcpy(local, reinterpret_cast<const void*>(node + kNodeLocalRows), sizeof local);
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  for (uint32_t row = 0; row < kLocalFloats; row += kRowFloats) {
    const float x = local[row];
    const float z = local[row + 2];
    local[row] = x * c + z * s;
    local[row + 2] = z * c - x * s;
  }
  HostAt<SetLocalFn>(GameNodeSetLocal)(node, reinterpret_cast<uintptr_t>(local));
}

// Not ready when the node is null, its held bit is set, it has no animation, or the animation's
// posed bit is clear.
bool HeadNodeReady(uintptr_t node) {
  if (node == 0 || (EffectWord(node + kNodeFlags) & kNodeHeadHeld) != 0) return false;
  const uintptr_t animation = AnimationOf(node);
  return animation != 0 && (EffectWord(animation + kAnimationFlags) & kAnimationHeadPosed) != 0;
}

}  // namespace

// A mark fires when it lies in [previous, current); a backward or zero step never fires. Example:
// 54→55 misses mark 55, and 55→56 fires it.
bool ThresholdCrossed(float previous, float current, float threshold) {
  return previous <= threshold && threshold < current;
}

bool MultipleCrossed(float previous, float current, float period) {
  return std::floor(current / period) > std::floor(previous / period);
}

// The target is clamped to within kHeadTurnStep of the current yaw and to ±kHeadTurnLimit, so the
// head turns at most one step per frame.
float StepHeadYaw(float yaw, float target) {
  const float low = std::max(yaw - kHeadTurnStep, -kHeadTurnLimit);
  const float high = std::min(yaw + kHeadTurnStep, kHeadTurnLimit);
  return std::min(std::max(target, low), high);
}

// Normalizes (dx, dz) unless it is near zero, and the clamp keeps asin's input in range in that
// case and under rounding. Example: dx 3, dz 4 normalize to 0.6, 0.8; asin(-0.8) ≈ -0.927, which
// becomes 0.927 because dx > 0.
float HeadTarget(float dx, float dz) {
  const float squared = dx * dx + dz * dz;
  if (squared > kHeadNearZero) {
    const float length = std::sqrt(squared);
    dx /= length;
    dz /= length;
  }
  const float target = std::asin(std::clamp(-dz, -1.0f, 1.0f));
  return dx > 0.0f ? -target : target;
}

// A host that lost its tag resets the shared figure state and logs it. Without an animation
// nothing runs and the frames do not advance. In received-state mode a phase change forces a
// restart from frame 0, and frames are not advanced here. Otherwise a finished entry or wagon
// track switches to the loop, which never counts as finished, with the restart run on the next
// call.
void TitanFigureStep(uintptr_t host, float step) {
  TitanSyncState& s = TitanSync();
  if (!HostTagged(host)) {
    SceneTriggers().figureHost = 0;
    ResetTitanSyncState();
    EsLogf("TITAN: titan figure host %08lX lost its tag; its timeline is reset.", static_cast<unsigned long>(Owner(host)));
    return;
  }
  const uintptr_t root = NodeAt(host, kTitanRootNode);
  const uintptr_t animation = AnimationOf(root);
  if (animation == 0) return;
  const uintptr_t track = vesk::HostPointer(EffectWord(animation + kAnimationTrack));
  bool busy = track == 0 || EffectWord(track + kTrackPlaying) != 0;
  const bool follow = ReceivedStateMode();
  uint32_t phase = s.phase;
  // Taken before the switch to the loop below, so the frame on which the loop is chosen counts
  // nobody as acting.
  const bool anyone = phase == kPhaseLoop && AnyoneActing();
  if (follow) {
    if (phase != s.receivedPhaseSeen) {
      s.restartPending = 1;
      s.previousFrame = 0.0f;
    }
    s.receivedPhaseSeen = phase;
  }
  if (s.restartPending != 0) {
    Restart(host, root, animation, phase);
  } else {
    if (phase == kPhaseLoop) busy = true;
    if (!busy && !follow) {
      phase = s.phase = kPhaseLoop;
      s.previousFrame = s.currentFrame = 0.0f;
      s.restartPending = 1;
    }
  }
  IdleTimeline(host, phase);
  WagonTimeline(host, phase);
  ActiveFrames(phase);
  FigureSpawn(host, root, phase, anyone);
  // The window the timelines above used is closed here: the next call checks the span from this
  // frame to this frame plus step.
  s.frameStep = step;
  s.previousFrame = s.currentFrame;
  if (!follow) s.currentFrame += step;
  SceneKindTriggers(host, root, animation);
}

// Nodes 59 and 60 must exist, so the count must be at least 61 and below the limit. The target is
// the direction from the two head nodes' midpoint to the fighters' midpoint in x and z; the
// position's z is 8 bytes after x. Both nodes take the same stepped yaw.
void TitanHeadStep(uintptr_t host) {
  if (!TitanComponentLive(host) || HostData(GameViewMode) == kViewHeadless) return;
  TitanSyncState& s = TitanSync();
  if (s.figureActive == 0) {
    s.headYaw = 0.0f;
    return;
  }
  const uint32_t count = EffectWord(host + kHostNodeCount);
  if (count < kHeadMinNodes || count >= kNodeCountLimit) return;
  const uintptr_t left = NodeAt(host, kHeadLeftNode);
  const uintptr_t right = NodeAt(host, kHeadRightNode);
  if (!HeadNodeReady(left) || !HeadNodeReady(right)) return;
  const uintptr_t p0 = HostBase() + GamePlayerBlocks;
  const uintptr_t p1 = p0 + kPlayerBlockBytes;
  const float fightersX = (EffectFloat(p0 + kPlayerX) + EffectFloat(p1 + kPlayerX)) * 0.5f;
  const float fightersZ = (EffectFloat(p0 + kPlayerZ) + EffectFloat(p1 + kPlayerZ)) * 0.5f;
  const float headX = (EffectFloat(left + kNodePosition) + EffectFloat(right + kNodePosition)) * 0.5f;
  const float headZ = (EffectFloat(left + kNodePosition + 8) + EffectFloat(right + kNodePosition + 8)) * 0.5f;
  const float yaw = StepHeadYaw(s.headYaw, HeadTarget(fightersX - headX, fightersZ - headZ));
  RotateLocal(left, yaw);
  RotateLocal(right, yaw);
  s.headYaw = yaw;
}

// A null table restores the default entries.
void SetSceneEffectEntriesForTest(const SceneEffectEntries* entries) {
  g_entries = entries != nullptr ? entries : &kSceneEntries;
}

}  // namespace TarnMaps::ExtraStages
