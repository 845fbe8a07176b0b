/*
 * Captures host state for a checkpoint into CheckpointParts and the checkpoint blocks.
 * CaptureStageObjects streams each listed streamed object out through the host's stream-out into
 * g_streamBuffer and keeps a raw copy of its first bytes. CaptureCheckpointHeap tracks heap
 * objects from the stage scene and the streamed objects, expands them word by word, copies them
 * into the pool, and reads the heap range before their size headers. CaptureTankNodes depends on
 * the records CaptureStageObjects left, because TankObject searches them. HashCheckpointStep then
 * hashes the tracked objects and state pages once per step, in step order.
 */
#include "rollback/takeover/checkpoints/checkpoint_capture.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/photo/photo_sites.h"
#include "rollback/photo/private_regions.h"
#include "rollback/stage/objects/object_states.h"
#include "rollback/stage/objects/streamed_objects.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kWordBytes = 4;
constexpr uint16_t kDeepestExpanded = 3;
constexpr uint32_t kStreamReadSlot = 0;
constexpr uint32_t kStreamWriteSlot = 1;

// The stream the capture writes into (shared later by the return's comparison and
// stream-in); both must lie within a host pointer's reach.
uint8_t g_streamBuffer[kCheckpointStreamBytes];
HostStream g_stream;
// One heap object's words while the walk expands it.
uint32_t g_words[kRootObjectBytes / kWordBytes];

uintptr_t TakeoverHostAt(uint32_t offset) { return TakeoverHostBase() + offset; }

bool CopyHeld(uint32_t object) {
  for (uint32_t i = 0; i < CheckpointParts.copyCount; ++i) {
    if (CheckpointParts.copies[i].object == object) return true;
  }
  return false;
}

// The first bytes of a stage object, up to its allocation size when that is known.
void CopyRaw(uint32_t object) {
  if (CheckpointParts.copyCount >= kRawObjectCopies || CopyHeld(object)) return;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(HostPointer(object)), &info, sizeof info) != sizeof info ||
      info.State != MEM_COMMIT)
    return;
  const uint32_t allocated = CheckpointAllocationSize(object);
  // For example, a known allocation of 40 bytes limits the copy to 40; a size of 0 or one above
  // kRawCopyBytes falls back to kRawCopyBytes.
  const uint32_t limit = allocated >= 1 && allocated <= kRawCopyBytes ? allocated : kRawCopyBytes;
  const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  uint32_t n = static_cast<uint32_t>(std::min<uintptr_t>(regionEnd - HostPointer(object), limit));
  // Clipped to the end of the committed region and rounded down to whole words: 10 bytes left in
  // the region give 8.
  n -= n % kWordBytes;
  RawObjectCopy& copy = CheckpointParts.copies[CheckpointParts.copyCount];
  // The count rises only after a successful read, so a failed copy leaves its entry free for the
  // next object.
  if (n < kWordBytes || !SafeRead(copy.data, HostPointer(object), n)) return;
  copy.object = object;
  copy.size = n;
  ++CheckpointParts.copyCount;
}

void CaptureStageObject(uint32_t handle) {
  uint32_t object = 0;
  uint32_t table = 0;
  if (handle == 0 || !StreamedObjectParts(handle, &object, &table)) return;
  if (!InHostDataRange(PeekU32(object))) return;
  uint32_t stream = 0;
  std::memset(g_streamBuffer, 0, sizeof g_streamBuffer);
  if (!OpenCheckpointStream(kCheckpointStreamBytes, &stream) || !TakeoverObjectStreamOut(object, table, stream)) return;
  const uint32_t written = CheckpointStreamPosition();
  // A stream longer than a record can hold is not kept, and the record count does not rise.
  if (written > kStageObjectBytes) return;
  StageObjectRecord& record = CheckpointParts.records[CheckpointParts.recordCount++];
  record.handle = handle;
  record.object = object;
  record.table = table;
  record.size = written;
  std::memcpy(record.data, g_streamBuffer, written);
  // Left 0 here; CaptureStageHeapHeaders fills it once the heap range is known.
  record.heapHeader = 0;
  CopyRaw(object);
}

