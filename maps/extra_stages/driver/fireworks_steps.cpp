/*
 * Runs the FIREWORKS stage's per-frame gimmicks for one host: it applies a received spectator-sync
 * record, moves the ball from launch request through delay, launch and flight, then drops and
 * lands coconuts and keeps the row and brazier flames lit with a relighting wave. The ball's
 * progress lives in the HostRow ball fields (trigger, launched, launchDelay, launchPending,
 * armed). Each step reads what the one before it set, so LaunchRequest, LaunchDelayStep and
 * LaunchAndFlight must run in that order within a frame. Coconut and effects-row state are shared
 * globals looked up by host, and g_flightFrames counts frames since the latest launch.
 */
#include "maps/extra_stages/driver/fireworks_steps.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/ball/ball_effect.h"
#include "maps/extra_stages/ball/ball_finish.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/driver/titan_figure.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/effects/fireworks_flames.h"
#include "maps/extra_stages/effects/sky_show.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/lifecycle/host_lifecycle.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/slots/fireworks_interface.h"

namespace TarnMaps::ExtraStages {

// Frames added to the base launch delay, indexed by the fighter kind byte; kind 0 adds -6 and kind
// 4 adds 8.
const int32_t BallDelayAdjust[kBallDelayAdjustCount] = {
    -6, -7, 2,  0,  8,  0,  -7, -5, 1,  -4, -5, -3, -3, -4, -5, -5, 0,  0, 0, -5, -5, -3, 0, 0, -4,
    0,  0,  0,  0,  -6, -5, -4, -2, -4, 0,  0,  0,  0,  0,  1,  0,  1,  2, 2, 5,  -4, -2, 1, -2};

namespace {

using ComponentFn = void(VESK_THISCALL*)(uintptr_t component);
using ObjectFn = uint32_t(VESK_CDECL*)();
using BallTimeFn = float(VESK_CDECL*)(uint32_t player);
using ShakeAtFn = void(VESK_CDECL*)(uintptr_t camera, float x, float y, float z, float w, uint32_t kind, float scale);
using MotionFn = void(VESK_CDECL*)(uintptr_t node, uint32_t a, uint32_t b, uint32_t c, float speed);
using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t one, uintptr_t zero);
using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);
using NodeFn = void(VESK_THISCALL*)(uintptr_t node);
using NodeFloatsFn = void(VESK_THISCALL*)(uintptr_t node, const float* values);

constexpr uint32_t kBallLaunchCue = 0x40120014;
constexpr uint32_t kWaveCue = 0x40120011;
constexpr uint32_t kBallEffectNode = 102;
// Compared with the flight counter before it is incremented, so 0, 19 and 59 are the 1st, 20th and
// 60th flight frames, matching the labels below.
constexpr uint32_t kFlightLogFrames[3] = {0, 19, 59};
constexpr const char* kFlightLogLabels[3] = {"frame1", "frame20", "frame60"};
constexpr float kBallMotionSpeed = 7.0f;
constexpr uint32_t kShakeKind = 4;
constexpr float kShakeScale = 1.0f;

// Nodes 5..28 are hidden once, but only 5..16 are also put to sleep when they have physics.
constexpr uint32_t kFirstCoconutNode = 5;
constexpr uint32_t kLastCoconutNode = 28;
constexpr uint32_t kLastSleepingNode = 16;
// Hidden only when the HideInitNodes switch is on.
constexpr uint32_t kInitNodes[3] = {2, 3, 4};
constexpr uint32_t kDropNodeA = 17;
constexpr uint32_t kDropNodeB = 23;
// A drop happens only while TotalLanded is 5 or less; past that an armed drop is disarmed without
// dropping.
constexpr uint32_t kMaxLandedForDrop = 5;
constexpr uint32_t kFallLogFrame = 20;
// A falling coconut lands after 71 steps even if the height never entered the landing band.
constexpr uint32_t kFallFramesLimit = 71;
// Landing band: a height of at least 0 and below 0.5.
constexpr float kLandBelow = 0.5f;
// Caps player 0's squared distance so a huge value still compares as a number against player 1's.
constexpr float kFarAway = 1.0e30f;

