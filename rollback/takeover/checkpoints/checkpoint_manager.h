// The takeover's checkpoint manager, run at every fight step while the takeover is
// awake: it keeps the held checkpoint valid for the replay as it plays, sets a new one
// when the take asks for it (not during a stage sequence nor at frame 0), records the
// step hashes of the ten steps after it, and returns to it when asked.
#pragma once

#include <cstdint>

namespace vesk::rollback {

void CheckpointManager(uint32_t reader);
// Drops a held checkpoint (its layout, data and flags); nothing without one.
void AbandonCheckpoint();
// The held checkpoint's rows written back and read back identical; on a difference or
// a write fault the checkpoint is dropped. Refused (checkpoint kept) while the layout
// no longer fits the running fight.
bool ReturnToCheckpoint();

}  // namespace vesk::rollback