// GameHostPool's heap range, when the pool is the host's own with 16-byte headers.
void ReadHeapRange() {
  CheckpointParts.heapLow = 0;
  CheckpointParts.heapHigh = 0;
  const uintptr_t pool = TakeoverHostAt(kGameHostPool);
  // The pool's first word must be the host pool class and its header-size word must equal
  // kHostPoolHeaderBytes; otherwise heapLow stays 0 and CheckpointLiveHeader returns 0 for every
  // address.
  if (PeekU32(pool) != TakeoverHostAt(kGamePoolClass)) return;
  if (PeekU32(pool + kHostPoolHeaderSize) != kHostPoolHeaderBytes) return;
  const uint32_t low = PeekU32(pool + kHostPoolLow);
  const uint32_t high = PeekU32(pool + kHostPoolHigh);
  if (low == 0 || high <= low) return;
  CheckpointParts.heapLow = low;
  CheckpointParts.heapHigh = high;
}

void WalkHeap(CheckpointHeapObjects& heap) {
  for (uint32_t i = 0; i < heap.count; ++i) {
    const CheckpointHeapObjectRecord record = heap.records[i];
    // Records at depth 3 or deeper, or smaller than a word, are not expanded; heap.count is read
    // on every pass, so records that tracking adds during the walk are reached in turn.
    if (record.depth >= kDeepestExpanded || record.size < kWordBytes) continue;
    // An object larger than g_words is read only up to that buffer's size.
    const uint32_t words = std::min<uint32_t>(record.size, sizeof g_words) / kWordBytes;
    // A fault stops this branch: the zeroed words track nothing.
    SafeRead(g_words, HostPointer(record.address), words * kWordBytes);
    for (uint32_t w = 0; w < words; ++w) TrackCheckpointHeapObject(g_words[w], static_cast<uint16_t>(record.depth + 1));
  }
}

void KeepHeapHeaders(CheckpointHeapObjects& heap) {
  for (uint32_t i = 0; i < heap.count; ++i) {
    CheckpointHeapObjectRecord& record = heap.records[i];
    record.heapHeader = 0;
    if (record.sizeKnown == 0) continue;
    const int32_t word = CheckpointLiveHeader(record.address);
    const int64_t bytes = -int64_t{word};
    // The header word is the negated block size. For example, a 40-byte record with a word of -48
    // is kept when kHeapHeaderSlack is at least 8; a positive word, or a block smaller than the
    // record, leaves 0.
    if (word < 0 && bytes >= record.size && bytes <= int64_t{record.size} + kHeapHeaderSlack)
      record.heapHeader = word;
  }
}

bool TankNode(uint32_t owner, uint32_t* node) {
  // The owner's self word must name the owner, and its link must reach a node whose first word
  // names the owner back; only then is that node returned.
  if (owner < kLowestNodeAddress || PeekU32(HostPointer(owner) + kTankNodeSelf) != owner) return false;
  const uint32_t linked = PeekU32(HostPointer(owner) + kTankNodeLink);
  if (linked < kLowestNodeAddress || PeekU32(HostPointer(linked)) != owner) return false;
  *node = linked;
  return true;
}

bool NodeListed(uint32_t node) {
  for (uint32_t i = 0; i < CheckpointParts.tankNodeCount; ++i) {
    if (CheckpointParts.tankNodes[i].node == node) return true;
  }
  return false;
}

}  // namespace

uint8_t* CheckpointStreamBuffer() { return g_streamBuffer; }

bool OpenCheckpointStream(uint32_t capacity, uint32_t* stream) {
  uint32_t buffer = 0;
  // The buffer and the stream record must both convert to 32-bit host pointers, because stream is
  // handed to TakeoverObjectStreamOut in that form.
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(g_streamBuffer), &buffer)) return false;
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(&g_stream), stream)) return false;
  // The cursor starts at 0, and CheckpointStreamPosition reads how far the stream-out moved it.
  g_stream = {static_cast<uint32_t>(TakeoverHostAt(GameReplayStreamClass)), buffer, capacity, 0};
  return true;
}

