/*
 * Builds and runs the FIREWORKS ball's effect actors, which come in four kinds, on the shared
 * actor frame. BuildBallEffect resolves the model's ball definition, allocates the actor through
 * BeginActor and fills two spawn targets: the first group, and a second group at 0x84 that only
 * kinds from kBallSecondGroupFrom use. It then binds the kind's module constructors from the
 * definition's elements and hands the result to FinishActor. The update, render and stop slots act
 * on the first group and, where the kind has one, on the second. Module retagging replaces a host
 * class table word in an emitter's module list with one of the module class records, and it is
 * re-applied on each update.
 */
#include "maps/extra_stages/ball/ball_effect.h"

#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/effects/light_actor.h"

namespace TarnMaps::ExtraStages {
namespace {

using WorldShakeFn = void(VESK_CDECL*)(uintptr_t position, uintptr_t event);

// Module constructors only the ball binds (host offsets).
constexpr uint32_t kTrailHead = 0x63770;
constexpr uint32_t kTrailMesh = 0x63820;
constexpr uint32_t kMeshModule = 0x631D0;
constexpr uint32_t kFlashCore = 0x7A910;

// Per kind: elements the definition needs, and the reference element.
constexpr uint32_t kElementsNeeded[kBallKindCount] = {2, 3, 5, 4};
// Each reference index lies below its kind's count: 0 < 2, 2 < 3, 4 < 5 and 3 < 4.
constexpr uint32_t kReferenceElement[kBallKindCount] = {0, 2, 4, 3};
constexpr uint32_t kTrailSecondElement = 1;
constexpr uint32_t kBurstElements = 10;
// Elements 1, 3, 5 and 7 go to the first group; elements 0, 2, 4, 6, 8 and 9 go to the second (9 &
// 9 is 9, not 1).
constexpr uint32_t kBurstFirstGroupMask = 9;  // element i into the first group when (i & 9) == 1
constexpr uint32_t kLightModeBallFinish = 3;
// Every bit set: BindBankElements is asked to bind all of the listed modules.
constexpr uint32_t kAllSelected = ~0u;

constexpr uint32_t kFirstEmitters[2] = {kFirstGroup, kFirstGroup + kEmitterBytes};
constexpr uint32_t kSecondGroupEmitters[2] = {kBallSecondGroupAt, kBallSecondGroupAt + kEmitterBytes};
constexpr uint32_t kBothGroups[2] = {kFirstGroup, kBallSecondGroupAt};
constexpr uint32_t kGroupTranslation = offsetof(ModuleGroup, translation);
constexpr ClassSlots kBallSlots = {DestroyBallActor, BallEffectUpdate, BallEffectRender, BallEffectStop};

EffectClassTable g_ballClass = {};
const ActorKind kBallActor = {&g_ballClass,         kBallOwner, kSceneEmitters1,  kSceneSecond1,
                              kBothGroups,          kBallKind,  kBallSecondGroupFrom, kBallSecondGroup,
                              kBallSecondGroupStop};

uint32_t Preferred(uint32_t offset) { return vesk::PreferredFromOffset(offset); }

// Both the second group's use and the redirected retagging depend on this test alone.
bool HasSecondGroup(uint32_t kind) { return kind >= kBallSecondGroupFrom; }

uint32_t KindOf(uintptr_t object) { return EffectWord(object + kBallKind); }

void BuildPhysicsRoutineClass() { FillPhysicsRoutineClass(PhysicsRoutineClass()); }

// An actor stays alive while any emitter of a group its kind uses is live.
bool AnyLive(uintptr_t object, uint32_t kind) {
  return AnyEmitterLive(object, kFirstEmitters) || (HasSecondGroup(kind) && AnyEmitterLive(object, kSecondGroupEmitters));
}

// ---- the bindings of each kind

struct Placement {
  SpawnParameters first;   // target: the first group's first emitter
  SpawnParameters second;  // target: the second group's first emitter
  EffectRecord reference;
};

// Sparks and meshes are bound against reference element 0 into the first group, then six particle
// modules against element 1. The first refusal stops with false.
bool BindTrail(const EffectResource& resource, Placement& at) {
  const uint32_t sparks[2] = {Preferred(GameModule63120), Preferred(kTrailHead)};
  const uint32_t meshes[2] = {Preferred(kTrailMesh), Preferred(kMeshModule)};
  uint32_t particles[6];
  for (uint32_t& p : particles) p = Preferred(GameModule63990);
  const uintptr_t context = reinterpret_cast<uintptr_t>(&at.first);
  if (!BindBankElements(context, &at.reference, Preferred(GameTextureModules), sparks, 2, kAllSelected)) return false;
  if (!BindBankElements(context, &at.reference, Preferred(GameAdditionalModules), meshes, 2, kAllSelected)) {
    return false;
  }
  const EffectRecord second = EffectReference(resource, kTrailSecondElement);
  return BindBankElements(context, &second, Preferred(GameTextureModules), particles, 6, kAllSelected);
}

// Eight texture modules: slot 0 is the flash core, slot 7 the position-one constructor and slots 1
// to 6 GameModule63120. A mesh module follows. Retagging runs right away so that the new modules
// carry the physics record from the start.
bool BindFlash(uintptr_t object, Placement& at) {
  uint32_t flash[8];
  for (uint32_t& c : flash) c = Preferred(GameModule63120);
  flash[0] = Preferred(kFlashCore);
  flash[7] = Preferred(kPositionOneConstructor);
  const uint32_t mesh[1] = {Preferred(kMeshModule)};
  if (!BindBankRange(&at.first, &at.reference, Preferred(GameTextureModules), flash, 8, 0)) return false;
  if (!BindBankRange(&at.first, &at.reference, Preferred(GameAdditionalModules), mesh, 1, 0)) return false;
  ApplyPhysicsRoutineClass(object);
  return true;
}

// Two particle modules go into the first group starting at element 0, and one into the second
// group at element 2. The new modules are then retagged with the redirected classes.
bool BindSpray(uintptr_t object, Placement& at) {
  const uint32_t particles[2] = {Preferred(GameModule63990), Preferred(GameModule63990)};
  if (!BindBankRange(&at.first, &at.reference, Preferred(GameTextureModules), particles, 2, 0)) return false;
  if (!BindBankRange(&at.second, &at.reference, Preferred(GameTextureModules), particles, 1, 2)) return false;
  ApplyRedirectedClasses(object);
  return true;
}

// One particle module per element for all ten elements, each sent to the group the mask picks.
bool BindBurst(uintptr_t object, Placement& at) {
  const uint32_t particles[1] = {Preferred(GameModule63990)};
  for (uint32_t i = 0; i < kBurstElements; ++i) {
    const SpawnParameters* into = (i & kBurstFirstGroupMask) == 1 ? &at.first : &at.second;
    if (!BindBankRange(into, &at.reference, Preferred(GameTextureModules), particles, 1, i)) return false;
  }
  ApplyRedirectedClasses(object);
  return true;
}

// Writes the downward direction (and 1.0 for the flash kind) into the local render context before
// the groups are drawn with it.
void DrawBall(RenderPass& pass) {
  const float direction[4] = {0.0f, -1.0f, 0.0f, 1.0f};
  std::memcpy(reinterpret_cast<void*>(pass.context + kBallContextDirection), direction, sizeof direction);
  const uint32_t kind = KindOf(pass.object);
  if (kind == kBallFlash) {
    const float one = 1.0f;
    std::memcpy(reinterpret_cast<void*>(pass.context + kBallContextFlash), &one, sizeof one);
  }
  HostEffectCall2(pass.object + kFirstGroup, pass.argument);
  if (HasSecondGroup(kind)) HostEffectCall2(pass.object + kBallSecondGroupAt, pass.argument);
}

}  // namespace

EffectClassTable& BallEffectClass() { return g_ballClass; }
const ActorKind& BallActorKind() { return kBallActor; }

// Walks the emitter's module list through each link's next word. A module whose class word equals
// the host table at tableOffset gets the record's address instead. Retagged modules no longer
// match, so running it again changes only newly added ones. A record whose first slot is 0 is
// treated as unbuilt and skipped.
void RetagModules(uintptr_t emitter, uint32_t tableOffset, const ModuleClassRecord& record) {
  if (record.slots[0] == 0) return;
  const uint32_t hostTable = static_cast<uint32_t>(HostBase() + tableOffset);
  const uint32_t ours = EffectHostWord(&record);
  for (uint32_t link = EffectWord(emitter + kEmitterModules); link != 0;
       link = EffectWord(vesk::HostPointer(link) + kLinkNext)) {
    const uintptr_t module = vesk::HostPointer(EffectWord(vesk::HostPointer(link) + kLinkObject));
    if (module != 0 && EffectWord(module) == hostTable) PutEffectWord(module, ours);
  }
}

void FillPhysicsRoutineClass(ModuleClassRecord& record) {
  if (record.slots[0] != 0) return;
  const uintptr_t table = EffectHostAt(kPhysicsClassTable);
  record.slots[1] = EffectWord(table + 4);
  record.slots[2] = static_cast<uint32_t>(EffectHostAt(GamePhysicsRoutine));
  // Slot 0 is written last, so a nonzero slot 0 means slots 1 and 2 are already filled.
  record.slots[0] = EffectWord(table);  // last: it tells that the record is built
}

ModuleClassRecord& PhysicsRoutineClass() {
  // One zeroed, and so unbuilt, record per process, filled on first use by
  // FillPhysicsRoutineClass.
  static ModuleClassRecord record = {};
  return record;
}

void BuildBallEffect(uint32_t model, uintptr_t node, uintptr_t host, uint32_t kind) {
  // Kinds 4 and up are refused before anything is resolved or allocated.
  if (kind >= kBallKindCount) return;
  EffectResource resource{};
  if (!ResolveEffect(model, EffectKey::FireworksBall, kElementsNeeded[kind], true, &resource)) return;
  // Redirected classes are built only for kinds with a second group, and a zero result stops the
  // build before any allocation.
  if (HasSecondGroup(kind) && (BuildRedirectedClass(&RedirectedClassA(), GameQuadBuild) == 0 ||
                               BuildRedirectedClass(&RedirectedClassB(), GameQuadPrepare) == 0)) {
    return;
  }
  const uintptr_t object = BeginActor(kBallActor, kBallSlots, kBallBlockBytes, node, kBallClassCode, host);
  if (object == 0) return;
  PutEffectWord(object + kBallKind, kind);
  // Every kind gets its second-group emitters set to the host's effect class table with an empty
  // module list, whether or not the kind uses them.
  for (uint32_t offset : kSecondGroupEmitters) {
    PutEffectWord(object + offset, static_cast<uint32_t>(EffectHostAt(GameEffectClassTable)));
    PutEffectWord(object + offset + kEmitterModules, 0);
  }

  float position[4] = {};
  float transform[16] = {};
  // The trail keeps an all-zero position and transform.
  if (kind != kBallTrail) {
    HostNodeTransform(reinterpret_cast<uintptr_t>(position), node);
    if (kind == kBallFlash) {
      HostAt<WorldShakeFn>(GameWorldShake)(reinterpret_cast<uintptr_t>(position), kBallShakeEvent);
      HostNodeTransformB(reinterpret_cast<uintptr_t>(transform), node);
    } else {
      // Identity for the spray and the burst: elements 0, 5, 10 and 15 are set to 1.
      for (uint32_t i = 0; i < 16; i += 5) transform[i] = 1.0f;
    }
    // w is cleared after the node's transform has filled the position.
    position[3] = 0.0f;
  }
  Placement at;
  at.first = MakeSpawnParameters(position, transform, resource, static_cast<uint32_t>(object + kFirstGroup));
  at.second = MakeSpawnParameters(position, transform, resource, static_cast<uint32_t>(object + kBallSecondGroupAt));
  at.reference = EffectReference(resource, kReferenceElement[kind]);

  bool bound = false;
  switch (kind) {
    case kBallTrail: bound = BindTrail(resource, at); break;
    case kBallFlash: bound = BindFlash(object, at); break;
    case kBallSpray: bound = BindSpray(object, at); break;
    default: bound = BindBurst(object, at); break;
  }
  // Liveness is checked even when binding failed; FinishActor gets both results. A light spawns
  // only for a bound, live flash.
  const bool alive = AnyLive(object, kind);
  if (bound && alive && kind == kBallFlash) SpawnLightActor(node, position, host, kLightModeBallFinish, nullptr);
  FinishActor(kBallActor, object, bound, alive);
}

uint32_t VESK_THISCALL BallEffectUpdate(uintptr_t object, uintptr_t step) {
  const uint32_t kind = KindOf(object);
  const uint32_t node = EffectWord(object + kObjectNode);
  // The trail's first group follows its node: the group translation is rewritten from the node
  // each frame before the emitters update.
  if (kind == kBallTrail && node != 0) {
    HostNodeTransform(object + kFirstGroup + kGroupTranslation, vesk::HostPointer(node));
  }
  for (uint32_t offset : kFirstEmitters) HostEmitterUpdate(object + offset, step);
  if (HasSecondGroup(kind)) {
    for (uint32_t offset : kSecondGroupEmitters) HostEmitterUpdate(object + offset, step);
  }
  // Retagging after the emitter updates catches modules the updates created. The alive word is
  // then taken from the emitters' state after this update.
  ApplyPhysicsRoutineClass(object);
  ApplyRedirectedClasses(object);
  PutEffectWord(object + kObjectAlive, AnyLive(object, kind) ? 1 : 0);
  return 0;
}

uint32_t VESK_THISCALL BallEffectRender(uintptr_t object, uintptr_t argument) {
  RenderWithLocalContext(object, argument, DrawBall);
  return 0;
}

// Only the second emitter of each used group is stopped.
uint32_t VESK_THISCALL BallEffectStop(uintptr_t object, uintptr_t) {
  HostEmitterStop(object + kFirstGroup + kEmitterBytes);
  if (HasSecondGroup(KindOf(object))) HostEmitterStop(object + kBallSecondGroupAt + kEmitterBytes);
  return 0;
}

// No change for kinds without a second group. Otherwise the first group's modules get
// RedirectedClassA and the second group's get RedirectedClassB.
void ApplyRedirectedClasses(uintptr_t object) {
  if (!HasSecondGroup(KindOf(object))) return;
  RetagModules(object + kFirstGroup, kRedirectedClassTable, RedirectedClassA());
  RetagModules(object + kBallSecondGroupAt, kRedirectedClassTable, RedirectedClassB());
}

void ApplyPhysicsRoutineClass(uintptr_t object) {
  if (KindOf(object) != kBallFlash) return;
  // The record is built lazily here, so the flash kind's first retag fills it.
  BuildPhysicsRoutineClass();
  RetagModules(object + kFirstGroup, kPhysicsClassTable, PhysicsRoutineClass());
}

}  // namespace TarnMaps::ExtraStages
