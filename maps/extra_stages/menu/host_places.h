// The host places of the console stages' stage-select menu (the AZUCHI alias sites, the
// layout and picture checks): one definition each, as a host offset with its
// convention. The stage pools and the shared stage-select sites are
// maps/frame/host_tables.h's.
#pragma once

#include <cstdint>

#include "maps/frame/host_tables.h"

namespace TarnMaps::ExtraStages {

// ---- the AZUCHI alias sites

inline constexpr uint32_t GameStagePreview = 0x728B60;     // stock 55 8B EC 56 57
inline constexpr uint32_t GameStageConfirm = 0x729540;     // stock 55 8B EC 6A FF
inline constexpr uint32_t GameStageOpen = 0x72AC4C;        // stock 03 F8 89 7D E4
inline constexpr uint32_t GameStageCursorCall = 0x727E00;  // stock E8, a call of GameStageMenuFn
inline constexpr uint32_t GameStageMenuFn = 0x6895C0;

// ---- the menu checks

// The host's own reference to the layout resource, a u16 that must still name it.
inline constexpr uint32_t GameLayoutReference = 0xE1EDFE;
// The host's picture function of the stage select, stock: 55 8B EC 8B 45 08.
inline constexpr uint32_t GameStageMenuName = 0x724EE0;

}  // namespace TarnMaps::ExtraStages
