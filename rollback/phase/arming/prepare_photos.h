// Arming a rollback phase on a steady online fight: the effect generators re-seeded once
// per round, the photo layout with the rows only some stages need, the image clock, the
// ring, the heap objects, the stage side records, the phase's frame bookkeeping and the
// first photo. Runs on the fight thread, inside the fight step of frame f.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// On success the phase is armed and the photo of frame exists; otherwise it stays
// unarmed and the per-step core tries again under the layout's retry rule.
void PreparePhotos(uint32_t reader, uint32_t manager, uint32_t frame);

// The scene clock at arming: frame / 60 (frame unsigned) when the clock follows the
// frames from the fight's start (HorlogeImage 2), else the clock as it is.
float ArmingClock(bool fromFightStart, uint32_t frame, float clockNow);

}  // namespace vesk::rollback