constexpr uint32_t kBrazierNodes[10] = {52, 53, 54, 55, 56, 57, 58, 59, 60, 61};
// These two braziers are spawned only while their bit in the host's stateBits is clear; 10 fixed
// plus 2 gives kBrazierTotal.
constexpr uint32_t kBrokenBrazierA = 62, kBrokenBrazierB = 65;
constexpr uint32_t kBrazierBrokenBitA = 0x100, kBrazierBrokenBitB = 0x200;
constexpr uint32_t kBrazierTotal = 12;
// Each relight moves the left and right wave fronts two flames outwards.
constexpr int32_t kWaveStep = 2;
// A toggle that opens a new window gets the burst variant; toggles inside a running window get the
// relit variant and do not extend it.
constexpr int32_t kBurstWindowFrames = 30;
constexpr uint32_t kMatrixFloats = 16;

// Frames since the last launch; zeroed by Launch and read through BallFlightFrames.
uint32_t g_flightFrames = 0;

uint32_t Word(uintptr_t address) { return EffectWord(address); }

// True only for a non-null host that carries the PS4 host tag and the FIREWORKS stage id.
bool TaggedFireworks(uintptr_t host) {
  return host != 0 && Word(host + offsetof(Ps4Host, tag)) == kPs4HostTag &&
         Word(host + offsetof(Ps4Host, hostStageId)) == kFireworksStageId;
}

// Null unless the host has a row and that row is the fireworks variant, so every ball step is
// skipped for other rows.
HostRow* BallRow(uintptr_t host) {
  HostRow* row = FindHostRow(host);
  return row != nullptr && row->variant == kVariantFireworks ? row : nullptr;
}

// Does nothing for a null node or a node without a render object; otherwise shows or hides it
// against the host's display.
void Show(uintptr_t host, uintptr_t node, bool visible) {
  if (node == 0) return;
  const uint32_t render = Word(node + kNodeRenderObject);
  if (render == 0) return;
  HostAt<NodeShowFn>(GameNodeShow)(render, visible ? 1 : 0, host + kHostDisplay);
}

// Adds or removes the node in the host's solid list; a null node is ignored.
void Collide(uintptr_t host, uintptr_t node, bool on) {
  if (node == 0) return;
  HostAt<SolidNodeFn>(GameNodeCollision)(host + kHostSolidList, node, on ? 1 : 0);
}

// Writes the enabled byte of the first body only, and only when the row has a body block and at
// least one body.
void EnableFirstBody(const HostRow& row, uint8_t enabled) {
  if (row.block != 0 && row.bodyCount != 0) {
    *reinterpret_cast<uint8_t*>(vesk::HostPointer(row.block) + kBodyEnabled) = enabled;
  }
}

// ---- step 1

void TakeReceivedLaunch(uintptr_t host, HostRow& row, const FireworksSyncState& record) {
  // A received launch skips the delay: launched and launchPending are set together. Because the
  // receive step runs before FireworksBallSteps, LaunchAndFlight starts the animation in the same
  // frame.
  row.ball.trigger = 0;
  row.ball.launched = 1;
  row.ball.launchPending = 1;
  row.ball.armed = 0;
  row.ball.launchDelay = kNoLaunchDelay;
  row.ball.aux = record.player;
  EnableFirstBody(row, 1);
  const uintptr_t ball = NodeAt(host, kBallNode);
  Collide(host, ball, true);
  Show(host, ball, true);
  EsLog("FIREWORKS spectator: ball launch received.");
}

// ---- steps 2 to 4

