/*
 * Finds the stage object's block and the streamed objects' blocks in private memory, and checks
 * the host list kept inside the stage block. FindStageObjectBlock fills StageBlock, which
 * StageObjectStillCurrent and ListLinksValid then read. FindStreamedObjectBlocks fills
 * StageDataBlocks, which SaveStageDataBlocks copies into a frame's slot. A block's size comes from
 * the allocation table when it is recorded, is clipped to the end of the private region and is
 * rounded down to a word.
 */
#include "rollback/stage/objects/stage_object.h"

#include <algorithm>

#include "rollback/frame/settings.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/photo/private_regions.h"
#include "rollback/stage/objects/streamed_objects.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kWordMask = ~3u;
// A block of this many bytes or fewer is not a stage object's block.
constexpr uint32_t kSmallestBlock = 3;

uint8_t g_stageData[kRingSlots][kStageDataSlotBytes];

// Bytes from address to the end of its region, at most limit.
uint32_t RoomBefore(uintptr_t end, uint32_t address, uint32_t limit) {
  // With 10 bytes left in the region and a limit of 64, the result is 10, which callers then mask
  // down to 8.
  return static_cast<uint32_t>(std::min<uintptr_t>(end - address, limit));
}

bool ClassAccepted(uint32_t classTable, uint32_t recordedSize) {
  if (InHostDataRange(classTable)) return true;
  const auto classOffset = static_cast<uint32_t>(classTable - GetHostBase());
  // A class table outside the host's data is accepted only with SceneHorsExe set, an alias key for
  // its offset, and a size known to the allocation table.
  return SceneHorsExe != 0 && ClassAliasKey(classOffset) != 0 && recordedSize != 0;
}

bool InStageBlock(uint32_t node) {
  // The end is computed in 64 bits so that it cannot wrap, and the whole node, not just its start,
  // must lie inside the block.
  const uint64_t end = uint64_t{StageBlock.object} + StageBlock.size;
  return node >= StageBlock.object && node + uint64_t{kStageListNodeBytes} <= end;
}

bool ListedAlready(uint32_t address) {
  const StageDataBlock* first = StageDataBlocks;
  return std::any_of(first, first + StageDataBlockCount, [address](const StageDataBlock& b) { return b.address == address; });
}

void ListStreamedBlock(uint32_t object) {
  uintptr_t end = 0;
  if (!FindPrivateRegion(object, &end) || object == StageBlock.object) return;
  const uint32_t classTable = PeekU32(object);
  if (classTable == GetHostBase() + kUnlistedStreamClass || ListedAlready(object)) return;
  const uint32_t recorded = AllocationSize(object);
  const uint32_t wanted = recorded != 0 ? std::min(recorded, kStageBlockBytes) : kUnknownStreamedBytes;
  const uint32_t size = RoomBefore(end, object, wanted) & kWordMask;
  // Each call appends at most one block, and the caller's loop stops once the table is full.
  if (size != 0) StageDataBlocks[StageDataBlockCount++] = {object, size, classTable, 0};
}

}  // namespace

bool FindStageObjectBlock() {
  // StageBlock is cleared first, so a failed check leaves no stale block behind.
  StageBlock = {};
  const uint32_t scene = PeekHostU32(kGameStageScenePtr);
  if (scene == 0 || PeekU32(scene + kStageSceneReady) == 0) return false;
  const uint32_t object = PeekU32(scene + kStageSceneObject);
  uintptr_t end = 0;
  if (object == 0 || !FindPrivateRegion(object, &end)) return false;
  const uint32_t recorded = AllocationSize(object);
  if (!ClassAccepted(PeekU32(object), recorded)) return false;
  const bool sized = recorded != 0 && recorded <= kStageBlockBytes;
  const uint32_t size = RoomBefore(end, object, sized ? recorded : kStageBlockBytes);
  StageBlock = {scene, object, size & kWordMask};
  // The test uses the size before masking. A size of 3 stores 0 and fails, while a size of 5
  // stores 4 and passes.
  return size > kSmallestBlock;
}

bool StageObjectStillCurrent() {
  return StageBlock.object != 0 && PeekU32(StageBlock.scene + kStageSceneObject) == StageBlock.object;
}

bool ListLinksValid() {
  uintptr_t lastLink = GetHostBase() + kGameStageList;
  uint32_t node = PeekU32(lastLink);
  for (uint32_t count = 0; node != 0; ++count) {
    // count reaches the limit only once a node past the 256th is reached, so over-long or cyclic
    // lists fail.
    if (count == kMaxStageListNodes || !InStageBlock(node)) return false;
    const uint32_t next = PeekU32(node + kStageListLink);
    if (next == node) return false;
    lastLink = node + kStageListLink;
    node = next;
  }
  // With an empty list, lastLink stays at the head word, so the host's last-link word must name
  // the head word itself.
  return PeekHostU32(kGameStageListLast) == lastLink;
}

void FindStreamedObjectBlocks() {
  StageDataBlockCount = 0;
  for (uint32_t i = 0; i < kStreamedEntries && StageDataBlockCount < kMaxStageDataBlocks; ++i) {
    StreamedObject target{};
    if (ClassedStreamedObject(i, &target)) ListStreamedBlock(target.object);
  }
}

void SaveStageDataBlocks(uint32_t frame) {
  uint8_t* slot = g_stageData[frame & kRingSlotMask];
  // Block i lands at i x kStageBlockBytes within the frame's slot, the layout that StageDataCopy
  // hands out.
  for (uint32_t i = 0; i < StageDataBlockCount; ++i)
    SafeRead(slot + i * kStageBlockBytes, StageDataBlocks[i].address, StageDataBlocks[i].size);
}

const uint8_t* StageDataCopy(uint32_t slot) { return g_stageData[slot & kRingSlotMask]; }

uint32_t ListActors(uint32_t* out, uint32_t n) {
  uint32_t stored = 0;
  uint32_t node = PeekHostU32(kGameActorList);
  // Links sit at node + 0 and null actors are skipped. Storing stops at n, but the walk goes on
  // until it reaches a null link or kMaxActorNodes.
  for (uint32_t visited = 0; node != 0 && visited < kMaxActorNodes; ++visited) {
    const uint32_t actor = PeekU32(node + kActorNodeActor);
    if (actor != 0 && stored < n) out[stored++] = actor;
    node = PeekU32(node);
  }
  return stored;
}

}  // namespace vesk::rollback
