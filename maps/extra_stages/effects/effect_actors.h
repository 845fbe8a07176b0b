// Native effect actors of the console stages: the block the host allocator gives, the
// class tables copied from the host's effect-actor table, the standard slots, the
// destructor family, the common build frame and the walker that ends live actors by
// owner. Everything runs on the host's game thread.
#pragma once

#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"

namespace TarnMaps::ExtraStages {

// ---- class tables

inline constexpr uint32_t kEffectClassSlots = 7;
// A kind's copy of GameEffectActorVtbl, made on its first build and kept.
struct EffectClassTable {
  uint32_t slots[kEffectClassSlots];
};

// A slot of ours: this-call on the object with one stack argument.
using EffectSlot = uint32_t(VESK_THISCALL*)(uintptr_t object, uintptr_t argument);

// The slots a kind replaces (null keeps the host's).
struct ClassSlots {
  EffectSlot destroy;  // slot 0 (u8 flags)
  EffectSlot update;   // slot 1 (frame-step record)
  EffectSlot render;   // slot 2 (render argument)
  EffectSlot stop;     // slot 5 (ignored)
};
inline constexpr uint32_t kSlotDestroy = 0, kSlotUpdate = 1, kSlotRender = 2, kSlotStop = 5;

// Copies the host's seven slots into table while its slot 0 is 0, then puts the given
// slots in; a built table is left as it is. True when the table is built.
bool PrepareClassTable(EffectClassTable& table, const ClassSlots& slots);

// ---- kinds

// The emitters of the break, hit, light and AZUCHI2 roof actors: three groups of two.
inline constexpr uint32_t kBreakEmitters[6] = {0x18, 0x20, 0x28, 0x30, 0x38, 0x40};
inline constexpr uint32_t kBreakFirstEmitters[3] = {0x18, 0x28, 0x38};
inline constexpr uint32_t kBreakSecondEmitters[3] = {0x20, 0x30, 0x40};
inline constexpr uint32_t kBreakOwner = 0x48;
// 100-byte groups from +0x18: one (scene kinds 4 and 5, the ball's first), three (kinds
// 1 and 2) or six (kind 3).
inline constexpr uint32_t kGroupBytes = sizeof(ModuleGroup);
inline constexpr uint32_t kFirstGroup = 0x18;
inline constexpr uint32_t kSceneGroups1[1] = {0x18};
inline constexpr uint32_t kSceneGroups3[3] = {0x18, 0x7C, 0xE0};
inline constexpr uint32_t kSceneGroups6[6] = {0x18, 0x7C, 0xE0, 0x144, 0x1A8, 0x20C};
inline constexpr uint32_t kSceneEmitters1[2] = {0x18, 0x20};
inline constexpr uint32_t kSceneSecond1[1] = {0x20};
inline constexpr uint32_t kSceneEmitters3[6] = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8};
inline constexpr uint32_t kSceneSecond3[3] = {0x20, 0x84, 0xE8};
inline constexpr uint32_t kSceneEmitters6[12] = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8,
                                                 0x144, 0x14C, 0x1A8, 0x1B0, 0x20C, 0x214};
inline constexpr uint32_t kSceneSecond6[6] = {0x20, 0x84, 0xE8, 0x14C, 0x1B0, 0x214};
inline constexpr uint32_t kSceneOwner3Groups = 0x144;
inline constexpr uint32_t kSceneOwner6Groups = 0x270;
inline constexpr uint32_t kSceneOwner1Group = 0x7C;
inline constexpr uint32_t kTrailOwner = 0x70;
// The FIREWORKS ball: its second group (+0x84, +0x8C) only for ball kinds 2 and 3.
inline constexpr uint32_t kBallOwner = 0x7C;
inline constexpr uint32_t kBallKind = 0x80;
inline constexpr uint32_t kBallSecondGroupFrom = 2;
inline constexpr uint32_t kBallSecondGroup[2] = {0x84, 0x8C};
inline constexpr uint32_t kBallSecondGroupStop[1] = {0x8C};

// What the walker, the destructors and the build frame know of an actor kind.
struct ActorKind {
  EffectClassTable* table;
  uint32_t ownerOffset;
  std::span<const uint32_t> emitters;        // every emitter, in address order
  std::span<const uint32_t> secondEmitters;  // what stopping releases
  std::span<const uint32_t> groups;          // 100-byte groups the build sets up
  // Emitters that exist only while the u32 at extraWhenOffset is at least extraFrom.
  uint32_t extraWhenOffset = 0;
  uint32_t extraFrom = 0;
  std::span<const uint32_t> extraEmitters = {};
  std::span<const uint32_t> extraSecondEmitters = {};
  bool trail = false;  // destroyed in place through GameEffectSlot0(0)
};

// ---- the standard slots of the light, break and AZUCHI2 roof actors

