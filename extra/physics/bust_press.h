// BustPress: the host's floor-and-contact breast squash for every costume and mode.
#pragma once

#include <cstdint>

#include "extra/frame/frame.h"

VESK_EXTRA_EXPORT void BustPress_Demarrer();

namespace vesk::extra::BustPress {

// The two conditional jumps that limit the squash (JE rel32, stock bytes).
inline constexpr uint32_t GamePressCostumeJump = 0xC3135;
inline constexpr char kCostumeJumpStock[] = "0f8475100000";
inline constexpr uint32_t GamePressModeJump = 0xC3694;
inline constexpr char kModeJumpStock[] = "0f84160b0000";

// What replaces each jump: one 6-byte no-operation (nop word [eax+eax*1+0]).
inline constexpr uint8_t kSixByteNop[6] = {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00};
inline constexpr char kSixByteNopHex[] = "660f1f440000";

// Turns the jump at siteAddress into the no-operation when it holds expectedHex.
void ApplyNamedPatch(uintptr_t siteAddress, const char* expectedHex, const char* label);

}  // namespace vesk::extra::BustPress
