// The TITAN host's initialiser: entered through the cloned Dojo init of its host class
// once per stage load, on the game thread that loads the stage. Around the common
// opening and closing it builds the bodies, points the native PHYD sounds at the TITAN
// bank or installs the console sounds, sets the barrels' flags, takes over the driver's
// globals for the new host, installs the spectator-sync component and wakes the titan.
#pragma once

#include <array>
#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// cdecl (Ps4Host*), no result.
void VESK_CDECL InitTitanHost(uintptr_t host);

// ---- the native PHYD sounds

inline constexpr uint32_t kTitanSoundRows = 22;  // rows of TitanPhysicalSoundSpecs
// The copies the remapped bindings point at, one per row.
std::array<NativeBindingRecord, kTitanSoundRows>& TitanSoundBindings();

inline constexpr uint32_t kNativeTitanSoundMask = 0xFFFF0000;
inline constexpr uint32_t kNativeTitanSounds = 0x40310000;  // the native TITAN bank's events
inline constexpr uint32_t kSoundEventKeep = 0x4000FFFF;
inline constexpr uint32_t kSoundBankShift = 16;
// A native TITAN sound event moved to the bank; any other event as it is.
uint32_t RemapTitanSound(uint32_t sound, uint32_t bank);

// Points each native binding whose record matches a TitanPhysicalSoundSpecs row at that
// row's copy with the sound moved to the bank; the number of bindings redirected.
uint32_t RemapTitanBindings(uintptr_t host, uint32_t bank);

// ---- the nodes the initialiser touches

inline constexpr uint32_t kTitanRootNode = 58;
inline constexpr uint32_t kTitanBarrelNodes[] = {42, 44};
inline constexpr uint32_t kBarrelClearA = 0x08020000;
inline constexpr uint32_t kBarrelSetA = 0x00040000;

// The figures of the console TITAN chain's line.
inline constexpr uint32_t kTitanChainBank = 144;

}  // namespace TarnMaps::ExtraStages