uint32_t VESK_THISCALL DestroyBreakActor(uintptr_t object, uintptr_t flags);
uint32_t VESK_THISCALL UpdateBreakActor(uintptr_t object, uintptr_t step);
uint32_t VESK_THISCALL RenderBreakActor(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL StopBreakActor(uintptr_t object, uintptr_t ignored);
inline constexpr ClassSlots kBreakSlots = {DestroyBreakActor, UpdateBreakActor, RenderBreakActor, StopBreakActor};

// ---- the deleting destructors of the other kinds

uint32_t VESK_THISCALL DestroySceneActor1(uintptr_t object, uintptr_t flags);
uint32_t VESK_THISCALL DestroySceneActor2(uintptr_t object, uintptr_t flags);
uint32_t VESK_THISCALL DestroySceneActor3(uintptr_t object, uintptr_t flags);
uint32_t VESK_THISCALL DestroySceneActor4(uintptr_t object, uintptr_t flags);
uint32_t VESK_THISCALL DestroySceneActor5(uintptr_t object, uintptr_t flags);
uint32_t VESK_THISCALL DestroyBallActor(uintptr_t object, uintptr_t flags);

// The family: GameEmitterStop on the kind's emitters in address order, GameEffectDestruct,
// and with bit 0 of flags GameFree of the block. Returns the object.
uint32_t DestroyActor(const ActorKind& kind, uintptr_t object, uint32_t flags);

// ---- the render swap

struct RenderPass {
  uintptr_t object;
  uintptr_t argument;  // the render argument
  void (*draw)(RenderPass& pass);
  uintptr_t context;   // the local context's address
};

// Draws through pass.draw with a local copy of the host's render context installed in
// GameEffectSystemPtr (DrawWithLocalContext): the saved pointer comes back on every
// exit. Nothing is drawn and nothing swapped while the pointer is 0.
void RenderWithLocalContext(uintptr_t object, uintptr_t argument, void (*draw)(RenderPass& pass));

// ---- module matrices

// A drawable host module's matrix callback (cdecl: 64-byte output, module + 0x80,
// module + 0x60, a third field of the module, the module's word at +0x0C) -> the 4x4.
inline constexpr uint32_t kModuleMatrixCallback = 0x08;
inline constexpr uint32_t kModuleMatrixSource = 0x0C;
inline constexpr uint32_t kModuleMatrixFieldA = 0x80;
inline constexpr uint32_t kModuleMatrixFieldB = 0x60;
inline constexpr uint32_t kModuleMatrixFloats = 16;

// The 4x4 the module's matrix callback gives, in out: the callback fills its buffer or
// answers a matrix of its own (the host's callbacks may return another address than the
// buffer), whose 64 bytes are then copied into out. out stays as it was without a
// callback or when it answers 0.
void ModuleMatrix(uintptr_t module, uint32_t thirdField, float (&out)[kModuleMatrixFloats]);

// ---- the build frame

// The block of an object: its link, 12 bytes before it.
inline uintptr_t LinkOf(uintptr_t object) { return object - kActorLinkBytes; }

// Steps 2 to 4: the class table (built on first use), GameAlloc of blockBytes,
// GameEffectConstruct (node, class code, 0), owner, alive 0, every emitter {allocator
// table, 0} and the 100-byte groups set up. The object, or 0 (nothing allocated) when
// the class table cannot be built or the allocation fails.
uintptr_t BeginActor(const ActorKind& kind, const ClassSlots& slots, uint32_t blockBytes, uintptr_t node,
                     int32_t classCode, uintptr_t owner);

// True when any of the listed emitters holds modules.
bool AnyEmitterLive(uintptr_t object, std::span<const uint32_t> emitters);

// Steps 6 and 7: alive := alive, then link the actor at the head of GameActorList when
// every pass succeeded and it is alive; otherwise destroy it at once (emitters stopped,
// GameEffectDestruct, GameFree). True when linked.
bool FinishActor(const ActorKind& kind, uintptr_t object, bool passesSucceeded, bool alive);

// Pushes the object's link at the head of GameActorList.
void LinkActor(uintptr_t object);

// One build of the common frame.
struct ActorBuild {
  const ActorKind* kind;
  ClassSlots slots;
  uint32_t blockBytes;
  int32_t classCode;
  EffectKey key;
  uint32_t elements;  // the definition must hold at least this many
  bool needStride;
  uintptr_t node;
  uintptr_t owner;
  // The kind's element passes into the new object; false when one was refused (which
  // ends the passes).
  bool (*passes)(uintptr_t object, const EffectResource& resource, void* data);
  void* data;
  std::span<const uint32_t> aliveEmitters;  // alive when any of them holds modules
};

// The common frame: model and definition (a failure allocates nothing), the object
// (BeginActor), the passes, the alive test, then linked or destroyed at once. The
// linked object, or 0.
uintptr_t BuildEffectActor(const ActorBuild& build);

// ---- ending live actors by owner

enum class ActorEnding { DestroyInPlace, StopEmitting };

// Walks GameActorList once and ends every actor of the kind whose owner field is owner;
// skips links without an object, and searches nothing while the kind's class table was
// never built. Destroying in place unlinks the actor (and clears the variable its
// back-reference names when clearBackReferences and it is non-zero), stops every
// emitter, runs GameEffectDestruct (the trail: GameEffectSlot0(0)) and frees the link.
// Stopping releases each group's second emitter and leaves the actor linked. The
// number of actors ended.
uint32_t EndActors(const ActorKind& kind, uintptr_t owner, ActorEnding ending, bool clearBackReferences = false);

}  // namespace TarnMaps::ExtraStages
