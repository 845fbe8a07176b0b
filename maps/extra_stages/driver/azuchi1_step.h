// The AZUCHI1 step of the per-frame driver: the floor pieces the hit slot recorded are
// applied once each (node operations from the stage data, body swaps, sounds, break
// effects), and the five pieces over the lower level start the fall, which rebuilds or
// clears the floor and posts the fall scene. Game thread only, inside UpdateGimmicks.
#pragma once

#include <cstdint>

#include "maps/extra_stages/driver/az_breaks.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {

// ---- the pieces

inline constexpr uint32_t kAzuchi1BreakBitNodes[16] = {1, 3, 5, 7, 9, 11, 19, 12, 20, 13, 21, 14, 22, 51, 53, 52};
inline constexpr uint16_t kAzuchi1FallBits = 0x1F;  // bits 0..4: nodes 1, 3, 5, 7, 9
// The node a piece's console sound and effects are at.
uint32_t Azuchi1SoundNode(uint32_t node);
// The break effect variant of bit i: 0, 1 or 2.
uint32_t Azuchi1EffectVariant(uint32_t bit);

// ---- the step and its operations

// Bodies 0, 2, 4, 6 and 8..15 enabled = value, bodies 1, 3, 5, 7 = 0; nothing without
// the host's block.
void Azuchi1BodiesEnable(uintptr_t host, uint8_t value);
// The host is tagged, has its body block and, for fall state 0, every node 1..58 is
// usable with a render object.
bool Azuchi1Ready(uintptr_t host, uint32_t fallState);

inline constexpr uint32_t kAzuchi1SceneNodes = 58;

}  // namespace TarnMaps::ExtraStages
