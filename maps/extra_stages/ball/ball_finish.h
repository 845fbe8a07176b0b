// The end of a launched FIREWORKS ball: its counters, the finish cue, the launch trails
// told to stop, the row back to idle and node 1 hidden. Game thread only.
#pragma once

#include <cstdint>

#include "maps/extra_stages/ball/ball_effect.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kBallFinishCue = 0x40120012;
inline constexpr uint32_t kBallTrailKind = 0;
// The ball actor's first group: its second emitter is what stopping releases.
inline constexpr uint32_t kBallFirstGroupSecondEmitter = 0x20;

// The launch trails of the host keep their modules until those end; only their
// emission stops.
void StopBallTrails(uintptr_t host);
// True while a launch trail of the host still has modules in its first group's second
// emitter.
bool BallTrailLive(uintptr_t host);

// Ends the host's launched ball; nothing for a host without a FIREWORKS row or whose
// ball is not launched.
void FinishBallBeforeHide(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
