// The TITAN wagon scene's scene-event effect kinds 2 to 5: native effect actors of
// 100-byte module groups that the titan figure's timeline spawns, stops and destroys
// (driver/titan_figure.h holds their entries). The kinds differ in the definition
// element they bind, their groups, where the groups sit, which host module classes they
// retag, and how they step. Class tables and module records are made on first use and
// kept for the process. Game thread only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/ball/redirected_class.h"
#include "maps/extra_stages/driver/titan_figure.h"  // the spawn and stop entries
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"

namespace TarnMaps::ExtraStages {

// ---- the kinds

inline constexpr int32_t kSceneKindClassCode = -7;
inline constexpr uint32_t kScene2BlockBytes = 340;
inline constexpr uint32_t kScene3BlockBytes = 644;
inline constexpr uint32_t kScene4BlockBytes = 140;
inline constexpr uint32_t kScene5BlockBytes = 140;
// The elements each kind's definition must hold.
inline constexpr uint32_t kScene2Elements = 25;
inline constexpr uint32_t kScene3Elements = 21;
inline constexpr uint32_t kScene4Elements = 22;
inline constexpr uint32_t kScene5Elements = 1;
// Kind 3 keeps its bone model after its owner; group g sits at bone kScene3Bones[g].
inline constexpr uint32_t kScene3BoneModel = 0x274;
inline constexpr uint32_t kScene3Bones[6] = {8, 14, 5, 11, 3, 9};
// Kind 4 sits at this point of its node's space, on x and on z.
inline constexpr float kScene4Offset = -6.0f;
// The render context's float each group draws with (kind 2: its first group only).
inline constexpr uint32_t kSceneContextFloat = 0x70;
inline constexpr float kSceneContextHalf = 0.5f;

// ---- module class records

// {slot 0 and slot 1 of the host table at 0x995A44, GamePhysicsRoutine}, one per kind,
// filled by the kind's spawn while empty and then kept.
ModuleClassRecord& ScenePhysicsClass2();
ModuleClassRecord& ScenePhysicsClass3();
ModuleClassRecord& ScenePhysicsClass4();

// Kind 2: group 0's first list, modules of the host table at 0x995A44 get
// ScenePhysicsClass2; group 1's first list, those of the table at 0x96DE98 get
// RedirectedClassB. Kind 3: every group's first list, 0x995A44 to ScenePhysicsClass3.
void RetagSceneModules2(uintptr_t object);
void RetagSceneModules3(uintptr_t object);

// Kind 4's group translation from its node: P + N.row3.xyz - 6 (N.row0.xyz + N.row2.xyz),
// w = P.w, with P the node's GameNodeTransform and N its GameNodeTransformB matrix.
void PlaceSceneGroup4(uintptr_t object, uintptr_t node);

// ---- class slots 1, 2 and 5 (this-call on the object; slot 0 is DestroySceneActorN)

uint32_t VESK_THISCALL UpdateSceneActor2(uintptr_t object, uintptr_t step);
uint32_t VESK_THISCALL UpdateSceneActor3(uintptr_t object, uintptr_t step);
uint32_t VESK_THISCALL UpdateSceneActor4(uintptr_t object, uintptr_t step);
uint32_t VESK_THISCALL UpdateSceneActor5(uintptr_t object, uintptr_t step);
uint32_t VESK_THISCALL RenderSceneActor2(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL RenderSceneActor3(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL RenderSceneActor4(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL RenderSceneActor5(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL StopSceneActor2(uintptr_t object, uintptr_t ignored);
uint32_t VESK_THISCALL StopSceneActor3(uintptr_t object, uintptr_t ignored);
uint32_t VESK_THISCALL StopSceneActor4(uintptr_t object, uintptr_t ignored);
uint32_t VESK_THISCALL StopSceneActor5(uintptr_t object, uintptr_t ignored);

}  // namespace TarnMaps::ExtraStages
