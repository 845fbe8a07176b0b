// Helpers of the console-stage code that runs on the host's threads: the node accessor
// of a console-stage host object, the render slot that effect actors share, and the
// emitter routine that binds module constructors to the elements of an effect bank.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// Console-stage host object: node array (u32 pointers) and node count.
inline constexpr uint32_t kHostNodeArray = 0x2C;
inline constexpr uint32_t kHostNodeCount = 0x30;
inline constexpr uint32_t kNodeCountLimit = 1024;

// Node index of a console-stage host object (a host address); 0 when the object or its
// node array is null, the count is 1024 or more, or the index is not below the count.
uintptr_t NodeAt(uintptr_t object, uint32_t index);

// The object's emitter that the shared render slot draws.
inline constexpr uint32_t kForwardedSubObject = 24;

// Slot 2 of effect actors' class tables (this-call: object, one stack argument): draws
// the emitter 24 bytes into the object through the host while the effect system
// exists; otherwise does nothing. Returns what the host returned (0 when not called).
uint32_t VESK_THISCALL ForwardEffectSlot(uintptr_t object, uintptr_t argument);

// Effect definition fields.
inline constexpr uint32_t kResourceCountWord = 0x10;
inline constexpr uint32_t kResourceBaseOffset = 0x20;
inline constexpr uint32_t kEntryElementCount = 0x18;
inline constexpr uint32_t kEntryElementWords = 0x1C;  // element size in 4-byte units
inline constexpr uint32_t kEntryDataOffset = 0x24;
inline constexpr uint32_t kMaxElementWords = 4096;
inline constexpr uint32_t kMaxBankElements = 128;
inline constexpr uint32_t kEmitterWorkSize = 304;

// An effect reference as the host keeps it: {element address, definition}.
struct EffectRecord {
  uint32_t element;
  uint32_t resource;
};
static_assert(sizeof(EffectRecord) == 8);

// Host tables and handlers are given as addresses in the host's preferred image (base
// 0x400000) and used at HostBase() + address - 0x400000.
//
// Runs handler i (cdecl: context, pointer to the element pair, pointer to the work
// area) on element i of the typed view that the host gives for tableAddress, for every
// i below count whose bit (i modulo 32) of mask is set. False, with nothing run, when
// the record has no resource, count is not 1..128, or the host refuses the view.
bool BindBankElements(uintptr_t context, const EffectRecord* record, uint32_t tableAddress, const uint32_t* handlers,
                      uint32_t count, uint32_t mask);

// The spawn parameters handed to every module constructor (96 bytes).
struct SpawnParameters {
  float position[4];       // where the modules start (x, y, z, w)
  uint32_t entryWords[2];  // the resource entry's 8 bytes at +0x18
  uint32_t model;
  uint32_t target;         // the emitter that receives the modules
  float transform[16];     // orientation, row vectors
};
static_assert(sizeof(SpawnParameters) == 96);

// The single-element member of the family: runs the routine whose absolute address
// *routine holds (cdecl, as a handler above) once, on element index of the typed view
// for tableAddress, with a copy of the spawn parameters made just before the call. False
// when the record has no resource or the host refuses the view (which must hold at least
// index + 1 elements).
bool BindBankElementAt(const SpawnParameters* parameters, const EffectRecord* record, uint32_t tableAddress,
                       const uint32_t* routine, uint32_t index);

// The range member: constructor constructors[k] (cdecl, as a handler above) on element
// first + k of the typed view for tableAddress, for k below count, each handed a fresh
// copy of the spawn parameters (position w = 1.0 for kPositionOneConstructor). False,
// with nothing run, when the record has no resource, count is not 1..128, or the host
// refuses the view (which must hold at least first + count elements).
bool BindBankRange(const SpawnParameters* parameters, const EffectRecord* record, uint32_t tableAddress,
                   const uint32_t* constructors, uint32_t count, uint32_t first);

}  // namespace TarnMaps::ExtraStages
