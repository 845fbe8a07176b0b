// The component slots of a console-stage host: an array of component pointers at
// +0x10 .. +0x14, indexed by host globals, where the initialisers put the host's solid
// list and the spectator-sync components. Game thread only.
#pragma once

#include <cstdint>

#include "maps/extra_stages/init/host_places.h"

namespace TarnMaps::ExtraStages {

// The slot indices are the host globals GameSolidSlot and GameSyncSlot.
inline constexpr uint32_t kHostComponentsBegin = 0x10;
inline constexpr uint32_t kHostComponentsEnd = 0x14;
// The sync machinery takes arrays below this size, whole words only.
inline constexpr uint32_t kSyncArrayLimit = 0x4001;

enum class SlotAnswer { Free, Busy, Missing };
enum class SlotRule { Solid, Sync };

struct SlotLookup {
  SlotAnswer answer;
  uintptr_t slot;  // the entry's address when Free or Busy
};

// The entry `index` of the host's component array: Missing without an array or for an
// index outside it (and, for the sync rule, an array size that is not whole words or
// not below 0x4001 bytes), Busy when the entry holds something, else Free.
SlotLookup FindComponentSlot(uintptr_t host, uint32_t index, SlotRule rule);

}  // namespace TarnMaps::ExtraStages
