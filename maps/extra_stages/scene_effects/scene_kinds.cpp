/*
 * Implements the update, render and stop class slots for scene kinds 2 to 5, together with their
 * per-kind module class records, module retagging and kind 4's placement. Each update clears the
 * alive word and steps the kind's emitters or groups; kind 3 first moves each group to a bone and
 * kind 4 moves its group to its node. It then sets alive from what is still live and retags
 * modules so they carry the kind's records. Rendering walks a fixed per-kind table of group draw
 * functions, each run through its own render context copy. Stopping halts only the second emitters
 * listed for the kind.
 */
#include "maps/extra_stages/scene_effects/scene_kinds.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>

#include "common/host/host_address.h"
#include "maps/extra_stages/ball/ball_effect.h"  // kPhysicsClassTable, the retagging
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/runtime/group_step.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"

namespace TarnMaps::ExtraStages {
namespace {

using BonePositionFn = void(VESK_CDECL*)(uintptr_t out, uint32_t model, uint32_t bone);
using GroupDraw = void (*)(RenderPass& pass);

constexpr uint32_t kKind2 = 2, kKind3 = 3, kKind4 = 4, kKind5 = 5;
constexpr uint32_t kDims = 4;
constexpr uint32_t kMatrixFloats = 16;
// Starts of rows 0, 2 and 3 in a 16-float matrix stored four floats per row; PlaceSceneGroup4 adds
// row 3 as a translation and scales rows 0 and 2 by the offset.
constexpr uint32_t kRow0 = 0, kRow2 = 8, kRow3 = 12;
constexpr uint32_t kGroupTranslation = offsetof(ModuleGroup, translation);
constexpr uint32_t kSecondEmitter = offsetof(ModuleGroup, secondEmitter);
// Offsets of the first two groups of the three-group list; kinds 4 and 5 use only the first.
constexpr uint32_t kGroup0 = kSceneGroups3[0], kGroup1 = kSceneGroups3[1];

// One group drawn through the pass's context copy, with its float at one half or as copied.
template <uint32_t Group, bool Half>
void DrawGroup(RenderPass& pass) {
  // The write lands in the pass's context copy, so the 0.5 applies to this group's draw alone and
  // does not carry over to the next group.
  if (Half) PutEffectFloat(pass.context + kSceneContextFloat, kSceneContextHalf);
  HostEffectCall2(pass.object + Group, pass.argument);
}

// Kind 2 halves only its first group's float; the other two draw with the value as copied.
constexpr GroupDraw kDraws2[] = {DrawGroup<0x18, true>, DrawGroup<0x7C, false>, DrawGroup<0xE0, false>};
// Kind 3 draws six groups 100 bytes apart, all of them halved.
constexpr GroupDraw kDraws3[] = {DrawGroup<0x18, true>,  DrawGroup<0x7C, true>,  DrawGroup<0xE0, true>,
                                 DrawGroup<0x144, true>, DrawGroup<0x1A8, true>, DrawGroup<0x20C, true>};
// One-group table shared by kinds 4 and 5.
constexpr GroupDraw kDraws1[] = {DrawGroup<0x18, true>};

// Each group through a context copy of its own; a group that finds no effect system ends
// the drawing, and the host's pointer is back after every group.
void RenderSceneGroups(uintptr_t object, uintptr_t argument, std::span<const GroupDraw> draws) {
  for (const GroupDraw draw : draws) {
    if (EffectWord(EffectHostAt(GameEffectSystemPtr)) == 0) return;
    RenderWithLocalContext(object, argument, draw);
  }
}

void StopSecondEmitters(uintptr_t object, uint32_t kind) {
  // The offsets come from the kind's table entry; primary emitters are left untouched, so an
  // emitter not in that list keeps running.
  for (const uint32_t offset : SceneActorKind(kind).secondEmitters) HostEmitterStop(object + offset);
}

// The attached group's step; its second emitter stops when the group cannot be stepped.
void StepGroup(uintptr_t object, uint32_t group, uintptr_t step) {
  HostEmitterUpdate(object + group, step);
  // The step value is passed on as a pointer to the host's step words; the group's own emitter has
  // already been updated above whichever way this goes.
  if (!StepAttachedGroup(object + group, reinterpret_cast<const uint32_t*>(step))) {
    HostEmitterStop(object + group + kSecondEmitter);
  }
}

// Kinds 4 and 5 after their step: alive with modules in the first list (which are
// retagged), else while the second emitter holds any.
void SettleSingleGroup(uintptr_t object, uint32_t tableOffset, const ModuleClassRecord& record) {
  const bool first = EffectWord(object + kGroup0 + kEmitterModules) != 0;
  if (first) RetagModules(object + kGroup0, tableOffset, record);
  const bool second = EffectWord(object + kGroup0 + kSecondEmitter + kEmitterModules) != 0;
  // Example: an empty first list and a second emitter holding modules gives alive 1 with no
  // retagging; both empty gives 0.
  PutEffectWord(object + kObjectAlive, first || second ? 1 : 0);
}

}  // namespace

ModuleClassRecord& ScenePhysicsClass2() {
  // Function-local static: one record per kind, zeroed on first use and kept for the process, so
  // its address stays stable for every module tagged with it.
  static ModuleClassRecord record = {};
  return record;
}
ModuleClassRecord& ScenePhysicsClass3() {
  static ModuleClassRecord record = {};
  return record;
}
ModuleClassRecord& ScenePhysicsClass4() {
  static ModuleClassRecord record = {};
  return record;
}

void RetagSceneModules2(uintptr_t object) {
  // Groups 0 and 1 use different source tables and records, and group 2 is not retagged at all.
  RetagModules(object + kGroup0, kPhysicsClassTable, ScenePhysicsClass2());
  RetagModules(object + kGroup1, kRedirectedClassTable, RedirectedClassB());
}

void RetagSceneModules3(uintptr_t object) {
  for (const uint32_t group : kSceneGroups6) RetagModules(object + group, kPhysicsClassTable, ScenePhysicsClass3());
}

void PlaceSceneGroup4(uintptr_t object, uintptr_t node) {
  float position[kDims] = {};
  float frame[kMatrixFloats] = {};
  // Both host calls write through the address of a local array: the position into four floats and
  // the matrix into sixteen.
  HostNodeTransform(reinterpret_cast<uintptr_t>(position), node);
  HostNodeTransformB(reinterpret_cast<uintptr_t>(frame), node);
  float translation[kDims] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    // Example: P = (1, 2, 3, 1), row0 = (1, 0, 0), row2 = (0, 0, 1), row3 = (0, 0, 0) gives (1 -
    // 6, 2, 3 - 6) = (-5, 2, -3), and w stays 1.
    translation[i] = position[i] + frame[kRow3 + i] + kScene4Offset * (frame[kRow0 + i] + frame[kRow2 + i]);
  }
  translation[3] = position[3];
  // Only the group's translation is written; its other fields keep their values.
  std::memcpy(reinterpret_cast<void*>(object + kGroup0 + kGroupTranslation), translation, sizeof translation);
}

