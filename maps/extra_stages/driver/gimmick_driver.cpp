/*
 * Runs the extra-stage gimmicks around the host's native Dojo update, once per frame.
 * UpdateGimmicks applies received FIREWORKS state, TITAN audio, bodies and figure, and the ball
 * steps before calling the native update. After it come the TITAN head, the scene test key,
 * AZUCHI1, the position log, delayed sound installs, the wagon timer and scene, the FIREWORKS late
 * steps and the body finish. Latches and counters live in g_driver. Time and key state go through
 * g_clock, which a test can replace.
 */
#include "maps/extra_stages/driver/gimmick_driver.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_init.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {
namespace {

using DojoUpdateFn = void(VESK_THISCALL*)(uintptr_t host, float step);
using ComponentFn = void(VESK_THISCALL*)(uintptr_t component);
using BodyFinishFn = void(VESK_CDECL*)(uintptr_t bodies, uintptr_t solids, uintptr_t bodyWord);
using StageFn = uint32_t(VESK_CDECL*)();
using ScenePostFn = uint8_t(VESK_CDECL*)(uintptr_t scene, uintptr_t context, uintptr_t a, uintptr_t b);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);
using NodeKeyFn = uint32_t(VESK_CDECL*)(uintptr_t node);
using NodeEventFn = void(VESK_THISCALL*)(uintptr_t object, NodeEventRecord record);

// Compared with the host's own hostStageId field, not with the current stage query.
constexpr uint32_t kFireworksHostStage = 18;
constexpr uint32_t kHeadNode = 64;
constexpr uint32_t kWagonSceneMinNodes = 67;
constexpr float kWagonPlaceZ = -20.0f;
constexpr float kWagonCountdown = 75.0f;
// The high bit of GetAsyncKeyState's result means the key is down now.
constexpr uint16_t kKeyDown = 0x8000;
// The test key posts its scene with player 1 and side 0.
constexpr uint8_t kTestKeyPlayer = 1;
constexpr uint8_t kTestKeySide = 0;
// The host's node position read writes four floats: x, y, z, w.
constexpr uint32_t kPositionFloats = 4;

DriverState g_driver = {};

uint32_t SystemTicks() { return GetTickCount(); }
int16_t SystemKeyState(int32_t key) { return GetAsyncKeyState(key); }
constexpr DriverClock kSystemClock = {&SystemTicks, &SystemKeyState};
// Points at the system clock unless SetDriverClockForTest has replaced it.
const DriverClock* g_clock = &kSystemClock;

// Truncates the host address to the 32-bit form that owner and host words are stored in.
uint32_t Owner(uintptr_t host) { return static_cast<uint32_t>(host); }

bool TaggedHost(uint32_t host) {
  return host != 0 && EffectWord(vesk::HostPointer(host) + offsetof(Ps4Host, tag)) == kPs4HostTag;
}

uint32_t CurrentStage() { return HostAt<StageFn>(GameCurrentStage)(); }

bool ScenesRegistered() { return !RegisteredScenes().empty(); }

uint8_t PostScene(uint32_t scene, uint8_t a, uint8_t b) {
  return HostAt<ScenePostFn>(GameScenePost)(scene, HostBase() + GameSceneContext, a, b);
}

uintptr_t PlayerBlock(uint32_t side) { return HostBase() + GamePlayerBlocks + kPlayerBlockBytes * side; }

bool OwnsFireworksComponent(uint32_t host) {
  const FireworksSyncState& record = FireworksSync();
  return record.registeredHost != 0 && record.owner == host;
}

// Step 3 and step 15: the host's body list finished over its solid list, once a frame.
void FinishBodies(uintptr_t host) {
  HostAt<BodyFinishFn>(GameBodyFinish)(host + offsetof(Ps4Host, bodiesBegin), host + kHostSolidList,
                                       host + offsetof(Ps4Host, bodyCount));
}

// In received-state mode the recorded body word replaces the host's before finishing, and the
// result is stored back afterwards. Returning true stops UpdateGimmicks from finishing the same
// bodies again.
bool FinishTitanBodies(uintptr_t host) {
  if (!TaggedHost(Owner(host)) || !TitanComponentLive(host)) return false;
  TitanSyncState& record = TitanSync();
  const uintptr_t bodyWord = host + offsetof(Ps4Host, bodyCount);
  if (ReceivedStateMode()) PutEffectWord(bodyWord, record.bodyWord);
  FinishBodies(host);
  record.bodyWord = EffectWord(bodyWord);
  return true;
}

