// The spawns of the scene-event kinds 2 to 5 and the stops the timeline sends kinds 3
// and 4. A spawn resolves its key, builds the actor, binds its groups and links it, or
// leaves nothing behind: a refused binding or an actor left empty is destroyed at once.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "maps/extra_stages/ball/ball_effect.h"  // FillPhysicsRoutineClass
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "maps/extra_stages/scene_effects/scene_effect1.h"  // the module tables
#include "maps/extra_stages/scene_effects/scene_kinds.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"

namespace TarnMaps::ExtraStages {
namespace {

using BonePositionFn = void(VESK_CDECL*)(uintptr_t out, uint32_t model, uint32_t bone);

constexpr uint32_t kKind2 = 2, kKind3 = 3, kKind4 = 4, kKind5 = 5;
constexpr uint32_t kMatrixFloats = 16;
// SceneActorKind maps each of these kind numbers to that kind's actor bookkeeping, which
// BeginActor, FinishActor and EndActors share.
constexpr uint32_t kIdentityStep = 5;  // a 4x4 identity has a one every fifth float
// Byte offset of the translation inside a ModuleGroup. SpawnSceneEffect3 adds it to each group's
// offset so that the bone position is written straight into that group's translation.
constexpr uint32_t kGroupTranslation = offsetof(ModuleGroup, translation);

// Each kind's actor is begun with its four routines in the order destroy, update, render, stop.
// Kind 2 also calls its destroy routine directly when a spawn fails.
constexpr ClassSlots kSlots2 = {DestroySceneActor2, UpdateSceneActor2, RenderSceneActor2, StopSceneActor2};
constexpr ClassSlots kSlots3 = {DestroySceneActor3, UpdateSceneActor3, RenderSceneActor3, StopSceneActor3};
constexpr ClassSlots kSlots4 = {DestroySceneActor4, UpdateSceneActor4, RenderSceneActor4, StopSceneActor4};
constexpr ClassSlots kSlots5 = {DestroySceneActor5, UpdateSceneActor5, RenderSceneActor5, StopSceneActor5};

// Module constructors only the scene effects bind (host offsets).
constexpr uint32_t kMeshParticles = 0x638D0;

// Kind 2: group g binds element 22 + g, one constructor per run on typed element i.
struct Kind2Run {
  // Host offset of the module table view that the run binds on. Preferred turns it into the word
  // BindBankRange expects.
  uint32_t table;
  // Host offset of the constructor, also passed through Preferred before binding.
  uint32_t constructor;
};
// Group g binds element 22 + g, so groups 0, 1 and 2 use elements 22, 23 and 24.
constexpr uint32_t kScene2FirstElement = 22;
// Group 0 has 10 runs, group 1 has 3 and group 2 has 1, which makes 14 bindings in all. Run i
// binds typed element i of its view.
constexpr uint32_t kScene2Runs0 = 10;
constexpr uint32_t kScene2SparkRunsFrom = 8;  // group 0's last two runs
constexpr uint32_t kScene2Runs1 = 3;
constexpr uint32_t kScene2Runs2 = 1;
constexpr uint32_t kScene2Runs[3] = {kScene2Runs0, kScene2Runs1, kScene2Runs2};
constexpr uint32_t kScene3FirstElement = 15;
constexpr uint32_t kScene4Element = 21;
constexpr uint32_t kScene5Element = 0;
// Copy A binds typed elements 0, 1 and 2 of the texture view. Copy B binds elements 0 to 4 of the
// additional view.
constexpr uint32_t kScene5CopyARuns = 3;
constexpr uint32_t kScene5CopyBRuns = 5;

uint32_t Preferred(uint32_t offset) { return vesk::PreferredFromOffset(offset); }

// Example: group 0, run 7 gives the texture view with the position-one constructor; run 8 or 9
// gives GameModule63120; any run of group 1 gives GameModule63990; group 2 gives the additional
// view with kMeshParticles.
Kind2Run RunOf(uint32_t group, uint32_t i) {
  if (group == 0) return {GameTextureModules, i < kScene2SparkRunsFrom ? kPositionOneConstructor : GameModule63120};
  if (group == 1) return {GameTextureModules, GameModule63990};
  return {GameAdditionalModules, kMeshParticles};
}

void Identity(float (&matrix)[kMatrixFloats]) {
  std::memset(matrix, 0, sizeof matrix);
  // After zeroing, ones land at indices 0, 5, 10 and 15, which is the diagonal of a 4x4 matrix.
  for (uint32_t i = 0; i < kMatrixFloats; i += kIdentityStep) matrix[i] = 1.0f;
}

// The node's position (w := 0) and transform.
void NodePlacement(uintptr_t node, float (&position)[4], float (&transform)[kMatrixFloats]) {
  HostNodeTransform(reinterpret_cast<uintptr_t>(position), node);
  // Whatever the host wrote as the fourth float is replaced by 0 before the position reaches
  // MakeSpawnParameters.
  position[3] = 0.0f;
  HostNodeTransformB(reinterpret_cast<uintptr_t>(transform), node);
}

// One constructor on typed element index of the view, into the group's first emitter.
bool BindOne(uintptr_t object, uint32_t group, const SpawnParameters& base, const EffectResource& resource,
             uint32_t element, uint32_t table, uint32_t constructor, uint32_t index) {
  // Each binding works on its own copy of the parameters, so the target set here never leaks into
  // the next binding.
  SpawnParameters parameters = base;
  // Target is the group's place inside the actor block. The emitter built by the constructor goes
  // there.
  parameters.target = static_cast<uint32_t>(object + group);
  const EffectRecord reference = EffectReference(resource, element);
  // A list of one constructor. The index picks which typed element of the view it runs on.
  const uint32_t constructors[1] = {Preferred(constructor)};
  return BindBankRange(&parameters, &reference, Preferred(table), constructors, 1, index);
}

bool BindKind2(uintptr_t object, const SpawnParameters& base, const EffectResource& resource) {
  for (uint32_t g = 0; g < std::size(kSceneGroups3); ++g) {
    for (uint32_t i = 0; i < kScene2Runs[g]; ++i) {
      const Kind2Run run = RunOf(g, i);
      // The first refused binding returns false at once. Groups already bound stay in the actor,
      // and the caller destroys it.
      if (!BindOne(object, kSceneGroups3[g], base, resource, kScene2FirstElement + g, run.table, run.constructor,
                   i)) {
        return false;
      }
    }
  }
  return true;
}

bool BindKind3(uintptr_t object, const SpawnParameters& base, const EffectResource& resource) {
  for (uint32_t g = 0; g < std::size(kSceneGroups6); ++g) {
    // Every kind-3 group gets the position-one constructor on element 0 of element 15 + g.
    if (!BindOne(object, kSceneGroups6[g], base, resource, kScene3FirstElement + g, GameTextureModules,
                 kPositionOneConstructor, 0)) {
      return false;
    }
  }
  return true;
}

// Copy A on typed elements 0..2 of the texture view, then copy B on 0..4 of the other.
bool BindKind5(const SpawnParameters& parameters, const EffectResource& resource) {
  // All eight bindings share the element-0 reference and the caller's parameters. The copy's
  // address word serves as a one-entry constructor list.
  const EffectRecord reference = EffectReference(resource, kScene5Element);
  const SceneRoutines& copies = SceneRoutineCopies();
  for (uint32_t i = 0; i < kScene5CopyARuns; ++i) {
    if (!BindBankElementAt(&parameters, &reference, Preferred(GameTextureModules), &copies.copyA, i)) return false;
  }
  for (uint32_t i = 0; i < kScene5CopyBRuns; ++i) {
    if (!BindBankElementAt(&parameters, &reference, Preferred(GameAdditionalModules), &copies.copyB, i)) {
      return false;
    }
  }
  return true;
}

// Origin position with w = 1 and an identity transform, aimed at group 0 of kSceneGroups1. Kinds 3
// and 4 place their groups only after binding.
SpawnParameters StillParameters(const EffectResource& resource, uintptr_t object) {
  const float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float transform[kMatrixFloats];
  Identity(transform);
  return MakeSpawnParameters(position, transform, resource, static_cast<uint32_t>(object + kSceneGroups1[0]));
}

}  // namespace

void SpawnSceneEffect2(uint32_t model, uintptr_t node, uintptr_t host) {
  if (node == 0) return;
  EffectResource resource{};
  if (!ResolveEffect(model, EffectKey::SceneEvents, kScene2Elements, true, &resource)) return;
  // BuildRedirectedClass must answer exactly 1. Any other answer leaves before an actor exists, so
  // there is nothing to destroy.
  if (BuildRedirectedClass(&RedirectedClassB(), GameQuadPrepare) != 1) return;
  FillPhysicsRoutineClass(ScenePhysicsClass2());
  const uintptr_t object = BeginActor(SceneActorKind(kKind2), kSlots2, kScene2BlockBytes, node,
                                      kSceneKindClassCode, host);
  if (object == 0) return;
  float position[4];
  float transform[kMatrixFloats];
  NodePlacement(node, position, transform);
  // Target is 0 here because BindOne sets each group's target itself.
  const SpawnParameters base = MakeSpawnParameters(position, transform, resource, 0);
  const bool bound = BindKind2(object, base, resource);
  // Retagging runs whether or not binding succeeded, and before liveness is tested, so the check
  // sees the retagged modules.
  RetagSceneModules2(object);
  const bool alive = AnyEmitterLive(object, kSceneEmitters3);
  // The alive word is written before the actor is either linked or destroyed.
  PutEffectWord(object + kObjectAlive, alive ? 1 : 0);
  if (bound && alive) {
    LinkActor(object);
  } else {
    // Destroyed with 1 as its second argument when any binding failed or no kSceneEmitters3
    // emitter is live.
    DestroySceneActor2(object, 1);
  }
}

void SpawnSceneEffect3(uint32_t model, uintptr_t node, uintptr_t host, uint32_t boneModel) {
  if (node == 0) return;
  EffectResource resource{};
  if (!ResolveEffect(model, EffectKey::SceneEvents, kScene3Elements, true, &resource)) return;
  FillPhysicsRoutineClass(ScenePhysicsClass3());
  const uintptr_t object = BeginActor(SceneActorKind(kKind3), kSlots3, kScene3BlockBytes, node,
                                      kSceneKindClassCode, host);
  if (object == 0) return;
  // The bone model is stored in the block before binding, beside the groups it places.
  PutEffectWord(object + kScene3BoneModel, boneModel);
  const bool bound = BindKind3(object, StillParameters(resource, object), resource);
  for (uint32_t g = 0; g < std::size(kSceneGroups6); ++g) {
    // After binding, each group's identity placement is overwritten by the position of bone
    // kScene3Bones[g] of boneModel.
    HostAt<BonePositionFn>(GameNodeBonePosition)(object + kSceneGroups6[g] + kGroupTranslation, boneModel,
                                                 kScene3Bones[g]);
  }
  RetagSceneModules3(object);
  // FinishActor receives whether binding succeeded and whether any kSceneEmitters6 emitter is
  // live.
  FinishActor(SceneActorKind(kKind3), object, bound, AnyEmitterLive(object, kSceneEmitters6));
}

// A null node builds nothing here as in the other kinds: the group's place is taken
// from the node.
void SpawnSceneEffect4(uint32_t model, uintptr_t node, uintptr_t host) {
  if (node == 0) return;
  EffectResource resource{};
  if (!ResolveEffect(model, EffectKey::SceneEvents, kScene4Elements, true, &resource)) return;
  FillPhysicsRoutineClass(ScenePhysicsClass4());
  const uintptr_t object = BeginActor(SceneActorKind(kKind4), kSlots4, kScene4BlockBytes, node,
                                      kSceneKindClassCode, host);
  if (object == 0) return;
  const bool bound = BindOne(object, kSceneGroups1[0], StillParameters(resource, object), resource, kScene4Element,
                             GameTextureModules, kPositionOneConstructor, 0);
  PlaceSceneGroup4(object, node);
  // The group's modules move from the physics class table to ScenePhysicsClass4, which was filled
  // before the actor began.
  RetagModules(object + kSceneGroups1[0], kPhysicsClassTable, ScenePhysicsClass4());
  FinishActor(SceneActorKind(kKind4), object, bound, AnyEmitterLive(object, kSceneEmitters1));
}

void SpawnSceneEffect5(uint32_t model, uintptr_t node, uintptr_t host) {
  if (node == 0) return;
  EffectResource resource{};
  if (!ResolveEffect(model, EffectKey::SceneKind5, kScene5Elements, true, &resource)) return;
  // The copies are needed by BindKind5. Checking them before BeginActor means a host that does not
  // match leaves no actor behind.
  if (!PrepareSceneRoutines()) return;
  const uintptr_t object = BeginActor(SceneActorKind(kKind5), kSlots5, kScene5BlockBytes, node,
                                      kSceneKindClassCode, host);
  if (object == 0) return;
  float position[4];
  float transform[kMatrixFloats];
  NodePlacement(node, position, transform);
  const SpawnParameters parameters =
      MakeSpawnParameters(position, transform, resource, static_cast<uint32_t>(object + kSceneGroups1[0]));
  const bool bound = BindKind5(parameters, resource);
  // The group's modules are retagged from host table C to SceneModuleClassC, whose second slot is
  // copy C.
  RetagModules(object + kSceneGroups1[0], kSceneHostTableC, SceneModuleClassC());
  FinishActor(SceneActorKind(kKind5), object, bound, AnyEmitterLive(object, kSceneEmitters1));
}

// Ends every kind-3 actor of this host by stopping emission rather than destroying it.
void StopSceneEffects3(uintptr_t host) { EndActors(SceneActorKind(kKind3), host, ActorEnding::StopEmitting); }
void StopSceneEffects4(uintptr_t host) { EndActors(SceneActorKind(kKind4), host, ActorEnding::StopEmitting); }

}  // namespace TarnMaps::ExtraStages
