// The FIREWORKS gimmicks that move every frame, as the driver runs them: the received
// ball state first in the frame, the ball's launch request, delay, launch and flight
// before the native Dojo update, and the coconut drop, the flames with their relighting
// wave and the sky show after it. Game thread only; plain globals without locks.
#pragma once

#include <cstdint>

#include "maps/extra_stages/driver/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kFighterKindByte = 0x04;  // byte of a fighter's block that picks the delay adjustment

// ---- the ball's launch delay

inline constexpr uint32_t kBallDelayAdjustCount = 49;
extern const int32_t BallDelayAdjust[kBallDelayAdjustCount];
inline constexpr uint8_t kInstantLaunchFighter = 3;
inline constexpr float kBallDelayBase = 94.5f;
inline constexpr int32_t kNoLaunchDelay = -1;

// The frames between a launch request and the ball showing: 0 for fighter kind 3,
// otherwise the whole part (towards zero) of the single-precision sum 94.5 - t + adj
// (adj from BallDelayAdjust, 0 for a kind above 48). A sum that is not a finite value
// within the i32 range gives -1, which never shows.
int32_t BallLaunchDelay(uint8_t fighterKind, float ballTime);

// Frames counted since the last launch animation started.
uint32_t& BallFlightFrames();

// ---- the steps, each called by the driver with the host

// Step 1: the host's receive step for the spectator-sync component and what a received
// record changes.
void FireworksReceiveStep(uintptr_t host);
// Steps 2 to 4: launch request, launch delay, contact hold, launch and flight.
void FireworksBallSteps(uintptr_t host);
// Steps 5 to 7: coconut, flames and wave, sky show.
void FireworksLateSteps(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