uint32_t CheckpointStreamPosition() { return g_stream.cursor; }

// The block's size word when address starts a block of the known heap range, else 0.
int32_t CheckpointLiveHeader(uint32_t address) {
  // Widened to 64 bits so that low + kHostPoolHeaderBytes cannot wrap.
  const uint64_t low = CheckpointParts.heapLow;
  if (low == 0 || address < low + kHostPoolHeaderBytes || address >= CheckpointParts.heapHigh) return 0;
  return static_cast<int32_t>(PeekU32(HostPointer(address) - kHeapHeaderWordBack));
}

uint32_t CheckpointCurrentZone() { return TakeoverZoneSitesKnown != 0 ? CurrentZone() : kZoneUnknown; }

bool StageSequenceRunning() {
  for (uint32_t i = 0; i < kSequenceWords; ++i) {
    // Any non-zero word in the sequence table counts as running.
    if (TakeoverPeekU32(kGameSequenceTable + i * kWordBytes) != 0) return true;
  }
  return false;
}

bool StreamedObjectParts(uint32_t handle, uint32_t* object, uint32_t* table) {
  *object = PeekU32(HostPointer(handle));
  *table = PeekU32(HostPointer(handle) + kWordBytes);
  // The handle's first two words are the object and its table; the table's read and write slots
  // must both point into host code.
  if (*object == 0 || !InHostDataRange(*table)) return false;
  return TakeoverInHostCode(PeekU32(HostPointer(*table) + kStreamReadSlot * kWordBytes)) &&
         TakeoverInHostCode(PeekU32(HostPointer(*table) + kStreamWriteSlot * kWordBytes));
}

uint32_t TankObject() {
  const uint32_t tankClass = static_cast<uint32_t>(TakeoverHostAt(kGameTankClass));
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    // The first captured record whose table is the tank class; it finds nothing unless
    // CaptureStageObjects has run.
    if (CheckpointParts.records[i].table == tankClass) return CheckpointParts.records[i].object;
  }
  return 0;
}

void CaptureStageObjects() {
  CheckpointParts.recordCount = 0;
  CheckpointParts.copyCount = 0;
  for (const CheckpointStreamedEntry& entry : CheckpointStreamedObjects) {
    CaptureStageObject(entry.object);
  }
}

bool EnsureCheckpointBlocks() {
  CheckpointBlocks& blocks = CheckpointBlocksHeld;
  if (blocks.pool == nullptr) blocks.pool = static_cast<uint8_t*>(CheckpointBlockReserve(kCheckpointPoolBytes));
  if (blocks.stepHashes == nullptr)
    blocks.stepHashes = static_cast<uint32_t*>(CheckpointBlockReserve(kStepHashWords * sizeof(uint32_t)));
  // The block addresses are passed on every call, null ones included; a reserve that failed is
  // tried again on the next call.
  SetCheckpointBlocks(reinterpret_cast<uintptr_t>(blocks.pool), reinterpret_cast<uintptr_t>(blocks.stepHashes));
  return blocks.pool != nullptr && blocks.stepHashes != nullptr;
}