// With console audio on, the console profile is selected; otherwise a pending donor install is
// retried.
void TitanAudioStep() {
  if (GimmickSwitch(EsKey::Gimmicks_Console_Audio)) {
    SelectConsoleAudio();
  } else if (TitanDonor().pending != 0) {
    InstallTitanSoundsDelayed(CurrentStage(), TitanHost());
  }
}

// Posts once per key press: the latch holds last frame's down state, so holding the key does
// nothing more. Only the first registered scene for the current stage is posted.
void SceneTestKeyStep() {
  const uint32_t key = SceneTestKey();
  if (key == 0 || !ScenesRegistered()) return;
  DriverState& driver = g_driver;
  const bool down = (static_cast<uint16_t>(g_clock->keyState(static_cast<int32_t>(key))) & kKeyDown) != 0;
  const bool press = down && driver.testKeyLatch == 0;
  driver.testKeyLatch = down ? 1 : 0;
  if (!press) return;
  const uint32_t stage = CurrentStage();
  for (const RegisteredScene& scene : RegisteredScenes()) {
    if (scene.stage != stage) continue;
    const bool accepted = PostScene(scene.scene, kTestKeyPlayer, kTestKeySide) != 0;
    EsLogf("Scenes: test key -> scene 0x%lx posted on stage %lu (%s).", static_cast<unsigned long>(scene.scene),
           static_cast<unsigned long>(stage), accepted ? "accepted" : "refused");
    return;
  }
}

struct Point {
  float x, y, z;
};

// A null node gives the origin. Only the first three of the four floats the transform writes are
// kept.
Point WorldPosition(uintptr_t node) {
  if (node == 0) return {};
  float position[kPositionFloats] = {};
  HostNodeTransform(reinterpret_cast<uintptr_t>(position), node);
  return {position[0], position[1], position[2]};
}

void LogTitanPosition(uintptr_t host, uintptr_t root) {
  const Point world = WorldPosition(root);
  const Point head = WorldPosition(NodeAt(host, kHeadNode));
  const uintptr_t local = root + kNodePosition;
  const uintptr_t animation = vesk::HostPointer(EffectWord(root + kNodeAnimation));
  float frame = 0.0f;
  uint32_t flags = 0, track0 = 0, track1 = 0;
  if (animation != 0) {
    frame = EffectFloat(animation + kAnimationFrame);
    flags = EffectWord(animation + kAnimationFlags);
    const uintptr_t track = vesk::HostPointer(EffectWord(animation + kAnimationTrack));
    if (track != 0) {
      track0 = EffectWord(track);
      track1 = EffectWord(track + 4);
    }
  }
  EsLogf(
      "TITAN pos: root world (%.2f, %.2f, %.2f) local (%.2f, %.2f, %.2f) head (%.2f, %.2f, %.2f) anim %s frame %.1f "
      "flags %08lX track %08lX/%lu | P1 (%.1f, %.1f) P2 (%.1f, %.1f).",
      world.x, world.y, world.z, EffectFloat(local), EffectFloat(local + 4), EffectFloat(local + 8), head.x, head.y,
      head.z, animation != 0 ? "yes" : "no", frame, static_cast<unsigned long>(flags),
      static_cast<unsigned long>(track0), static_cast<unsigned long>(track1), EffectFloat(PlayerBlock(0) + kPlayerX),
      EffectFloat(PlayerBlock(0) + kPlayerZ), EffectFloat(PlayerBlock(1) + kPlayerX),
      EffectFloat(PlayerBlock(1) + kPlayerZ));
}

