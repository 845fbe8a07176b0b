/*
 * Gives the effect code plain reads and writes of host words and floats, and thin wrappers that
 * call host functions at HostBase plus a fixed offset. Each wrapper rebuilds its function pointer
 * through At on every call, so no pointer is cached and the host base is the only state shared
 * between calls. The alias a wrapper picks must match the host function's calling convention and
 * argument count, since nothing here checks it. ReadNodePlace fills both halves of a NodePlace
 * through the two node transform calls.
 */
#include "maps/extra_stages/effects/effect_host.h"

#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

using Cdecl1 = uint32_t(VESK_CDECL*)(uintptr_t);
using Cdecl2 = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t);
using This0 = uint32_t(VESK_THISCALL*)(uintptr_t);
using This1 = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t);
using This3 = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);
using NodeVectorFn = void(VESK_CDECL*)(uintptr_t out, uintptr_t node);

// Turns a host offset into a callable of type Fn; HostFunction only places the address, so a wrong
// Fn alias calls the host function with a broken stack.
template <typename Fn>
Fn At(uint32_t offset) {
  return vesk::HostFunction<Fn>(HostBase() + offset);
}

}  // namespace

uint32_t EffectWord(uintptr_t address) { return vesk::LoadHostU32(address); }

// memcpy writes through the address without needing it aligned for uint32_t or to hold a uint32_t
// object; EffectFloat and PutEffectFloat below do the same for floats.
void PutEffectWord(uintptr_t address, uint32_t value) {
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

float EffectFloat(uintptr_t address) {
  float value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

void PutEffectFloat(uintptr_t address, float value) {
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

// word starts at 0 and is returned only when ToHostPointer converts the address, so a failed
// conversion can never leak a partly written value.
uint32_t EffectHostWord(const void* address) {
  uint32_t word = 0;
  return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(address), &word) ? word : 0;
}

uintptr_t EffectHostAt(uint32_t offset) { return HostBase() + offset; }

// The same node goes to both calls: place.position receives the 4-float position and
// place.transform the 16-float matrix.
void ReadNodePlace(uintptr_t node, NodePlace& place) {
  HostNodeTransform(reinterpret_cast<uintptr_t>(place.position), node);
  HostNodeTransformB(reinterpret_cast<uintptr_t>(place.transform), node);
}

uint32_t HostGameAlloc(uint32_t size) { return At<Cdecl1>(GameAlloc)(size); }
void HostGameFree(uintptr_t block) { At<Cdecl1>(GameFree)(block); }
// The class code goes to the host as its unsigned bit pattern, so -1 arrives as 0xFFFFFFFF; the
// last argument is always 0.
void HostEffectConstruct(uintptr_t object, uintptr_t node, int32_t classCode) {
  At<This3>(GameEffectConstruct)(object, node, static_cast<uint32_t>(classCode), 0);
}
void HostEffectDestruct(uintptr_t object) { At<This0>(GameEffectDestruct)(object); }
void HostEffectSlot0(uintptr_t object, uint32_t flags) { At<This1>(GameEffectSlot0)(object, flags); }
void HostEmitterUpdate(uintptr_t emitter, uintptr_t step) { At<This1>(GameEmitterUpdate)(emitter, step); }
void HostEmitterStop(uintptr_t emitter) { At<This0>(GameEmitterStop)(emitter); }
void HostEffectCall2(uintptr_t emitter, uintptr_t argument) { At<This1>(GameEffectCall2)(emitter, argument); }
void HostNodeLookupB(uintptr_t context, uint32_t node) { At<Cdecl2>(GameNodeLookupB)(context, node); }
void HostNodeTransform(uintptr_t out, uintptr_t node) { At<NodeVectorFn>(GameNodeTransform)(out, node); }
void HostNodeTransformB(uintptr_t out, uintptr_t node) { At<NodeVectorFn>(GameNodeTransformB)(out, node); }

}  // namespace TarnMaps::ExtraStages