void CaptureCheckpointHeap() {
  // Reset so that HashCheckpointStep starts again at step 0.
  CheckpointParts.recordedSteps = 0;
  if (!EnsureCheckpointBlocks()) {
    CheckpointHeap().count = 0;
    return;
  }
  ClearCheckpointHeapObjects();
  ListCheckpointRegions();
  TrackCheckpointHeapObject(TakeoverPeekU32(kGameStageScenePtr), 0);
  for (const CheckpointStreamedEntry& entry : CheckpointStreamedObjects) {
    if (entry.object != 0) TrackCheckpointHeapObject(PeekU32(HostPointer(entry.object)), 0);
  }
  CheckpointHeapObjects& heap = CheckpointHeap();
  WalkHeap(heap);
  uint8_t* pool = CheckpointBlocksHeld.pool;
  for (uint32_t i = 0; i < heap.count; ++i)
    SafeRead(pool + heap.records[i].poolOffset, HostPointer(heap.records[i].address), heap.records[i].size);
  // Read after the pool copy and before KeepHeapHeaders, which reads headers through
  // CheckpointLiveHeader and so needs heapLow and heapHigh set.
  ReadHeapRange();
  KeepHeapHeaders(heap);
  SafeRead(pool + kCheckpointPoolTail, TakeoverHostAt(kGameStateRegion), kStateRegionBytes);
}

void CaptureStageHeapHeaders() {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    StageObjectRecord& record = CheckpointParts.records[i];
    const int32_t word = CheckpointLiveHeader(record.object);
    // Only a negative word is kept, and without the size check that KeepHeapHeaders applies.
    record.heapHeader = word < 0 ? word : 0;
  }
}

void CaptureTankNodes() {
  CheckpointParts.tankNodeCount = 0;
  const uint32_t tank = TankObject();
  const uint32_t nodes = tank == 0 ? 0 : PeekU32(HostPointer(tank) + kTankNodeArray);
  if (nodes == 0) return;
  for (uint32_t i = 0; i < kTankNodeWords && CheckpointParts.tankNodeCount < kTankNodeEntries; ++i) {
    const uint32_t offset = i * kWordBytes;
    uint32_t node = 0;
    if (!TankNode(PeekU32(HostPointer(nodes) + offset), &node) || NodeListed(node)) continue;
    // Each entry keeps the node, its flag word and its byte offset within the tank's array; a node
    // reached twice is listed once.
    CheckpointParts.tankNodes[CheckpointParts.tankNodeCount++] = {
        node, PeekU32(HostPointer(node) + kTankNodeFlagWord), offset};
  }
}

void CaptureStreamedList() {
  CheckpointParts.streamedCount = 0;
  for (const CheckpointStreamedEntry& entry : CheckpointStreamedObjects) {
    if (entry.object != 0) CheckpointParts.streamedList[CheckpointParts.streamedCount++] = entry.object;
  }
}

void HashCheckpointStep(uint32_t k) {
  uint32_t* hashes = CheckpointBlocksHeld.stepHashes;
  // Steps are hashed strictly in order: only a k equal to recordedSteps is taken, so a repeated or
  // skipped step is ignored.
  if (hashes == nullptr || k >= kHashedSteps || k != CheckpointParts.recordedSteps) return;
  const CheckpointHeapObjects& heap = CheckpointHeap();
  for (uint32_t i = 0; i < heap.count; ++i)
    hashes[k * kMaxCheckpointHeapObjects + i] = RangeHash(HostPointer(heap.records[i].address), heap.records[i].size);
  // Object hashes take kMaxCheckpointHeapObjects words per step; page hashes start
  // kPageHashesOffset bytes in, with kStatePages words per step.
  uint32_t* pages = hashes + kPageHashesOffset / kWordBytes + k * kStatePages;
  for (uint32_t j = 0; j < kStatePages; ++j)
    pages[j] = RangeHash(TakeoverHostAt(kGameStateRegion) + j * kStatePageBytes, kStatePageBytes);
  ++CheckpointParts.recordedSteps;
}

uint32_t StepObjectHash(uint32_t k, uint32_t i) {
  const uint32_t* hashes = CheckpointBlocksHeld.stepHashes;
  // Gives 0 when the hash block was never reserved.
  return hashes == nullptr ? 0 : hashes[k * kMaxCheckpointHeapObjects + i];
}

uint32_t StepPageHash(uint32_t k, uint32_t j) {
  const uint32_t* hashes = CheckpointBlocksHeld.stepHashes;
  return hashes == nullptr ? 0 : hashes[kPageHashesOffset / kWordBytes + k * kStatePages + j];
}

}  // namespace vesk::rollback
