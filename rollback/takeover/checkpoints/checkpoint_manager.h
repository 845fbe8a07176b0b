// The takeover's checkpoint manager, run at every fight step while the takeover is
// awake: it keeps the held checkpoint valid for the replay as it plays, sets a new one
// when the take asks for it (not during a stage sequence nor at frame 0), records the
// step hashes of the ten steps after it, returns to it when asked (checkpoint_return.h)
// and, after a return that rebuilt the scene, adopts the stage objects the host recreates.
#pragma once

#include <cstdint>

namespace vesk::rollback {

void CheckpointManager(uint32_t reader);
// Drops a held checkpoint (its layout, data and flags); nothing without one.
void AbandonCheckpoint();

}  // namespace vesk::rollback