// Logs on every kPositionFrames-th qualifying frame, up to kPositionLines lines. A frame with no
// root node still advances the frame count but uses no line.
void TitanPositionStep() {
  DriverState& driver = g_driver;
  const uint32_t titan = TitanHost();
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_PosDiag) || !TaggedHost(titan) || driver.positionLines >= kPositionLines ||
      CurrentStage() != StageIdOf(ConsoleStage::Titan)) {
    return;
  }
  if (++driver.positionFrames % kPositionFrames != 0) return;
  const uintptr_t host = vesk::HostPointer(titan);
  const uintptr_t root = NodeAt(host, kTitanRootNode);
  if (root == 0) return;
  ++driver.positionLines;
  LogTitanPosition(host, root);
}

// A timer of 0 or below is off. The countdown runs only while the wagon command is not hooked, and
// breaks the wagon on the frame it reaches 0.
void TimedWagonBreak() {
  int32_t& timer = TitanWagonTimer();
  if (!TaggedHost(TitanHost()) || timer <= 0 || g_driver.wagonCommandHooked != 0) return;
  if (--timer != 0) return;
  timer = kWagonTimerOff;
  BreakTitanWagon("TITAN: wagon broken (timed legacy substitute).");
}

// Requires between 67 and the node-count limit (exclusive), plus both wagon nodes present.
bool WagonNodesReady(uintptr_t host) {
  const uint32_t count = EffectWord(host + kHostNodeCount);
  return count >= kWagonSceneMinNodes && count < kNodeCountLimit && NodeAt(host, kWagonNode) != 0 &&
         NodeAt(host, kWagonSceneNode) != 0;
}

// Both fighters stand at the wagon's spot and the wagon's collisions follow the record.
void PlaceForWagonScene(uintptr_t host) {
  for (uint32_t side = 0; side < 2; ++side) {
    const uintptr_t block = PlayerBlock(side);
    PutEffectFloat(block + kPlayerX, 0.0f);
    PutEffectFloat(block + kPlayerY, 0.0f);
    PutEffectFloat(block + kPlayerZ, kWagonPlaceZ);
    PutEffectWord(block + kPlayerPlaced, 1);
  }
  TitanSyncState& record = TitanSync();
  record.wagonCountdown = kWagonCountdown;
  record.wagonPlaced = 1;
  const uintptr_t solids = host + kHostSolidList;
  HostAt<SolidNodeFn>(GameNodeCollision)(solids, NodeAt(host, kWagonSceneNode), record.node66Collision);
  // wagonPlaced was set to 1 just above, so node40On is false here and the wagon node's collision
  // is switched off.
  const bool node40On = record.node40Rule != 0 && record.wagonPlaced == 0;
  HostAt<SolidNodeFn>(GameNodeCollision)(solids, NodeAt(host, kWagonNode), node40On ? 1 : 0);
}

void WagonSceneStep() {
  // exchange takes the pending side and leaves none behind, so each request is handled once; a
  // negative side means nothing is pending.
  const int32_t side = TitanWagonSide().exchange(kNoWagonSide);
  if (side < 0 || !ScenesRegistered() || CurrentStage() != StageIdOf(ConsoleStage::Titan)) return;
  // The scene is posted for the other player (side 0 gives player 1).
  const uint8_t player = static_cast<uint8_t>(side ^ 1);
  const bool accepted = PostScene(kWagonScene, player, static_cast<uint8_t>(side)) != 0;
  const uintptr_t titan = vesk::HostPointer(TitanHost());
  if (titan != 0 && TitanComponentLive(titan) && WagonNodesReady(titan)) PlaceForWagonScene(titan);
  EsLogf("TITAN: wagon scene 0x4F1 for player %ld at (%.2f, %.2f, %.2f) %s.", static_cast<long>(side), 0.0, 0.0,
         static_cast<double>(kWagonPlaceZ), accepted ? "accepted" : "refused");
  if (!accepted) return;
  // A refused scene leaves the timer alone. An accepted one arms the timed break only when no
  // wagon command hook exists.
  TitanWagonTimer() = g_driver.wagonCommandHooked != 0 ? kWagonTimerOff : kWagonBreakFrames;
}

}  // namespace

DriverState& Driver() { return g_driver; }

std::vector<RegisteredScene>& RegisteredScenes() {
  // A function-local static, built on first use and shared by every caller.
  static std::vector<RegisteredScene> scenes;
  return scenes;
}