void LaunchRequest(HostRow& row, uintptr_t host) {
  // Trigger 1 is a pending request; a nonzero body gate on the fight object keeps it waiting, and
  // the trigger stays set so the request is retried next frame.
  if (row.ball.trigger != 1) return;
  const uint32_t fight = HostAt<ObjectFn>(GameFightObject)();
  // Without the fight object the gate cannot be read: the trigger waits as it would.
  if (fight == 0 || Word(vesk::HostPointer(fight) + kFightObjectBodyGate) != 0) return;
  // The low bit of aux picks player 0 or 1, and with it the fighter block whose kind byte and ball
  // time set the delay.
  const uint32_t player = row.ball.aux & 1u;
  const uintptr_t block = HostBase() + GamePlayerBlocks + kPlayerBlockBytes * player;
  const uint8_t kind = *reinterpret_cast<const uint8_t*>(block + kFighterKindByte);
  const float time = HostAt<BallTimeFn>(GameBallTimeQuery)(player);
  // launchPending stays 0 here; LaunchDelayStep sets it when the countdown ends. A result of -1 or
  // any other negative delay makes LaunchDelayStep return early every frame, so the ball is never
  // shown.
  row.ball.launchDelay = BallLaunchDelay(kind, time);
  row.ball.trigger = 0;
  row.ball.launched = 1;
  row.ball.armed = 0;
  EnableFirstBody(row, 1);
  Collide(host, NodeAt(host, kBallNode), true);
}

void LaunchDelayStep(HostRow& row, uintptr_t host) {
  if (row.ball.launched != 1 || row.ball.launchDelay < 0) return;
  // Delay 0 fires at once. Delay N fires on the call that brings it to 0; with 3 the values are
  // 3→2, 2→1, 1→0, so the ball shows on the third frame, counting the request frame.
  if (row.ball.launchDelay != 0 && --row.ball.launchDelay != 0) return;
  // Reset to -1 so the countdown cannot fire a second time.
  row.ball.launchDelay = kNoLaunchDelay;
  row.ball.launchPending = 1;
  Show(host, NodeAt(host, kBallNode), true);
  ++BallCounts().launches;
}

// Runs before the launched check, so a contact finish keeps shaking the camera at the ball's
// position for contactHold frames even after the ball is no longer launched.
void ContactHold(HostRow& row, uintptr_t host) {
  if (row.ball.contactHold == 0) return;
  --row.ball.contactHold;
  const uintptr_t ball = NodeAt(host, kBallNode);
  if (ball == 0) return;
  const uintptr_t local = ball + kNodePosition;
  HostAt<ShakeAtFn>(GameCameraShakeAt)(HostAt<ObjectFn>(GameCameraGet)(), EffectFloat(local), EffectFloat(local + 4),
                                       EffectFloat(local + 8), EffectFloat(local + 12), kShakeKind, kShakeScale);
}

// Used when the ball node or its animation is missing. It clears every launch flag and disables
// the body, collision and visibility; Collide and Show accept a null ball.
void ResetMissingBall(HostRow& row, uintptr_t host, uintptr_t ball) {
  LogBallDiag(host, "missing-animation");
  StopBallTrails(host);
  row.ball.launched = 0;
  row.ball.launchPending = 0;
  row.ball.armed = 0;
  row.ball.launchDelay = kNoLaunchDelay;
  EnableFirstBody(row, 0);
  Collide(host, ball, false);
  Show(host, ball, false);
}

// Builds the trail only with the Effects switch on, on a tagged FIREWORKS host, with node 102
// present, no trail already live and a model found for the node.
void BuildLaunchTrail(uintptr_t host) {
  if (!GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Effects) || !TaggedFireworks(host)) return;
  const uintptr_t node = NodeAt(host, kBallEffectNode);
  if (node == 0 || BallTrailLive(host)) return;
  const uint32_t model = EffectModel(node, host);
  if (model != 0) BuildBallEffect(model, node, host, kBallTrail);
}

// Turns a pending launch into an armed flight. It returns to LaunchAndFlight before Flight runs,
// so the first Flight call comes next frame with the counter at 0.
void Launch(HostRow& row, uintptr_t host, uintptr_t ball) {
  row.ball.launchPending = 0;
  row.ball.armed = 1;
  g_flightFrames = 0;
  LogBallDiag(host, "launch-before-play");
  BuildLaunchTrail(host);
  if (FireworksAudioActive(static_cast<uint32_t>(host))) {
    HostAt<NodeSoundFn>(GameNodeSound)(kBallLaunchCue, ball, 1, 0);
  }
  HostAt<MotionFn>(GameNodeMotion)(ball, 1, 0, 0, kBallMotionSpeed);
  LogBallDiag(host, "launch-after-play");
}

