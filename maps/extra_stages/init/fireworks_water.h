// The FIREWORKS water: the host's water functions called with the stage's own parameter
// block and heightmap shader variant, once the host code they rely on reads as
// expected. Game thread only.
#pragma once

#include <cstdint>
#include <map>

#include "maps/extra_stages/init/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kWaterShaderVariant = 1;
inline constexpr uint32_t kWaterSlotLimit = 2;  // the host has water slots 0 and 1
inline constexpr uint32_t kWaterParameters = 8;
// Eight f32 the stage's water is set up with.
inline constexpr float kFireworksWaterBlock[kWaterParameters] = {0.2f, 0.2f, 0.2f, 0.2f, 0.0f, 17.0f, 0.3f, 0.25f};

// Host water slot of each FIREWORKS host whose water was set up.
std::map<uint32_t, uint32_t>& FireworksWaterSlots();

// True when the host's water functions and the two data words they keep their state in
// read as expected (guarded reads; an unreadable byte is a difference).
bool FireworksWaterContractHolds();

// Sets up the host's water when its slot word is 0 or 1 and the contract holds, else
// leaves it as the Dojo set it; one line either way.
void SetUpFireworksWater(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
