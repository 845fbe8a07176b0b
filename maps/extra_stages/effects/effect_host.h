// The host's effect machinery that the console stages' effect actors are made of: its
// allocator, actor list, effect-object constructor and destructor, emitter functions,
// module tables, shared module constructors and draw routines, and the object layouts
// they share. The effects' host places are defined here once each, as host offsets with
// their conventions; the effect system and banks the core binds through are
// core/host_places.h's, and the ones the Crimson effects call too are
// maps/frame/host_tables.h's. A constructor only one effect binds stays beside the
// table of constructors that lists it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::ExtraStages {

// ---- host functions and data

inline constexpr uint32_t GameFree = 0x4557B0;               // cdecl (block)
inline constexpr uint32_t GameEffectDestruct = 0x445480;     // this-call (object)
inline constexpr uint32_t GameEffectSlot0 = 0x13DB00;        // this-call (object; flags)
inline constexpr uint32_t GameEmitterUpdate = 0x20A50;       // this-call (emitter; frame step)
inline constexpr uint32_t GameEmitterStop = 0x209B0;         // this-call (emitter)
// cdecl (model, resource entry, pointer to {name pointer, u32 length}) -> trail resource or 0.
inline constexpr uint32_t GameEffectFindNamed = 0x7C0890;

// ---- module tables and constructors

// The host tables of typed views: texture modules, and additional (mesh) modules.
inline constexpr uint32_t GameTextureModules = 0xC21A00;
inline constexpr uint32_t GameAdditionalModules = 0xC216AC;
// Module constructors several effects bind, named by their host offset: cdecl (spawn
// parameters, effect reference {element, record}, 304-byte work area).
inline constexpr uint32_t GameModule42380 = 0x42380;
inline constexpr uint32_t GameModule42650 = 0x42650;
inline constexpr uint32_t GameModule424E0 = 0x424E0;
inline constexpr uint32_t GameModule803B0 = 0x803B0;
inline constexpr uint32_t GameModule63990 = 0x63990;  // particles
inline constexpr uint32_t GameModule63120 = 0x63120;  // sparks; the scene effects' routine copy A
// A module class table whose modules slot A of the row flames draws as copies, and
// whose modules the sky bursts retag.
inline constexpr uint32_t GameCopiedModuleClass = 0x96CE78;
// The physics module class table: slot A of the row flames draws its modules as quads,
// and the ball and the scene effects retag them.
inline constexpr uint32_t kPhysicsClassTable = 0x995A44;

// ---- the row flames' draw (module builders and draw calls)

inline constexpr uint32_t GameQuadBuild = 0x4CC30;      // this-call (builder; record, p', M', size pair)
inline constexpr uint32_t GameQuadDraw = 0x23210;       // cdecl (render argument, 68-byte record by value)
inline constexpr uint32_t GameSpriteBuildA = 0x21300;   // this-call (builder; record, p', M', size pair)
inline constexpr uint32_t GameSpriteBuildB = 0x20E20;   // this-call (builder; record, p', M', size pair)
inline constexpr uint32_t GameSpriteConvert = 0x21110;  // this-call (converted record; out record)
inline constexpr uint32_t GameSpriteDraw = 0x7C0710;    // cdecl (render argument, record, 0, &-0.0f)

// ---- the sky show and its bursts

inline constexpr uint32_t GameViewCamera = 0x2CE1C0;  // cdecl (-1) -> camera record
inline constexpr uint32_t GameObjectList = 0xD9070;   // cdecl () -> host manager object
inline constexpr uint32_t GameEffectCall3 = 0x1EA00;  // this-call (quad input; a1, position, matrix, a4)
// this-call (quad input; a1, position, matrix, a4): the quad the host's physics routine
// prepares before GameQuadDraw draws it, which OffsetEffectCall stands for in the
// routine's copy; the new first call of the redirected class B.
inline constexpr uint32_t GameQuadPrepare = 0x1EE80;
inline constexpr uint32_t kBurstModuleSlotA = 0x215B0;
inline constexpr uint32_t kBurstModuleTableB = 0x96F294;
inline constexpr uint32_t kBurstModuleSlotB = 0x21A60;
inline constexpr uint32_t kBurstRoutineB = 0x7CBB0;
inline constexpr uint32_t kBurstRoutineBBytes = 247;
inline constexpr uint32_t kBurstRoutineBReturn = 0x7CCA4;  // C2 04 00
inline constexpr uint32_t kPhysicsRoutineBytes = 148;

// ---- the actor block: a link of GameActorList, then the native object

struct ActorLink {
  uint32_t next;           // 0 at the end of the list
  uint32_t backReference;  // a variable naming this actor, or 0
  uint32_t object;         // the object behind the link
};
static_assert(sizeof(ActorLink) == 12);
inline constexpr uint32_t kActorLinkBytes = sizeof(ActorLink);
inline constexpr uint32_t kLinkNext = 0;
inline constexpr uint32_t kLinkBackReference = 4;
inline constexpr uint32_t kLinkObject = 8;

// The native effect object.
inline constexpr uint32_t kObjectClass = 0x00;  // class table
inline constexpr uint32_t kObjectAlive = 0x04;  // 1 while the actor has anything to show
inline constexpr uint32_t kObjectNode = 0x0C;   // written by GameEffectConstruct; 0 = none

// An emitter: {allocator table, first module link}; live while its second word is set.
inline constexpr uint32_t kEmitterBytes = 8;
inline constexpr uint32_t kEmitterModules = 4;

// The 100-byte module group of the scene-event and ball actors.
struct ModuleGroup {
  uint32_t firstEmitter[2];   // what is drawn
  uint32_t secondEmitter[2];  // what stopping releases
  uint32_t zero;
  float frame[16];  // 4x4, rows at +0x14, +0x24, +0x34, +0x44
  float translation[4];
};
static_assert(sizeof(ModuleGroup) == 100);
static_assert(offsetof(ModuleGroup, secondEmitter) == 0x08 && offsetof(ModuleGroup, frame) == 0x14 &&
              offsetof(ModuleGroup, translation) == 0x54);

// ---- plain access to host words (the game thread owns these objects)

uint32_t EffectWord(uintptr_t address);
void PutEffectWord(uintptr_t address, uint32_t value);
float EffectFloat(uintptr_t address);
void PutEffectFloat(uintptr_t address, float value);
// The host word of one of our addresses (functions, tables, data below 4 GiB); 0 for
// an address the host cannot hold, which only the 64-bit tests could produce.
uint32_t EffectHostWord(const void* address);
uintptr_t EffectHostAt(uint32_t offset);

// ---- where a node stands

// A node's position and its 4x4 transform, as the effects are placed from them.
struct NodePlace {
  float position[4] = {};
  float transform[16] = {};
};
void ReadNodePlace(uintptr_t node, NodePlace& place);

// ---- the host calls, each a thin call at its host offset

uint32_t HostGameAlloc(uint32_t size);
void HostGameFree(uintptr_t block);
void HostEffectConstruct(uintptr_t object, uintptr_t node, int32_t classCode);
void HostEffectDestruct(uintptr_t object);
void HostEffectSlot0(uintptr_t object, uint32_t flags);
void HostEmitterUpdate(uintptr_t emitter, uintptr_t step);
void HostEmitterStop(uintptr_t emitter);
void HostEffectCall2(uintptr_t emitter, uintptr_t argument);
void HostNodeLookupB(uintptr_t context, uint32_t node);
void HostNodeTransform(uintptr_t out, uintptr_t node);
void HostNodeTransformB(uintptr_t out, uintptr_t node);

}  // namespace TarnMaps::ExtraStages
