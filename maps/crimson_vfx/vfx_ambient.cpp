/*
 * Keeps one accumulator per (node, effect id) in a 128-slot table, probed linearly from StartSlot
 * through nine slots.
 */
#include "maps/crimson_vfx/vfx_ambient.h"

namespace TarnMaps::CrimsonVfx {

// Example at 30 percent: the first event makes the accumulator 70 + 30 = 100, so it fires and
// leaves 0. The next events reach 30, 60 and 90 and do not fire; the one after reaches 120, fires
// and leaves 20.
bool AmbientTable::Fires(uintptr_t node, uint32_t effectId, int percent) {
  const size_t start = StartSlot(node);
  for (uint32_t probe = 0; probe <= kAmbientFurtherProbes; ++probe) {
    Entry& entry = entries_[(start + probe) % kAmbientEntries];
    // Node 0 marks a free slot: a typed node is never null.
    if (entry.node != 0 && (entry.node != node || entry.effectId != effectId)) continue;
    if (entry.node == 0) entry = {node, effectId, kAmbientWhole - percent};
    entry.accumulator += percent;
    if (entry.accumulator < kAmbientWhole) return false;
    entry.accumulator -= kAmbientWhole;
    return true;
  }
  return true;
}

void AmbientTable::Clear() {
  for (Entry& entry : entries_) entry = {};
}

AmbientTable& Ambient() {
  static AmbientTable table;
  return table;
}

}  // namespace TarnMaps::CrimsonVfx
