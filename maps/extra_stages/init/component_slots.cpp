/*
 * Looks up one entry of a host's component-pointer array from its begin and end words and classes
 * it as free, busy or missing, applying the size rule of the sync components when asked.
 */
#include "maps/extra_stages/init/component_slots.h"

#include "common/host/host_address.h"
#include "maps/extra_stages/effects/effect_host.h"

namespace TarnMaps::ExtraStages {

SlotLookup FindComponentSlot(uintptr_t host, uint32_t index, SlotRule rule) {
  constexpr uint32_t kEntryBytes = 4;
  const uint32_t begin = EffectWord(host + kHostComponentsBegin);
  const uint32_t end = EffectWord(host + kHostComponentsEnd);
  if (begin == 0 || end < begin) return {SlotAnswer::Missing, 0};
  const uint32_t size = end - begin;
  // Under the sync rule 0x4000 bytes pass, while 0x4001 bytes or 0x3FFE bytes (not whole words)
  // are refused.
  if (rule == SlotRule::Sync && (size % kEntryBytes != 0 || size >= kSyncArrayLimit)) return {SlotAnswer::Missing, 0};
  // Under the solid rule a ragged size is truncated: 10 bytes give two entries, so index 2 is
  // Missing.
  if (index >= size / kEntryBytes) return {SlotAnswer::Missing, 0};
  const uintptr_t slot = vesk::HostPointer(begin) + kEntryBytes * uintptr_t{index};
  return {EffectWord(slot) == 0 ? SlotAnswer::Free : SlotAnswer::Busy, slot};
}

}  // namespace TarnMaps::ExtraStages
