// The host places of the console-stage initialisers (the shared opening and closing,
// the component slots, the TITAN sync and breakables, the FIREWORKS water): one
// definition each, as a host offset with its convention.
#pragma once

#include <cstdint>

#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t GameSolidInit = 0x63E5F0;  // cdecl (solid list, address of the node array)
// Host globals holding component slot indices (u32).
inline constexpr uint32_t GameSolidSlot = 0xF8E63C;
inline constexpr uint32_t GameSyncSlot = 0xF8E634;
// cdecl (), when GameStageQueryC (-1) answers false: readies the TITAN breakables.
inline constexpr uint32_t GameBreakPrepare = 0x2C3500;
inline constexpr uint32_t GameWaterSetup = 0x3E6820;    // cdecl (parameter block, slot)
inline constexpr uint32_t GameWaterVariant = 0x3E68C0;  // cdecl (u32 variant)

}  // namespace TarnMaps::ExtraStages