void Flight(uintptr_t host, uintptr_t animation) {
  // Post-increment: the value checked against the log frames is the count before this frame.
  const uint32_t before = g_flightFrames++;
  for (size_t i = 0; i < std::size(kFlightLogFrames); ++i) {
    if (before == kFlightLogFrames[i]) LogBallDiag(host, kFlightLogLabels[i]);
  }
  const uint32_t track = Word(animation + kAnimationTrack);
  // The flight ends when the track exists and its second word is 0. A missing track never ends the
  // flight here.
  if (track == 0 || Word(vesk::HostPointer(track) + 4) != 0) return;
  LogBallDiag(host, "finish-animation-ended");
  FinishBallBeforeHide(host);
}

// Order within the frame: camera shake countdown, then the missing-ball reset, launch or flight.
// Only one of the last three runs per frame.
void LaunchAndFlight(HostRow& row, uintptr_t host) {
  ContactHold(row, host);
  if (row.ball.launched != 1) return;
  const uintptr_t ball = NodeAt(host, kBallNode);
  const uintptr_t animation = ball == 0 ? 0 : vesk::HostPointer(Word(ball + kNodeAnimation));
  if (animation == 0) {
    ResetMissingBall(row, host, ball);
    return;
  }
  if (row.ball.launchPending == 1) {
    Launch(row, host, ball);
    return;
  }
  if (row.ball.armed == 1) Flight(host, animation);
}

// ---- step 5

void HideCoconutNodes(uintptr_t host, CoconutState& s) {
  // Runs once per owner; nodesHidden stops it being repeated on later frames.
  for (uint32_t n = kFirstCoconutNode; n <= kLastCoconutNode; ++n) {
    const uintptr_t node = NodeAt(host, n);
    Show(host, node, false);
    if (node != 0 && n <= kLastSleepingNode && Word(node + kNodePhysics) != 0) {
      HostAt<NodeFn>(GameNodeSleep)(node);
    }
  }
  const bool hideInit = GimmickSwitch(EsKey::Gimmicks_FIREWORKS_HideInitNodes);
  if (hideInit) {
    for (uint32_t n : kInitNodes) Show(host, NodeAt(host, n), false);
  }
  s.nodesHidden = 1;
  LogCoconut(hideInit ? "nodes hidden (coconuts + 2-4 ; ball 1 kept)" : "nodes hidden (coconuts)");
}


// Reads the host's fall curve table. The index is clamped to kFallCurveLast, so every later frame
// repeats the last height.
float FallHeight(uint32_t frame) {
  return EffectFloat(HostBase() + GameFallCurve + sizeof(float) * (frame < kFallCurveLast ? frame : kFallCurveLast));
}

// Sums the squared differences over kCoconutAxes consecutive floats starting at the player's X.
float SquaredDistance(uint32_t player, const float (&target)[kCoconutAxes]) {
  const uintptr_t block = HostBase() + GamePlayerBlocks + kPlayerBlockBytes * player + kPlayerX;
  float sum = 0.0f;
  for (uint32_t axis = 0; axis < kCoconutAxes; ++axis) {
    const float d = EffectFloat(block + sizeof(float) * axis) - target[axis];
    sum += d * d;
  }
  return sum;
}