uint32_t VESK_THISCALL UpdateSceneActor2(uintptr_t object, uintptr_t step) {
  // Alive is cleared first, so it ends at 1 only if AnyEmitterLive finds a live emitter after all
  // three updates.
  PutEffectWord(object + kObjectAlive, 0);
  for (const uint32_t emitter : kSceneEmitters3) HostEmitterUpdate(object + emitter, step);
  PutEffectWord(object + kObjectAlive, AnyEmitterLive(object, kSceneEmitters3) ? 1 : 0);
  // Retagging follows the step, so it sees the module lists as the step left them.
  RetagSceneModules2(object);
  return 0;
}

uint32_t VESK_THISCALL UpdateSceneActor3(uintptr_t object, uintptr_t step) {
  PutEffectWord(object + kObjectAlive, 0);
  const uint32_t boneModel = EffectWord(object + kScene3BoneModel);
  // Group g goes to bone kScene3Bones[g], so the bone table must match the six-group list in
  // length and order; every group is placed before any group steps.
  for (uint32_t g = 0; g < std::size(kSceneGroups6); ++g) {
    HostAt<BonePositionFn>(GameNodeBonePosition)(object + kSceneGroups6[g] + kGroupTranslation, boneModel,
                                                 kScene3Bones[g]);
  }
  for (const uint32_t group : kSceneGroups6) StepGroup(object, group, step);
  PutEffectWord(object + kObjectAlive, AnyEmitterLive(object, kSceneEmitters6) ? 1 : 0);
  RetagSceneModules3(object);
  return 0;
}

uint32_t VESK_THISCALL UpdateSceneActor4(uintptr_t object, uintptr_t step) {
  PutEffectWord(object + kObjectAlive, 0);
  const uint32_t node = EffectWord(object + kObjectNode);
  // Without a node the group keeps its last translation and still steps.
  if (node != 0) PlaceSceneGroup4(object, vesk::HostPointer(node));
  StepGroup(object, kGroup0, step);
  SettleSingleGroup(object, kPhysicsClassTable, ScenePhysicsClass4());
  return 0;
}

uint32_t VESK_THISCALL UpdateSceneActor5(uintptr_t object, uintptr_t step) {
  PutEffectWord(object + kObjectAlive, 0);
  // Kind 5 has no node or placement: it updates its emitters directly and retags against the
  // kSceneHostTableC table with SceneModuleClassC rather than a physics record.
  for (const uint32_t emitter : kSceneEmitters1) HostEmitterUpdate(object + emitter, step);
  SettleSingleGroup(object, kSceneHostTableC, SceneModuleClassC());
  return 0;
}

uint32_t VESK_THISCALL RenderSceneActor2(uintptr_t object, uintptr_t argument) {
  RenderSceneGroups(object, argument, kDraws2);
  return 0;
}
uint32_t VESK_THISCALL RenderSceneActor3(uintptr_t object, uintptr_t argument) {
  RenderSceneGroups(object, argument, kDraws3);
  return 0;
}
uint32_t VESK_THISCALL RenderSceneActor4(uintptr_t object, uintptr_t argument) {
  RenderSceneGroups(object, argument, kDraws1);
  return 0;
}
uint32_t VESK_THISCALL RenderSceneActor5(uintptr_t object, uintptr_t argument) {
  RenderSceneGroups(object, argument, kDraws1);
  return 0;
}

uint32_t VESK_THISCALL StopSceneActor2(uintptr_t object, uintptr_t) {
  StopSecondEmitters(object, kKind2);
  return 0;
}
uint32_t VESK_THISCALL StopSceneActor3(uintptr_t object, uintptr_t) {
  StopSecondEmitters(object, kKind3);
  return 0;
}
uint32_t VESK_THISCALL StopSceneActor4(uintptr_t object, uintptr_t) {
  StopSecondEmitters(object, kKind4);
  return 0;
}
uint32_t VESK_THISCALL StopSceneActor5(uintptr_t object, uintptr_t) {
  StopSecondEmitters(object, kKind5);
  return 0;
}

}  // namespace TarnMaps::ExtraStages
