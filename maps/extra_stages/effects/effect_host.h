// The host's effect machinery that the console stages' effect actors are made of: its
// allocator, actor list, effect-object constructor and destructor, emitter functions
// and the object layouts they share. Host functions and data are host offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/effect_slots.h"

namespace TarnMaps::ExtraStages {

// ---- host functions and data

inline constexpr uint32_t GameAlloc = 0x455780;              // cdecl (size) -> block
inline constexpr uint32_t GameFree = 0x4557B0;               // cdecl (block)
inline constexpr uint32_t GameActorList = 0x206C514;         // the first ActorLink, 0 when empty
inline constexpr uint32_t GameEffectConstruct = 0x4453D0;    // this-call (object; node, class code, 0)
inline constexpr uint32_t GameEffectDestruct = 0x445480;     // this-call (object)
inline constexpr uint32_t GameEffectSlot0 = 0x13DB00;        // this-call (object; flags)
inline constexpr uint32_t GameEffectActorVtbl = 0x96F80C;    // the host's effect-actor class table
inline constexpr uint32_t GameEffectClassTable = 0xBD8618;   // emitters' allocator table
inline constexpr uint32_t GameEmitterUpdate = 0x20A50;       // this-call (emitter; frame step)
inline constexpr uint32_t GameEmitterStop = 0x209B0;         // this-call (emitter)
inline constexpr uint32_t GameEffectCall1 = 0x1DE60;         // this-call (local context; current context)
inline constexpr uint32_t GameNodeLookup = 0x444C00;         // cdecl (node) -> model
inline constexpr uint32_t GameNodeLookupB = 0x444C20;        // cdecl (render context, node)
inline constexpr uint32_t GameEffectBankFind = 0x7BBB70;     // cdecl (model, key) -> resource entry
inline constexpr uint32_t GameEffectBankGet = 0x7BBB10;      // cdecl (resource entry) -> handle
inline constexpr uint32_t GameEffectHelper = 0x4561A0;       // this-call (light; description, matrix, callback)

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
// The host word of one of our addresses (functions, tables, data below 4 GiB); 0 for
// an address the host cannot hold, which only the 64-bit tests could produce.
uint32_t EffectHostWord(const void* address);
uintptr_t EffectHostAt(uint32_t offset);

// ---- the host calls, each a thin call at its host offset

uint32_t HostGameAlloc(uint32_t size);
void HostGameFree(uintptr_t block);
void HostEffectConstruct(uintptr_t object, uintptr_t node, int32_t classCode);
void HostEffectDestruct(uintptr_t object);
void HostEffectSlot0(uintptr_t object, uint32_t flags);
void HostEmitterUpdate(uintptr_t emitter, uintptr_t step);
void HostEmitterStop(uintptr_t emitter);
void HostEffectCall1(uintptr_t local, uint32_t current);
void HostEffectCall2(uintptr_t emitter, uintptr_t argument);
void HostNodeLookupB(uintptr_t context, uint32_t node);

}  // namespace TarnMaps::ExtraStages