void DropCoconut(uintptr_t host, CoconutState& s) {
  // The base node is 23 when the host word is set and 17 otherwise, offset by the landed count;
  // with the word clear and 2 landed, node 19 drops.
  const uint32_t first = Word(HostBase() + kCoconutSetWord) != 0 ? kDropNodeB : kDropNodeA;
  const uintptr_t node = NodeAt(host, first + TotalLanded(s));
  if (node == 0) return;
  float nearest = SquaredDistance(0, s.target);
  if (nearest > kFarAway) nearest = kFarAway;
  // Drops over the player nearer the target; a tie goes to player 0.
  const uint32_t player = SquaredDistance(1, s.target) < nearest ? 1 : 0;
  if (Word(node + kNodePhysics) != 0) HostAt<NodeFn>(GameNodeSleep)(node);
  const uintptr_t fighter = HostBase() + GamePlayerBlocks + kPlayerBlockBytes * player;
  // x and z come from the chosen fighter, y is the curve's frame-0 height and w keeps the node's
  // own value.
  const float start[4] = {EffectFloat(fighter + kPlayerX), FallHeight(0), EffectFloat(fighter + kPlayerZ),
                          EffectFloat(node + kNodePosition + 12)};
  HostAt<NodeFloatsFn>(GameNodeSetPosition)(node, start);
  float rotation[kMatrixFloats];
  RandomCoconutRotation(rotation);
  HostAt<NodeFloatsFn>(GameNodeSetLocal)(node, rotation);
  Show(host, node, true);
  // Stored as a 32-bit word; FallStep turns it back into a pointer with HostPointer.
  s.fallingNode = static_cast<uint32_t>(node);
  s.stunGiven = 0;
  s.stunCuePlayed = 0;
  s.falling = 1;
  s.landRequest = 0;
  s.fallFrames = 0;
  LogCoconutNode("drop", node);
}

// Keeps x, z and w and sets y from the curve. The counter is read before it is incremented, so the
// first step reuses the frame-0 drop height.
void FallStep(uintptr_t host, CoconutState& s) {
  const uintptr_t node = vesk::HostPointer(s.fallingNode);
  const float height = FallHeight(s.fallFrames);
  const uintptr_t local = node + kNodePosition;
  const float position[4] = {EffectFloat(local), height, EffectFloat(local + 8), EffectFloat(local + 12)};
  HostAt<NodeFloatsFn>(GameNodeSetPosition)(node, position);
  if (++s.fallFrames == kFallLogFrame) LogCoconutNode("falling f20", node);
  if ((height >= 0.0f && height < kLandBelow) || s.fallFrames >= kFallFramesLimit) LandCoconut(host);
}

// Runs only for the owning host. Per frame it does at most one of: count down the drop timer, land
// on request, or advance the fall, in that priority. A timer of 2.5 counts 1.5, 0.5, -0.5 and the
// drop comes on the fourth frame.
void CoconutStep(uintptr_t host) {
  CoconutState& s = Coconuts();
  if (!GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Coconuts) || s.owner != static_cast<uint32_t>(host)) return;
  if (s.nodesHidden == 0) HideCoconutNodes(host, s);
  if (s.dropArmed != 0) {
    if (s.dropTimer > 0.0f) {
      s.dropTimer -= 1.0f;
      return;
    }
    s.dropArmed = 0;
    if (TotalLanded(s) <= kMaxLandedForDrop) DropCoconut(host, s);
  } else if (s.landRequest != 0) {
    s.landRequest = 0;
    LandCoconut(host);
  } else if (s.fallingNode != 0 && s.falling == 1) {
    FallStep(host, s);
  }
}

// ---- step 6

bool CreateFlames(uintptr_t host, FireworksEffectsRow& row) {
  // Every row flame node must exist and have a model; otherwise nothing is spawned, created stays
  // 0, and FlameStep tries again next frame.
  for (uint32_t i = 0; i < kRowFlames; ++i) {
    const uintptr_t node = NodeAt(host, kRowFlameFirstNode + i);
    if (node == 0 || EffectModel(node, host) == 0) return false;
  }
  row.created = 1;
  for (uint32_t i = 0; i < kRowFlames; ++i) SpawnRowFlame(host, i, kRowFlameSteady);
  const uint32_t bits = Word(host + offsetof(Ps4Host, stateBits));
  uint32_t created = 0;
  for (uint32_t node : kBrazierNodes) created += SpawnBrazierFlame(host, node, kBrazierSteady);
  if ((bits & kBrazierBrokenBitA) == 0) created += SpawnBrazierFlame(host, kBrokenBrazierA, kBrazierSteady);
  if ((bits & kBrazierBrokenBitB) == 0) created += SpawnBrazierFlame(host, kBrokenBrazierB, kBrazierSteady);
  // created sums SpawnBrazierFlame's results, so the log shows how many of the 12 braziers
  // actually got an actor.
  EsLogf("FIREWORKS brazier flames: %u/%u actors created.", static_cast<unsigned>(created),
         static_cast<unsigned>(kBrazierTotal));
  return true;
}

