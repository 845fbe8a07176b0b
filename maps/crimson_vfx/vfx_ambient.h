// The ambient share of effects 655 and 386: of the events of one node only about p in
// 100 produce an effect, evenly spread, and the first event of a node always does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TarnMaps::CrimsonVfx {

inline constexpr size_t kAmbientEntries = 128;
inline constexpr uint32_t kAmbientFurtherProbes = 8;
inline constexpr int kAmbientWhole = 100;

// Used by the one effect thread only, without a lock; an entry is never removed.
class AmbientTable {
 public:
  // True when the event of (node, effect id) fires at share percent (0 < percent < 100).
  // A node without an entry starts at 100 - percent, so its first event fires; when no
  // slot is free among its probes, the event fires as a first event and nothing is kept.
  bool Fires(uintptr_t node, uint32_t effectId, int percent);
  void Clear();

  // The first slot tried for a node.
  static size_t StartSlot(uintptr_t node) { return ((node >> 4) & (kAmbientEntries - 1)) ^ 15; }

 private:
  struct Entry {
    uintptr_t node;
    uint32_t effectId;
    int accumulator;
  };
  Entry entries_[kAmbientEntries] = {};
};

AmbientTable& Ambient();

}  // namespace TarnMaps::CrimsonVfx
