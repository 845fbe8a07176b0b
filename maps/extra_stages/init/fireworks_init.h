// The FIREWORKS host's initialiser: entered through the cloned Dojo init of its host
// class once per stage load, on the game thread that loads the stage. Around the common
// opening and closing it builds the bodies, moves the spectator-sync component to the
// new host, clears what a previous load of the host left (effect actors, flame rows,
// ambience banks), starts the effects state, reads the ambience bank, sets up the water,
// starts the looping animations and hides the ball.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace TarnMaps::ExtraStages {

// cdecl (Ps4Host*), no result.
void VESK_CDECL InitFireworksHost(uintptr_t host);

// ---- the animated nodes

inline constexpr char kAnimatedPrefix[] = "MOT_";
inline constexpr uint32_t kBallNodeIndex = 1;
inline constexpr uint32_t kFirstAnimatedNode = 2;
inline constexpr uint32_t kLastAnimatedNode = 113;
inline constexpr uint32_t kStillAnimatedNode = 102;  // disabled, never started

// True when node index's name in the FIREWORKS name table starts with "MOT_" (node i
// carries name i - 1).
bool AnimatedNodeName(uint32_t index);

// The animation step: the ball's own animation set to its target, then every other bound
// "MOT_" node enabled and looping (node 102 only disabled). The number started.
uint32_t StartFireworksAnims(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
