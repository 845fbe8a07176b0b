/*
 * Builds, runs and ends effect actors that live in host memory. A class table is a copy of the
 * host effect actor table with up to four slots replaced. BeginActor allocates a block with a link
 * header in front of the object, constructs it and sets its class, owner, alive word, groups and
 * emitters. Build passes then fill it, and FinishActor either pushes it onto the host actor list
 * or discards it. EndActors walks that same list to stop or remove every actor of one class and
 * owner.
 */
#include "maps/extra_stages/effects/effect_actors.h"

#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/frame/draw_context.h"

namespace TarnMaps::ExtraStages {
namespace {

// Bit 0 of the flags given to a destroy slot asks for the whole block, link header included, to be
// freed; without it only the object is destructed.
constexpr uint32_t kFreeBlockFlag = 1;
// Writing at 0, 5, 10 and 15 sets the diagonal of a 4x4 matrix.
constexpr uint32_t kIdentityStep = 5;  // a 4x4 identity has a one every fifth float

// The emitter lists the destructor family releases, per member.
constexpr ActorKind kBreakFamily = {nullptr, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
// The family kinds have no table; they only give the destroy slots the emitter lists to stop.
constexpr ActorKind kSceneFamily3 = {nullptr, kSceneOwner3Groups, kSceneEmitters3, kSceneSecond3, kSceneGroups3};
constexpr ActorKind kSceneFamily6 = {nullptr, kSceneOwner6Groups, kSceneEmitters6, kSceneSecond6, kSceneGroups6};
constexpr ActorKind kSceneFamily1 = {nullptr, kSceneOwner1Group, kSceneEmitters1, kSceneSecond1, kSceneGroups1};
// Only the ball family fills the trailing fields, so ExtraPresent is false for every other family.
constexpr ActorKind kBallFamily = {nullptr,       kBallOwner,           kSceneEmitters1,      kSceneSecond1,
                                   kSceneGroups1, kBallKind,            kBallSecondGroupFrom, kBallSecondGroup,
                                   kBallSecondGroupStop};

// The extra emitters count only when the kind lists some and the object's word at extraWhenOffset
// has reached extraFrom.
bool ExtraPresent(const ActorKind& kind, uintptr_t object) {
  return !kind.extraEmitters.empty() && EffectWord(object + kind.extraWhenOffset) >= kind.extraFrom;
}

void StopEmitters(uintptr_t object, std::span<const uint32_t> offsets) {
  for (uint32_t offset : offsets) HostEmitterStop(object + offset);
}

void StopEveryEmitter(const ActorKind& kind, uintptr_t object) {
  StopEmitters(object, kind.emitters);
  if (ExtraPresent(kind, object)) StopEmitters(object, kind.extraEmitters);
}

// Stops only the second emitters, which lets an actor keep running while it is left linked.
void StopSecondEmitters(const ActorKind& kind, uintptr_t object) {
  StopEmitters(object, kind.secondEmitters);
  if (ExtraPresent(kind, object)) StopEmitters(object, kind.extraSecondEmitters);
}

// Overwrites the whole ModuleGroup with zeros, an identity frame and a translation whose fourth
// float is 1.
void SetUpGroup(uintptr_t group) {
  ModuleGroup fresh{};
  for (uint32_t i = 0; i < 16; i += kIdentityStep) fresh.frame[i] = 1.0f;
  fresh.translation[3] = 1.0f;
  std::memcpy(reinterpret_cast<void*>(group), &fresh, sizeof fresh);
}

// Discards an object that was never linked: the steps of destroying it in place.
void DiscardActor(const ActorKind& kind, uintptr_t object) {
  // These are DestroyActor's steps with the free flag set; there is nothing to unlink because the
  // object never joined the list.
  StopEveryEmitter(kind, object);
  HostEffectDestruct(object);
  HostGameFree(LinkOf(object));
}

// The node lookup runs only for a non-zero node; each first emitter is then drawn with the pass
// argument.
void DrawBreakGroups(RenderPass& pass) {
  const uint32_t node = EffectWord(pass.object + kObjectNode);
  if (node != 0) HostNodeLookupB(pass.context, node);
  for (uint32_t offset : kBreakFirstEmitters) HostEffectCall2(pass.object + offset, pass.argument);
}

void Draw(LocalDrawContext& local, void* data) {
  RenderPass& pass = *static_cast<RenderPass*>(data);
  // The context is known only inside the local draw, so it is stored here before the pass's own
  // draw runs.
  pass.context = local.address;
  pass.draw(pass);
}

}  // namespace

bool PrepareClassTable(EffectClassTable& table, const ClassSlots& slots) {
  // A non-zero slot 0 marks a finished table, so later calls return at once without copying again.
  if (table.slots[kSlotDestroy] != 0) return true;
  EffectClassTable copy;
  std::memcpy(copy.slots, reinterpret_cast<const void*>(EffectHostAt(GameEffectActorVtbl)), sizeof copy.slots);
  const struct {
    uint32_t slot;
    EffectSlot function;
  } replaced[] = {{kSlotDestroy, slots.destroy}, {kSlotUpdate, slots.update},
                  {kSlotRender, slots.render},   {kSlotStop, slots.stop}};
  for (const auto& r : replaced) {
    if (r.function == nullptr) continue;
    copy.slots[r.slot] = EffectHostWord(reinterpret_cast<const void*>(r.function));
    // A replacement with no host address fails the build while the table is still untouched, so
    // the next call tries again from the start.
    if (copy.slots[r.slot] == 0) return false;
  }
  // Slot 0 last: it tells that the table is built.
  std::memcpy(&table.slots[1], &copy.slots[1], sizeof copy.slots - sizeof copy.slots[0]);
  table.slots[kSlotDestroy] = copy.slots[kSlotDestroy];
  return table.slots[kSlotDestroy] != 0;
}

// Returns the object's address, as the destroy slot does; the free releases the block from its
// link header.
uint32_t DestroyActor(const ActorKind& kind, uintptr_t object, uint32_t flags) {
  StopEveryEmitter(kind, object);
  HostEffectDestruct(object);
  if ((flags & kFreeBlockFlag) != 0) HostGameFree(LinkOf(object));
  return static_cast<uint32_t>(object);
}

uint32_t VESK_THISCALL DestroyBreakActor(uintptr_t object, uintptr_t flags) {
  // Only the low byte of flags is used.
  return DestroyActor(kBreakFamily, object, static_cast<uint8_t>(flags));
}

uint32_t VESK_THISCALL DestroySceneActor1(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kSceneFamily3, object, static_cast<uint8_t>(flags));
}
uint32_t VESK_THISCALL DestroySceneActor2(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kSceneFamily3, object, static_cast<uint8_t>(flags));
}
uint32_t VESK_THISCALL DestroySceneActor3(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kSceneFamily6, object, static_cast<uint8_t>(flags));
}
uint32_t VESK_THISCALL DestroySceneActor4(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kSceneFamily1, object, static_cast<uint8_t>(flags));
}
uint32_t VESK_THISCALL DestroySceneActor5(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kSceneFamily1, object, static_cast<uint8_t>(flags));
}
uint32_t VESK_THISCALL DestroyBallActor(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kBallFamily, object, static_cast<uint8_t>(flags));
}