void StopRowFlame(uintptr_t host, uint32_t index, uint32_t variant) {
  const uintptr_t node = NodeAt(host, kRowFlameFirstNode + index);
  if (node != 0) StopRowFlames(host, node, variant);
}

bool InRow(int32_t index) { return index >= 0 && index < static_cast<int32_t>(kRowFlames); }

// When the countdown reaches 0, each front still inside the row is relit and moved two places out,
// and the countdown restarts. With origin 4 the left front relights 2, then 0, then stops at -2.
void WaveStep(uintptr_t host, FireworksEffectsRow& row) {
  if (--row.waveCountdown == 0) {
    if (row.leftFront >= 0) {
      RelightRowFlame(host, static_cast<uint32_t>(row.leftFront));
      row.leftFront -= kWaveStep;
      row.waveCountdown = kWaveCountdownStart;
    }
    if (InRow(row.rightFront)) {
      RelightRowFlame(host, static_cast<uint32_t>(row.rightFront));
      row.rightFront += kWaveStep;
      row.waveCountdown = kWaveCountdownStart;
    }
  }
  // The wave ends only when both fronts have left the row. Every row flame is then stopped and
  // respawned steady, so relit flames return to the steady look.
  if (row.leftFront >= 0 || row.rightFront < static_cast<int32_t>(kRowFlames)) return;
  row.waveActive = 0;
  row.waveCountdown = kWaveCountdownStart;
  for (uint32_t i = 0; i < kRowFlames; ++i) {
    StopRowFlame(host, i, kRowFlameSteady);
    SpawnRowFlame(host, i, kRowFlameSteady);
  }
}

// Recording appliedToggle makes each toggle change start exactly one wave. A new toggle during a
// wave restarts both fronts from the new index.
void StartWave(uintptr_t host, FireworksEffectsRow& row) {
  const uint32_t index = static_cast<uint32_t>(row.toggleIndex);
  row.appliedToggle = row.toggle;
  row.waveOrigin = row.toggleIndex;
  if (row.burstWindow == 0) row.burstWindow = kBurstWindowFrames;
  row.leftFront = row.toggleIndex - kWaveStep;
  row.rightFront = row.toggleIndex + kWaveStep;
  row.waveActive = 1;
  row.waveCountdown = kWaveCountdownStart;
  // All three variants on the origin flame are stopped before the new burst or relit flame and its
  // embers are spawned.
  for (uint32_t variant : {kRowFlameSteady, kRowFlameBurst, kRowFlameEmbers}) StopRowFlame(host, index, variant);
  SpawnRowFlame(host, index, row.burstWindow == kBurstWindowFrames ? kRowFlameBurst : kRowFlameRelit);
  SpawnRowFlame(host, index, kRowFlameEmbers);
  const uintptr_t node = NodeAt(host, kRowFlameFirstNode + index);
  // The sound is skipped when the origin node is missing or FIREWORKS audio is inactive for this
  // host; the flames are already spawned by then.
  if (node == 0 || !FireworksAudioActive(static_cast<uint32_t>(host))) return;
  float place[kMatrixFloats] = {};
  HostNodeTransform(reinterpret_cast<uintptr_t>(place), node);
  PlayNodeSoundAt(kWaveCue, node, EffectHostWord(place), 0, 0);
}

