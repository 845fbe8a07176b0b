// The per-frame driver of the console stages TITAN, AZUCHI1 and FIREWORKS: the order in
// which a host's gimmicks run around the native Dojo update, the TITAN reactions to
// hits, the wagon scene and its timed break, the scene test key and the TITAN position
// lines. Everything here runs on the host's game-update thread, without locks; only the
// wagon side is exchanged atomically.
#pragma once

#include <cstdint>
#include <vector>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/driver/host_places.h"
#include "maps/extra_stages/driver/titan_figure.h"
#include "maps/extra_stages/effects/break_effects.h"  // SpawnBreakEffects, SpawnHitEffect
#include "maps/extra_stages/host/dojo_class.h"  // GameDojoUpdate: this-call (host; f32 step)
#include "maps/extra_stages/runtime/node_runtime.h"  // GameBodyFinish

namespace TarnMaps::ExtraStages {

// A fighter's block: position x, y, z and the word the wagon scene sets.
inline constexpr uint32_t kPlayerX = 0x0C;
inline constexpr uint32_t kPlayerY = 0x10;
inline constexpr uint32_t kPlayerZ = 0x14;
inline constexpr uint32_t kPlayerPlaced = 0x1C;

// The host's physics world, for the barrels' impulse.
inline constexpr uint32_t kHostPhysicsWorld = 0x40;

// The record the wagon node event hands the host, by value.
struct NodeEventRecord {
  uint32_t zero0;
  uint32_t zero1;
  uint32_t nodeWord0;  // the wagon node's first two words
  uint32_t nodeWord1;
  uint32_t key;  // GameNodeEventKey of the wagon node
  float x;
  float y;
  float z;
};
static_assert(sizeof(NodeEventRecord) == 32);
inline constexpr float kNodeEventY = -8.0f;

struct RadialImpulse {
  float point[3];
  float radius;
  float strength;
  float lift;
  float zero;
};
static_assert(sizeof(RadialImpulse) == 28);

// ---- the driver

// Once per host update, from the host's update slot: the sixteen steps in order.
void UpdateGimmicks(uintptr_t host, float step);

// The host is a console-stage host that still carries its tag.
bool HostTagged(uintptr_t host);
// [Gimmicks] TITAN_TextureEffects or TITAN_AdditionalEffects: the TITAN effects may spawn.
bool TitanEffectsOn();
// The TITAN chain serves this host: its sounds may play.
bool TitanSoundsServe(uintptr_t host);
// The TITAN sync component is installed for this host and still in its slot.
bool TitanComponentLive(uintptr_t host);
// A TITAN sound event: the bank in the high word over the id's own bits.
uint32_t TitanSoundEvent(uint32_t id);
// The sound (an id before the bank) at the host's node, while the TITAN chain serves
// the host and the node is usable; the replay stops it first.
void PlayTitanSound(uintptr_t host, uint32_t id, uint32_t node);
void ReplayTitanSound(uintptr_t host, uint32_t id, uint32_t node);
// GameCameraShake on the current camera, and GamePadRumble for one side.
void ShakeCamera(uint32_t kind);
void RumblePad(uint32_t side, uint32_t pattern);

// Posts the wagon node event of the host's wagon node (node 66) to the host's event
// object; nothing when the node is missing.
void PostWagonNodeEvent(uintptr_t host);

// ---- the TITAN hit reactions

// The TITAN hit slot (replay 0) and the re-application of received flags (replay 1).
void TitanHitReaction(uintptr_t host, int32_t a1, uint32_t hitNodeId, int32_t side, uint8_t replay);
// The wagon breaks once per host; the reason goes to the log.
void BreakTitanWagon(const char* reason);

inline constexpr uint32_t kTitanFirstNodeId = 0x0BD40000;
inline constexpr uint32_t kTitanHitLines = 64;
inline constexpr uint32_t kWagonBrokenBit = 1u << 31;
inline constexpr uint32_t kWagonArmedBit = 1u << 30;
inline constexpr uint32_t kEventSlots = 10;
inline constexpr uint32_t kEventCooldownMs = 500;
inline constexpr int32_t kWagonBreakFrames = 75;
inline constexpr uint32_t kWagonScene = 0x4F1;
inline constexpr uint32_t kPositionLines = 30;
inline constexpr uint32_t kPositionFrames = 120;

// ---- the driver's own state (process globals)

struct DriverState {
  uint8_t wagonCommandHooked;  // the scene chaining breaks the wagon itself
  uint8_t testKeyLatch;        // 1 while the scene test key is held
  uint32_t positionLines;
  uint32_t positionFrames;
  uint32_t eventTicks[kEventSlots];  // of the last accepted event of each slot
  uint16_t eventsSeen;               // bit per slot: one was accepted, so its time counts
};
DriverState& Driver();

// The console scenes the scene registration made known to the driver, in table order:
// the scene's host id and the stage id it belongs to. Empty while no scene is registered.
struct RegisteredScene {
  uint32_t scene;
  uint32_t stage;
};
std::vector<RegisteredScene>& RegisteredScenes();

// The tick count and the key state, one seam the tests set.
struct DriverClock {
  uint32_t (*ticks)();
  int16_t (*keyState)(int32_t key);
};
void SetDriverClockForTest(const DriverClock* clock);
uint32_t DriverTicks();

// ---- steps whose bodies are built apart; each does nothing until then

void FireworksReceiveStep(uintptr_t host);
void FireworksBallSteps(uintptr_t host);
void FireworksLateSteps(uintptr_t host);
// The AZUCHI1 floor pieces and fall (azuchi1_step.cpp).
void Azuchi1Steps(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