// Each emitter advances first; the alive word then says whether any emitter still holds modules.
uint32_t VESK_THISCALL UpdateBreakActor(uintptr_t object, uintptr_t step) {
  for (uint32_t offset : kBreakEmitters) HostEmitterUpdate(object + offset, step);
  PutEffectWord(object + kObjectAlive, AnyEmitterLive(object, kBreakEmitters) ? 1 : 0);
  return 0;
}

uint32_t VESK_THISCALL RenderBreakActor(uintptr_t object, uintptr_t argument) {
  RenderWithLocalContext(object, argument, DrawBreakGroups);
  return 0;
}

// Stops only the second emitters; the first ones keep their modules.
uint32_t VESK_THISCALL StopBreakActor(uintptr_t object, uintptr_t) {
  StopEmitters(object, kBreakSecondEmitters);
  return 0;
}

void RenderWithLocalContext(uintptr_t object, uintptr_t argument, void (*draw)(RenderPass& pass)) {
  // The context stays 0 until Draw fills it.
  RenderPass pass{object, argument, draw, 0};
  DrawWithLocalContext(HostBase(), Draw, &pass);
}

void ModuleMatrix(uintptr_t module, uint32_t thirdField, float (&out)[kModuleMatrixFloats]) {
  using MatrixCallback = uint32_t(VESK_CDECL*)(uint32_t buffer, uint32_t a, uint32_t b, uint32_t c, uint32_t word);
  const uint32_t callback = EffectWord(module + kModuleMatrixCallback);
  // With no callback, out is left as the caller gave it.
  if (callback == 0) return;
  const uint32_t buffer = EffectHostWord(out);
  const uint32_t answer = vesk::HostFunction<MatrixCallback>(vesk::HostPointer(callback))(
      buffer, static_cast<uint32_t>(module + kModuleMatrixFieldA), static_cast<uint32_t>(module + kModuleMatrixFieldB),
      static_cast<uint32_t>(module + thirdField), EffectWord(module + kModuleMatrixSource));
  // An answer of 0 or of out itself means out already holds the result; any other buffer is copied
  // into out.
  if (answer != 0 && answer != buffer) {
    std::memcpy(out, reinterpret_cast<const void*>(vesk::HostPointer(answer)), sizeof out);
  }
}

