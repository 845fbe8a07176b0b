// The objects the host updated lately: the actors its update entry ran on (the physics
// table, whose objects the photo layout copies) and the objects it streamed (read by
// the stage-object side and the heap scan). Each table keeps a few entries {object,
// step of its last update}; a new object takes the entry updated longest ago. The
// Replay Takeover's checkpoints keep twins of both, counted in their own steps.
// Written by the object-update hooks on the host's game thread, read on the same
// thread: no lock.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "rollback/photo/photo_tables.h"

namespace vesk::rollback {

inline constexpr uint32_t kStreamedEntries = 64;

struct StreamedEntry {
  uint32_t object;
  uint32_t step;
  uint32_t word0;  // the streamed object
  uint32_t word1;  // its stream method table
};

struct CheckpointStreamedEntry {
  uint32_t object;
  uint32_t step;
};

// The stage scene's words +0, +4 and +12 for which the streamed entries are valid.
struct SceneKey {
  uint32_t words[3];
};

// Raised by one at every fight step by the per-step core, and at every checkpoint
// step by the checkpoint manager.
extern uint32_t FightStepCounter;
extern uint32_t CheckpointStep;

extern PhysicsEntry PhysicsObjects[kPhysicsEntries];
extern PhysicsEntry CheckpointPhysicsObjects[kPhysicsEntries];
extern StreamedEntry StreamedObjects[kStreamedEntries];
extern SceneKey StreamedSceneKey;
extern CheckpointStreamedEntry CheckpointStreamedObjects[kStreamedEntries];

// The entry of a table that object goes to: the one holding it, else the one with the
// smallest step (the first of them on ties).
template <typename Entry>
uint32_t RecentEntryFor(const Entry* table, uint32_t count, uint32_t object) {
  uint32_t oldest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (table[i].object == object) return i;
    if (table[i].step < table[oldest].step) oldest = i;
  }
  return oldest;
}

// The recording of the object-update hook (ecx = the actor).
void VESK_CDECL RecordUpdatedObject(uint32_t object);
// The recording of the streaming hooks (ecx = the streamed object): a new stage scene
// first empties the table.
void VESK_CDECL RecordStreamedObject(uint32_t object);

}  // namespace vesk::rollback
