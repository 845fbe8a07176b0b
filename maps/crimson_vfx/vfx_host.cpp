/*
 * Gives the effect code typed wrappers over host functions and host memory at fixed offsets from
 * the host base. Each wrapper turns base plus offset into a function pointer of the declared
 * calling convention through At, and passes the arguments in the host's order. The event record is
 * read with guarded reads: its {begin, end} bounds are checked, then {pointer, class table} pairs
 * are matched against host class tables to find typed nodes and the impact record.
 */
#include "maps/crimson_vfx/vfx_host.h"

#include <cstring>

#include "common/host/host_address.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::CrimsonVfx {
namespace {

using Cdecl0 = uint32_t(VESK_CDECL*)();
using Cdecl1 = uint32_t(VESK_CDECL*)(uintptr_t);
using Cdecl2 = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t);
using Cdecl3 = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t);
using This0 = uint32_t(VESK_THISCALL*)(uintptr_t);
using This1 = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t);
using This2 = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t);
using This3 = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// 0 means unset, and VfxHostBase then falls back to vesk::HostBase().
uintptr_t g_hostBase = 0;

template <typename Fn>
Fn At(uint32_t offset) {
  return vesk::HostFunction<Fn>(VfxHostAt(offset));
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Pair `index` of the event: {pointer, class table}; false past its end.
bool EventPair(uintptr_t event, uint32_t index, uint32_t (&pair)[2]) {
  // The event's first two words are the begin and end addresses of its pair vector.
  uint32_t bounds[2] = {};
  if (event == 0 || !ReadHostBytes(event + kEventBegin, bounds, sizeof bounds)) return false;
  // Reversed bounds, and any index of 16 or more, are rejected before any pair is read.
  if (bounds[1] < bounds[0] || index >= kEventPairsMax) return false;
  // The pair count is (end - begin) / 8, so with begin 0x1000 and end 0x1018 there are three pairs
  // and index 3 fails.
  if ((bounds[1] - bounds[0]) / kPairBytes <= index) return false;
  return ReadHostBytes(vesk::HostPointer(bounds[0]) + index * kPairBytes, pair, sizeof pair);
}

bool PairIs(const uint32_t (&pair)[2], uint32_t classOffset) {
  // A pair matches only with a nonzero pointer and a class table equal to the host address of that
  // class.
  return pair[0] != 0 && vesk::HostPointer(pair[1]) == VfxHostAt(classOffset);
}

}  // namespace

void SetVfxHostBase(uintptr_t hostBase) { g_hostBase = hostBase; }
uintptr_t VfxHostBase() { return g_hostBase != 0 ? g_hostBase : vesk::HostBase(); }
uintptr_t VfxHostAt(uint32_t offset) { return VfxHostBase() + offset; }
uint32_t VfxWord(uintptr_t address) { return vesk::LoadHostU32(address); }
bool VfxReadWord(uintptr_t address, uint32_t* value) {
  return address != 0 && ReadHostBytes(address, value, sizeof *value);
}
// Unguarded write, so address must be mapped and writable host memory.
void VfxPutWord(uintptr_t address, uint32_t value) { std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value); }

uintptr_t TypedNodeAt(uintptr_t event, uint32_t k) {
  uint32_t pair[2] = {};
  // Only an event whose first pair is a typed node has any. The loop then counts typed-node pairs
  // anywhere in the vector, so k = 1 is the second typed node, whatever lies between.
  if (!EventPair(event, 0, pair) || !PairIs(pair, GameTypedNodeClass)) return 0;
  uint32_t seen = 0;
  for (uint32_t i = 0; EventPair(event, i, pair); ++i) {
    if (!PairIs(pair, GameTypedNodeClass)) continue;
    if (seen++ == k) return vesk::HostPointer(pair[0]);
  }
  return 0;
}

