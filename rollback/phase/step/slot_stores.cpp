/*
 * Keeps the per-frame side stores in fixed arrays indexed by masked frame: ring-sized arrays for
 * stage blocks, actors and scalars, kSceneListSlots scene lists and kHashSlots hash pairs. Each
 * Save overwrites its slot, so a read returns whatever frame last wrote there, and the fight step
 * checks RingHoldsFrame before comparing. CaptureSideRecords fixes the capture order after the
 * rows, and BlocksShowPointerChange compares two saved blocks word by word.
 */
#include "rollback/phase/step/slot_stores.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/heap_scan.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/physics/physics_scene.h"
#include "rollback/stage/objects/object_states.h"
#include "rollback/stage/objects/stage_object.h"
#include "rollback/stage/sequences/sequence_lists.h"
#include "rollback/stage/sequences/sequence_request.h"
#include "rollback/stage/stage_sites.h"
#include "rollback/stage/stores/ground_entries.h"
#include "rollback/stage/stores/pose_store.h"

namespace vesk::rollback {
namespace {

// Both masks rely on slot counts that are powers of two: frame 300 uses scene list 44 and hash
// slot 44.
constexpr uint32_t kHashMask = kHashSlots - 1;
constexpr uint32_t kSceneListMask = kSceneListSlots - 1;

struct ActorTable {
  uint32_t actors[kMaxSlotActors];
  uint32_t count;
};

struct SceneListEntry {
  uint32_t nodes[kMaxSceneEvents];
  uint32_t count;
};

// Null until EnsureStageBlockStore commits it; the save and copy functions return early or return
// null while it is null.
uint8_t* g_blocks;  // kRingSlots x kStageBlockBytes
SavedStageBlock g_blockWords[kRingSlots];
ActorTable g_actors[kRingSlots];
SlotScalars g_scalars[kRingSlots];
SceneListEntry g_sceneLists[kSceneListSlots];
uint32_t g_objectStateHashes[kHashSlots];
uint32_t g_classWordHashes[kHashSlots];

uint32_t SlotOf(uint32_t frame) { return frame & kRingSlotMask; }

// Masks again, so a frame works as well as a slot; the size_t product keeps the byte offset from
// overflowing 32 bits.
uint8_t* BlockOf(uint32_t slot) { return g_blocks + size_t{SlotOf(slot)} * kStageBlockBytes; }

}  // namespace

bool StageBlockKept = false;

bool EnsureStageBlockStore() {
  if (g_blocks != nullptr) return true;
  g_blocks = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, size_t{kRingSlots} * kStageBlockBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  return g_blocks != nullptr;
}

void SaveStageObjectBlock(uint32_t frame) {
  if (g_blocks == nullptr) return;
  uint8_t* block = BlockOf(frame);
  // Cleared first, so a stage block shorter than kStageBlockBytes leaves zeros in the rest of the
  // slot, and the copy is capped at the slot size.
  std::memset(block, 0, kStageBlockBytes);
  SafeRead(block, StageBlock.object, std::min(StageBlock.size, kStageBlockBytes));
  g_blockWords[SlotOf(frame)] = {PeekHostU32(kGameStageList), PeekHostU32(kGameStageListLast), ListLinksValid()};
}

const uint8_t* StageBlockCopy(uint32_t slot) { return g_blocks == nullptr ? nullptr : BlockOf(slot); }

const SavedStageBlock& StageBlockWords(uint32_t slot) { return g_blockWords[SlotOf(slot)]; }

void SaveActors(uint32_t frame) {
  ActorTable& table = g_actors[SlotOf(frame)];
  // The count is whatever ListActors returns for a capacity of kMaxSlotActors.
  table.count = ListActors(table.actors, kMaxSlotActors);
}

bool SlotHoldsActor(uint32_t slot, uint32_t actor) {
  const ActorTable& table = g_actors[SlotOf(slot)];
  return std::find(table.actors, table.actors + table.count, actor) != table.actors + table.count;
}

void SaveScalars(uint32_t frame) {
  SlotScalars& scalars = g_scalars[SlotOf(frame)];
  scalars.speedA = PeekHostF32(kGameSpeedA);
  scalars.speedB = PeekHostF32(kGameSpeedB);
  SafeRead(scalars.frameWords, GetHostBase() + kGameFrameWords, sizeof scalars.frameWords);
  scalars.companion = PeekHostU32(kSpeedCompanionWord);
  scalars.companionB = PeekHostU32(kSpeedCompanionWordB);
}

const SlotScalars& ScalarsOf(uint32_t slot) { return g_scalars[SlotOf(slot)]; }

void SaveSceneEventList(uint32_t frame, const uint32_t* nodes, uint32_t count) {
  SceneListEntry& entry = g_sceneLists[frame & kSceneListMask];
  // Counts above kMaxSceneEvents are clipped, so only the first nodes are kept.
  entry.count = std::min(count, kMaxSceneEvents);
  std::copy(nodes, nodes + entry.count, entry.nodes);
}

bool SceneListHolds(uint32_t frame, uint32_t node) {
  const SceneListEntry& entry = g_sceneLists[frame & kSceneListMask];
  return std::find(entry.nodes, entry.nodes + entry.count, node) != entry.nodes + entry.count;
}

uint32_t SceneListCount(uint32_t frame) { return g_sceneLists[frame & kSceneListMask].count; }

const uint32_t* SceneList(uint32_t frame) { return g_sceneLists[frame & kSceneListMask].nodes; }

void KeepHashes(uint32_t frame, uint32_t objectStateHash, uint32_t classWordHash) {
  g_objectStateHashes[frame & kHashMask] = objectStateHash;
  g_classWordHashes[frame & kHashMask] = classWordHash;
}

uint32_t ObjectStateHashOf(uint32_t frame) { return g_objectStateHashes[frame & kHashMask]; }

uint32_t ClassWordHashOf(uint32_t frame) { return g_classWordHashes[frame & kHashMask]; }

void CaptureSideRecords(uint32_t frame, bool withBlocks) {
  SaveSequenceLists(frame);
  SavePhysicsScene(frame);
  SaveSceneEvents(frame);
  SaveGroundEntries(frame);
  SaveSequenceRequest(frame);
  SavePoseControllers(frame);
  SaveActors(frame);
  SaveScalars(frame);
  ObjectStateRecord& record = ObjectStateRecords[SlotOf(frame)];
  // Cleared before building; BuildObjectStateRecord's return becomes the object state hash kept
  // beside the class word hash.
  record = {};
  const uint32_t stateHash = BuildObjectStateRecord(record);
  KeepHashes(frame, stateHash, ClassWordHash());
  // Without blocks, the stage object and data blocks keep whatever frame last wrote those slots.
  if (!withBlocks) return;
  if (StageBlockKept) SaveStageObjectBlock(frame);
  SaveStageDataBlocks(frame);
}

bool BlocksShowPointerChange(const uint8_t* before, const uint8_t* after, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t old = 0;
    uint32_t now = 0;
    std::memcpy(&old, before + 4 * i, sizeof old);
    std::memcpy(&now, after + 4 * i, sizeof now);
    // Zero words are skipped, so a pointer that appears or is cleared does not count; only a
    // change between two non-zero values passing LooksLikePointerChange does.
    if (old != 0 && now != 0 && old != now && LooksLikePointerChange(old, now)) return true;
  }
  return false;
}

}  // namespace vesk::rollback
