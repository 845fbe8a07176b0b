/*
 * Fills the recent-object tables from the hook callbacks. Each call uses RecentEntryFor to pick
 * the object's own entry, or the entry updated longest ago, and stamps it with the current step.
 * Checkpoint twins are written only while CheckpointTrackingActive holds, and they are stamped
 * with CheckpointStep. A streamed recording first compares the stage scene's key words with the
 * stored key and empties the streamed table when they differ.
 */
#include "rollback/objects/tracking/recent_objects.h"

#include <algorithm>
#include <iterator>

#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/tracking/allocation_table.h"

namespace vesk::rollback {
namespace {

// The scene's words that identify it.
constexpr uint32_t kSceneKeyOffsets[3] = {0, 4, 12};

void RecordUpdate(PhysicsEntry (&table)[kPhysicsEntries], uint32_t object, uint32_t step) {
  table[RecentEntryFor(table, kPhysicsEntries, object)] = {object, step};
}

void KeepSceneKey() {
  const uint32_t scene = PeekHostU32(kGameStageScenePtr);
  // With no stage scene, the stored key and the table are left untouched.
  if (scene == 0) return;
  SceneKey key{};
  for (size_t i = 0; i < std::size(kSceneKeyOffsets); ++i) key.words[i] = PeekU32(scene + kSceneKeyOffsets[i]);
  if (std::equal(std::begin(key.words), std::end(key.words), std::begin(StreamedSceneKey.words))) return;
  StreamedSceneKey = key;
  // Only the photo-side streamed table is emptied. CheckpointStreamedObjects keeps its entries
  // across a scene change.
  std::fill(std::begin(StreamedObjects), std::end(StreamedObjects), StreamedEntry{});
}

}  // namespace

uint32_t FightStepCounter = 0;
uint32_t CheckpointStep = 0;
PhysicsEntry PhysicsObjects[kPhysicsEntries];
PhysicsEntry CheckpointPhysicsObjects[kPhysicsEntries];
StreamedEntry StreamedObjects[kStreamedEntries];
SceneKey StreamedSceneKey;
CheckpointStreamedEntry CheckpointStreamedObjects[kStreamedEntries];

void VESK_CDECL RecordUpdatedObject(uint32_t object) {
  RecordUpdate(PhysicsObjects, object, FightStepCounter);
  if (CheckpointTrackingActive()) RecordUpdate(CheckpointPhysicsObjects, object, CheckpointStep);
}

void VESK_CDECL RecordStreamedObject(uint32_t object) {
  KeepSceneKey();
  StreamedObjects[RecentEntryFor(StreamedObjects, kStreamedEntries, object)] = {object, FightStepCounter,
                                                                                PeekU32(object), PeekU32(object + 4)};
  if (!CheckpointTrackingActive()) return;
  CheckpointStreamedObjects[RecentEntryFor(CheckpointStreamedObjects, kStreamedEntries, object)] = {object,
                                                                                                    CheckpointStep};
}

}  // namespace vesk::rollback