bool ReadImpactPosition(uintptr_t event, float (&position)[4]) {
  uint32_t pair[2] = {};
  if (!EventPair(event, 1, pair) || !PairIs(pair, GameImpactClass)) return false;
  float found[4];
  // Read into a temporary so that position is left untouched on failure.
  if (!ReadHostBytes(vesk::HostPointer(pair[0]), found, sizeof found)) return false;
  std::memcpy(position, found, sizeof found);
  return true;
}

void HostNodeTransform(uintptr_t node, float (&position)[4]) {
  // The host takes the output buffer first and the node second.
  At<Cdecl2>(GameNodeTransform)(Address(position), node);
}
void HostNodeOrientation(uintptr_t node, float (&orientation)[16]) {
  At<Cdecl2>(GameNodeOrientation)(Address(orientation), node);
}
uint32_t HostNodeBank(uintptr_t node) { return At<Cdecl1>(GameNodeBank)(node); }
uint32_t HostStageBank() {
  const uint32_t stage = At<Cdecl0>(GameStageQueryB)();
  uint32_t bank = 0;
  // 0 when there is no current stage or its bank word cannot be read.
  return stage != 0 && VfxReadWord(vesk::HostPointer(stage) + kStageBank, &bank) ? bank : 0;
}
void HostEffectConstruct(uintptr_t object, uintptr_t node, uint32_t effectId) {
  // The fourth argument is always 0.
  At<This3>(GameEffectConstruct)(object, node, effectId, 0);
}
uint32_t HostBankFind(uint32_t bank, const uint32_t (&key)[2]) {
  return At<Cdecl2>(GameEffectBankFind)(bank, Address(key));
}
uint32_t HostWorkPack(uint32_t entry) { return At<Cdecl1>(GameEffectWorkPack)(entry); }
uint32_t HostOwner(uint32_t object) { return At<Cdecl1>(GameEffectOwner)(object); }
uint32_t HostListQuery(uintptr_t rows, uint32_t rowCount, const uint32_t (&key)[2]) {
  return At<Cdecl3>(GameListQuery)(rows, rowCount, Address(key));
}
void HostListLocal(uint32_t (&local)[2], uint32_t query) { At<This1>(GameListLocal)(Address(local), query); }
void HostListView(const uint32_t (&row)[2], uint32_t (&output)[2], const uint32_t (&local)[2]) {
  At<This2>(GameListView)(Address(row), Address(output), Address(local));
}
uint32_t HostAlloc(uint32_t size) { return At<Cdecl1>(GameAlloc)(size); }
void HostCallConstructor(uint32_t offset, BuildContext* context, uintptr_t element, uint8_t* work) {
  // offset may be any host constructor; it receives the context, the list element and the work
  // buffer.
  At<Cdecl3>(offset)(Address(context), element, Address(work));
}
void HostLightInit(LightBlock* block) { At<This0>(GameLightInit)(Address(block)); }
uint32_t HostLightCreate(uint8_t* storage, LightBlock* block) {
  uint32_t description = 0;
  // The host receives the address of a word holding the block's host address; a block address with
  // no host form gives 0. Matrix and follow callback are passed as null.
  if (!vesk::ToHostPointer(Address(block), &description)) return 0;
  return At<This3>(GameEffectHelper)(Address(storage), Address(&description), 0, 0);
}
uint32_t HostLightUpdate(uint32_t handle) { return At<This0>(GameLightUpdate)(handle); }
void HostLightRemove(uint32_t handle) { At<This0>(GameLightRemove)(handle); }
void HostWorldShake(const float (&position)[4], uint32_t kind) {
  At<Cdecl2>(GameWorldShake)(Address(position), kind);
}
void HostEffectSpawn(uintptr_t context) { At<This0>(GameEffectSpawn)(context); }
void HostHandleDraw(uintptr_t handle, uintptr_t argument) { At<This1>(GameHandleDraw)(handle, argument); }
void HostFadeLookup(uintptr_t context, uintptr_t node) { At<Cdecl2>(GameFadeLookup)(context, node); }
uint32_t HostStockDraw(uintptr_t object, uintptr_t argument) { return At<This1>(GameEffectDraw)(object, argument); }

}  // namespace TarnMaps::CrimsonVfx