// Order per frame: create the flames if needed, tick the burst window, advance a running wave,
// then start a wave for a new toggle. The window is decremented before StartWave reads it.
void FlameStep(uintptr_t host) {
  FireworksEffectsRow* row = EffectsRowOf(host);
  if (row == nullptr) return;
  if (row->created == 0 && !CreateFlames(host, *row)) return;
  if (row->burstWindow > 0) --row->burstWindow;
  if (row->waveActive == 1) WaveStep(host, *row);
  // A toggle whose index is outside the row is not applied, so it is checked again every frame.
  if (row->toggle != row->appliedToggle && InRow(row->toggleIndex)) StartWave(host, *row);
}

}  // namespace

// Kind 0 with ball time 10: 94.5 - 10 = 84.5, plus -6 gives 78.5, truncated to 78. A kind above 48
// adds 0, so the result is 84. Kind 3 always gives 0.
int32_t BallLaunchDelay(uint8_t fighterKind, float ballTime) {
  if (fighterKind == kInstantLaunchFighter) return 0;
  const int32_t adjust = fighterKind < kBallDelayAdjustCount ? BallDelayAdjust[fighterKind] : 0;
  // Each operation rounds to single precision (SSE in both builds), as the host computes it.
  const float base = kBallDelayBase - ballTime;
  const float sum = base + static_cast<float>(adjust);
  constexpr float kLimit = 2147483648.0f;
  // Checked before the cast, because converting a non-finite or out-of-range float to int32 is
  // undefined.
  if (!std::isfinite(sum) || sum >= kLimit || sum <= -kLimit) return kNoLaunchDelay;
  return static_cast<int32_t>(sum);
}

uint32_t& BallFlightFrames() { return g_flightFrames; }

// Only the host the sync record is registered to, and only while the record is registered. pending
// is cleared before the component call, so a 1 afterwards comes from this frame's call.
void FireworksReceiveStep(uintptr_t host) {
  FireworksSyncState& record = FireworksSync();
  if (host == 0 || record.registeredHost != static_cast<uint32_t>(host) || !FireworksSyncRegistered(record)) return;
  record.pending = 0;
  HostAt<ComponentFn>(GameAllocSiteA)(vesk::HostPointer(EffectHostWord(&record.component)));
  HostRow* row = BallRow(host);
  if (record.pending != 1 || !ReceivedStateMode() || row == nullptr) return;
  // The received body count overwrites the host's own before anything else is applied.
  PutEffectWord(host + offsetof(Ps4Host, bodyCount), record.bodyCount);
  // The first record only seeds the spectator counters, so launches and finishes counted before
  // this host began receiving are not replayed.
  if (record.countersSeeded == 0) {
    record.spectatorLaunches = record.launches;
    record.spectatorFinishes = record.finishes;
    record.countersSeeded = 1;
    return;
  }
  // Counters are compared for change, not difference: several launches between two frames produce
  // one launch here.
  if (record.launches != record.spectatorLaunches) {
    record.spectatorLaunches = record.launches;
    TakeReceivedLaunch(host, *row, record);
  }
  if (record.finishes == record.spectatorFinishes) return;
  record.spectatorFinishes = record.finishes;
  // A finish is ignored when the ball is not launched locally. A contact finish also starts the
  // camera shake hold.
  if (row->ball.launched != 1) return;
  if (record.finishByContact == 1) row->ball.contactHold = kContactHoldFrames;
  FinishBallBeforeHide(host);
  EsLog("FIREWORKS spectator: ball finish received.");
}

// The three ball steps must run in this order because each reads the flags the one before it set.
void FireworksBallSteps(uintptr_t host) {
  HostRow* row = BallRow(host);
  if (row == nullptr) return;
  LaunchRequest(*row, host);
  LaunchDelayStep(*row, host);
  LaunchAndFlight(*row, host);
}

// Coconuts and flames need the Effects switch and a tagged FIREWORKS host; the sky show runs for
// any non-null host.
void FireworksLateSteps(uintptr_t host) {
  if (host == 0) return;
  if (GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Effects) && TaggedFireworks(host)) {
    CoconutStep(host);
    FlameStep(host);
  }
  SkyShowStep(host);
}

}  // namespace TarnMaps::ExtraStages
