// The TITAN wagon scene's kind-1 scene-event effect: a native effect actor with three
// module groups placed at fixed offsets and directions around the scene node. A forced
// spawn lights all three for as long as they last; an unforced one lights a random
// subset for a random time and then fades out. Its entry, SpawnSceneEffect1, is the
// one the titan figure's timeline calls (driver/titan_figure.h). Game thread only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/driver/titan_figure.h"  // SpawnSceneEffect1, ScenePair
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"

namespace TarnMaps::ExtraStages {

// The block: the 12-byte link, then the 344-byte object.
inline constexpr uint32_t kScene1BlockBytes = 356;
inline constexpr int32_t kSceneClassCode = -7;
// Own fields after the three groups (+0x18, +0x7C, +0xE0) and the owner (+0x144).
inline constexpr uint32_t kScene1Forced = 0x148;  // u32 0 or 1
inline constexpr uint32_t kScene1Life = 0x14C;    // f32 frame units left; 0 for forced spawns
inline constexpr uint32_t kScene1Fade = 0x150;    // f32 -1 = not fading, else the fade left
inline constexpr uint32_t kScene1Alpha = 0x154;   // f32 draw alpha override, NaN = none
inline constexpr uint32_t kObjectHeaderWord = 0x10;
inline constexpr int32_t kScene1HeaderWord = -8;
inline constexpr float kScene1FadeUnits = 20.0f;
inline constexpr float kScene1NotFading = -1.0f;
// The definition element kind 1 binds, and how many the definition must hold.
inline constexpr uint32_t kScene1Element = 9;
inline constexpr uint32_t kScene1Elements = 10;
// The two bindings of a group run under GameTextureModules and GameAdditionalModules
// (preferred-base addresses are made from these host offsets).
// The render context's alpha float.
inline constexpr uint32_t kSceneContextAlpha = 0x68;
// Module records: class table, a word that is non-zero while drawable, the matrix
// callback and its source word (kModuleMatrixCallback, kModuleMatrixSource), the
// position (+0x30).
inline constexpr uint32_t kModuleDrawable = 0x04;
inline constexpr uint32_t kDrawModulePosition = 0x30;
inline constexpr uint32_t kMatrixModuleBytes = 208;  // a module of the table at kSceneHostTableC
inline constexpr uint32_t kPlainModuleBytes = 184;   // any other

// The scene's draw alpha: the stage object's record and its scene object.
inline constexpr uint32_t kStageSceneRecord = 0x2C;
inline constexpr uint32_t kSceneRecordObject = 0xE8;

// The group placement: offset in node space, then the two angles in degrees.
struct ScenePlacement {
  float offset[3];
  float a;
  float b;
};
inline constexpr ScenePlacement kScene1Placements[3] = {
    {{1.9f, 0.5f, 3.0f}, -14.19f, 129.84f},
    {{1.9f, -1.1f, 3.0f}, -14.51f, 130.09f},
    {{-1.9f, -1.1f, 3.3f}, -16.35f, 221.09f},
};

// The group frames and translations of the object from its node: frame S N S R and
// translation P.xyz + (o S, 1) N, w = P.w, with P and N the node's position and
// transform, S the fixed axis swap, R the group's turn by its two angles.
void PlaceSceneGroups1(uintptr_t object);

// Class slots 1, 2 and 5 of the kind (slot 0 is DestroySceneActor1).
uint32_t VESK_THISCALL UpdateSceneActor1(uintptr_t object, uintptr_t step);
uint32_t VESK_THISCALL RenderSceneActor1(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL FadeSceneActor1(uintptr_t object, uintptr_t ignored);

// The draw alpha of the object: its override when finite, else the scene's fade value
// (1.0 without a scene object), times fade / 20 while fading.
float SceneActor1Alpha(uintptr_t object);

}  // namespace TarnMaps::ExtraStages
