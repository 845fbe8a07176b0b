// The rollback step: in the first fight step after the frame loop asked for it, the
// photo of the target frame is written back with the records kept beside it, what the
// host created since is cleared, and the re-simulation starts; the host's own loop then
// runs the frames again.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Host words a restore treats apart: one written back when the photo would clear it,
// and the actors' word +4 and the scene event nodes' byte +0xC cleared for what came
// after the photo.
inline constexpr uint32_t kGameKeptWord = 0xFCDDCC;
inline constexpr uint32_t kActorActiveWord = 4;

// Restores RestoreTarget in the step of frame (the present) and starts the
// re-simulation; a photo that is gone counts as not done, a restore that fails midway
// (a row that faults) ends the phase, and so does a physics scene still moving after
// the wait, which is waited for before anything is written.
void RollbackStep(uint32_t frame);

}  // namespace vesk::rollback