// Passing null restores the system clock.
void SetDriverClockForTest(const DriverClock* clock) { g_clock = clock != nullptr ? clock : &kSystemClock; }
uint32_t DriverTicks() { return g_clock->ticks(); }

bool TitanComponentLive(uintptr_t host) {
  const TitanSyncState& record = TitanSync();
  return host != 0 && TitanHost() == Owner(host) && TitanSyncLive(record);
}

// The TITAN bank goes in the high bits above kSoundBankShift, and only the id bits kept by
// kSoundEventKeep are combined with it.
uint32_t TitanSoundEvent(uint32_t id) { return (TitanSoundBank() << kSoundBankShift) | (id & kSoundEventKeep); }

// With console audio on, the TITAN console chain and its profile sounds decide. Otherwise the
// donor must be installed for this host, currently owned by TITAN, with the TITAN sounds switch
// on.
bool TitanSoundsServe(uintptr_t host) {
  const uint32_t owner = Owner(host);
  if (owner == 0) return false;
  if (GimmickSwitch(EsKey::Gimmicks_Console_Audio)) {
    return ConsoleChainActive(owner, AudioProfile::Titan) && ProfileSoundsOn(AudioProfile::Titan);
  }
  const TitanDonorState& donor = TitanDonor();
  return DonorOwnerNow() == DonorOwner::Titan && donor.installed && donor.host == owner &&
         GimmickSwitch(EsKey::Gimmicks_TITAN_Sounds);
}

void PostWagonNodeEvent(uintptr_t host) {
  const uintptr_t node = NodeAt(host, kWagonSceneNode);
  if (node == 0) return;
  // The event carries the wagon scene node's first two words, its event key and a fixed Y offset.
  const NodeEventRecord record = {0, 0, EffectWord(node), EffectWord(node + 4),
                                  HostAt<NodeKeyFn>(GameNodeEventKey)(node), 0.0f, kNodeEventY, 0.0f};
  HostAt<NodeEventFn>(GameNodeEvent)(HostBase() + GameNodeEventObject, record);
}

void UpdateGimmicks(uintptr_t host, float step) {
  if (host == 0) return;
  const uint32_t owner = Owner(host);
  const bool titan = TitanHost() != 0 && TitanHost() == owner;
  const bool fireworksStage = EffectWord(host + offsetof(Ps4Host, hostStageId)) == kFireworksHostStage;
  // Runs first so a launch received this frame reaches FireworksBallSteps in the same frame.
  if (OwnsFireworksComponent(owner)) FireworksReceiveStep(host);
  if (titan) TitanAudioStep();
  // TITAN finishes its bodies before the native update so received body state is applied in time;
  // the flag stops the second finish at the end of the frame.
  const bool bodiesFinished = titan && FinishTitanBodies(host);
  if (titan && SceneTriggers().figureHost == owner) TitanFigureStep(host, step);
  // The FIREWORKS stage selects audio before the native update, and other non-TITAN hosts after
  // it. TITAN hosts select through TitanAudioStep instead.
  if (fireworksStage) SelectConsoleAudio();
  FireworksBallSteps(host);
  HostAt<DojoUpdateFn>(GameDojoUpdate)(host, step);
  if (titan) {
    TitanHeadStep(host);
  } else if (!fireworksStage) {
    SelectConsoleAudio();
  }
  SceneTestKeyStep();
  if (TaggedHost(owner) && CurrentStage() == StageIdOf(ConsoleStage::Azuchi1)) Azuchi1Steps(host);
  TitanPositionStep();
  if (TitanDonor().pending != 0) InstallTitanSoundsDelayed(CurrentStage(), TitanHost());
  TimedWagonBreak();
  WagonSceneStep();
  FireworksLateSteps(host);
  // Hosts that did not finish their bodies earlier are finished last, after every gimmick has
  // changed them.
  if (!bodiesFinished && TaggedHost(owner)) FinishBodies(host);
  // The sync component's second host call runs last, after all of this frame's ball and body
  // changes.
  if (OwnsFireworksComponent(owner) && FireworksSyncRegistered(FireworksSync())) {
    HostAt<ComponentFn>(GameAllocSiteB)(vesk::HostPointer(EffectHostWord(&FireworksSync().component)));
  }
}

}  // namespace TarnMaps::ExtraStages