uintptr_t BeginActor(const ActorKind& kind, const ClassSlots& slots, uint32_t blockBytes, uintptr_t node,
                     int32_t classCode, uintptr_t owner) {
  // The table is a copy of host data: made before the allocation, nothing to undo.
  if (!PrepareClassTable(*kind.table, slots)) return 0;
  const uint32_t block = HostGameAlloc(blockBytes);
  if (block == 0) return 0;
  // The object starts kActorLinkBytes into the block; the header before it carries the list's next
  // word and, in its third word, the object's host address.
  const uintptr_t link = vesk::HostPointer(block);
  const uintptr_t object = link + kActorLinkBytes;
  const ActorLink fresh = {0, 0, block + kActorLinkBytes};
  std::memcpy(reinterpret_cast<void*>(link), &fresh, sizeof fresh);
  HostEffectConstruct(object, node, classCode);
  PutEffectWord(object + kObjectClass, EffectHostWord(kind.table));
  PutEffectWord(object + kind.ownerOffset, static_cast<uint32_t>(owner));
  PutEffectWord(object + kObjectAlive, 0);
  for (uint32_t group : kind.groups) SetUpGroup(object + group);
  for (uint32_t offset : kind.emitters) {
    // Each emitter starts with the host class table word and no modules, so AnyEmitterLive stays
    // false until a pass adds modules.
    PutEffectWord(object + offset, static_cast<uint32_t>(EffectHostAt(GameEffectClassTable)));
    PutEffectWord(object + offset + kEmitterModules, 0);
  }
  return object;
}

bool AnyEmitterLive(uintptr_t object, std::span<const uint32_t> emitters) {
  for (uint32_t offset : emitters) {
    if (EffectWord(object + offset + kEmitterModules) != 0) return true;
  }
  return false;
}

bool FinishActor(const ActorKind& kind, uintptr_t object, bool passesSucceeded, bool alive) {
  // The alive word is written on both paths.
  PutEffectWord(object + kObjectAlive, alive ? 1 : 0);
  // Failed passes or an actor with no live emitter cost the whole block, and the call returns
  // false.
  if (!passesSucceeded || !alive) {
    DiscardActor(kind, object);
    return false;
  }
  LinkActor(object);
  return true;
}

// The resource is resolved before anything is allocated, so a missing effect costs nothing. No
// passes counts as success, and the result is the linked object or 0.
uintptr_t BuildEffectActor(const ActorBuild& build) {
  EffectResource resource{};
  const uint32_t model = EffectModel(build.node, build.owner);
  if (!ResolveEffect(model, build.key, build.elements, build.needStride, &resource)) return 0;
  const uintptr_t object =
      BeginActor(*build.kind, build.slots, build.blockBytes, build.node, build.classCode, build.owner);
  if (object == 0) return 0;
  const bool passed = build.passes == nullptr || build.passes(object, resource, build.data);
  return FinishActor(*build.kind, object, passed, AnyEmitterLive(object, build.aliveEmitters)) ? object : 0;
}

void LinkActor(uintptr_t object) {
  // Pushes at the head: the new link's next becomes the old head, then the head points at the new
  // link.
  const uintptr_t head = EffectHostAt(GameActorList);
  PutEffectWord(LinkOf(object) + kLinkNext, EffectWord(head));
  PutEffectWord(head, static_cast<uint32_t>(LinkOf(object)));
}

uint32_t EndActors(const ActorKind& kind, uintptr_t owner, ActorEnding ending, bool clearBackReferences) {
  // A table that was never built means no actor of this kind can exist, so the list is not walked.
  if (kind.table == nullptr || kind.table->slots[kSlotDestroy] == 0) return 0;
  const uint32_t table = EffectHostWord(kind.table);
  uint32_t ended = 0;
  uintptr_t previous = EffectHostAt(GameActorList);  // the next word that leads to link
  for (uint32_t link = EffectWord(previous); link != 0;) {
    const uintptr_t at = vesk::HostPointer(link);
    const uint32_t next = EffectWord(at + kLinkNext);
    const uintptr_t object = vesk::HostPointer(EffectWord(at + kLinkObject));
    const bool match = object != 0 && EffectWord(object + kObjectClass) == table &&
                       EffectWord(object + kind.ownerOffset) == static_cast<uint32_t>(owner);
    if (!match) {
      previous = at + kLinkNext;
      link = next;
      continue;
    }
    // Stopped actors count too; StopEmitting leaves them linked.
    ++ended;
    if (ending == ActorEnding::StopEmitting) {
      StopSecondEmitters(kind, object);
      previous = at + kLinkNext;
      link = next;
      continue;
    }
    // Previous is not moved after a removal, so it still names the predecessor's next word. For
    // A→B→C with B removed, A's next becomes C and the walk goes on at C.
    PutEffectWord(previous, next);
    const uint32_t backReference = EffectWord(at + kLinkBackReference);
    if (clearBackReferences && backReference != 0) PutEffectWord(vesk::HostPointer(backReference), 0);
    StopEveryEmitter(kind, object);
    // A trail ends through its own slot 0 with flags 0, so the block is freed only here.
    if (kind.trail) {
      HostEffectSlot0(object, 0);
    } else {
      HostEffectDestruct(object);
    }
    HostGameFree(at);
    link = next;
  }
  return ended;
}

}  // namespace TarnMaps::ExtraStages
