// The TITAN titan figure: its three-phase timeline (entry, loop, wagon scene) with the
// sounds, shakes, rumble and scene-effect triggers it fires at given frames, and the
// head that turns towards the fighters. Run by the per-frame driver on the host's
// game-update thread, without locks.
#pragma once

#include <cstdint>

#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/driver/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- the figure's animation object (a node's +0x20 object)

inline constexpr uint32_t kAnimationTrack = 0x9C;   // null, or a track whose +4 is non-zero while it plays
inline constexpr uint32_t kTrackPlaying = 0x04;
inline constexpr uint32_t kAnimationState = 0xC0;   // 2 while a timed animation plays
inline constexpr uint32_t kAnimationTimed = 2;
inline constexpr uint32_t kAnimationFrame = 0x114;  // f32

// ---- the timeline's pure rules

// A threshold T is crossed when previous <= T < current: a frame that starts on T fires
// it, one that ends on T waits for the next frame, and a step back crosses nothing.
bool ThresholdCrossed(float previous, float current, float threshold);
// A multiple of the period is crossed when the whole part of current / period exceeds
// that of previous / period.
bool MultipleCrossed(float previous, float current, float period);

// The head's next yaw: towards the target, at most kHeadTurnStep from the present yaw
// and never beyond kHeadTurnLimit either way.
inline constexpr float kHeadTurnStep = 0.017453292f;  // one degree per frame
inline constexpr float kHeadTurnLimit = 0.2617994f;   // fifteen degrees
float StepHeadYaw(float yaw, float target);
// The yaw that faces the direction (dx, dz) in the x-z plane: asin of -dz once the
// direction is normalised (left as is when nearly zero), negated for dx > 0.
float HeadTarget(float dx, float dz);

// ---- the driver's two steps

// Before the native update, for the host that is both the titan figure host and the
// TITAN host; step is the frame step.
void TitanFigureStep(uintptr_t host, float step);
// After the native update, for the TITAN host.
void TitanHeadStep(uintptr_t host);

// ---- the scene-event effects and the idle sounds the timeline sets off

// Where the kind-1 effect takes its node and owner: the variables holding them.
struct ScenePair {
  const uint32_t* node;
  const uint32_t* host;
};

// The kind-1 effect (scene_effects/scene_effect1.cpp).
void SpawnSceneEffect1(const ScenePair* pair, uint8_t forced);
// Kinds 2 to 5 and the stops of kinds 3 and 4 (scene_effects/scene_spawns.cpp): model,
// node, owner host (and kind 3's bone model) as the timeline hands them.
void SpawnSceneEffect2(uint32_t model, uintptr_t node, uintptr_t host);
void SpawnSceneEffect3(uint32_t model, uintptr_t node, uintptr_t host, uint32_t boneModel);
void SpawnSceneEffect4(uint32_t model, uintptr_t node, uintptr_t host);
void SpawnSceneEffect5(uint32_t model, uintptr_t node, uintptr_t host);
void StopSceneEffects3(uintptr_t host);
void StopSceneEffects4(uintptr_t host);
// Plays the idle trigger's pending sounds (titan_idle.cpp).
void PlayIdleSounds(uint8_t enabled);

// The entries the timeline calls, one seam the tests replace (null: the ones above).
struct SceneEffectEntries {
  void (*spawn1)(const ScenePair* pair, uint8_t forced);
  void (*spawn2)(uint32_t model, uintptr_t node, uintptr_t host);
  void (*spawn3)(uint32_t model, uintptr_t node, uintptr_t host, uint32_t boneModel);
  void (*spawn4)(uint32_t model, uintptr_t node, uintptr_t host);
  void (*spawn5)(uint32_t model, uintptr_t node, uintptr_t host);
  void (*stop3)(uintptr_t host);
  void (*stop4)(uintptr_t host);
  void (*playIdle)(uint8_t enabled);
};
void SetSceneEffectEntriesForTest(const SceneEffectEntries* entries);

}  // namespace TarnMaps::ExtraStages
