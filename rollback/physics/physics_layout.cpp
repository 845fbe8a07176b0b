/*
 * Finds the host physics memory that a photo must cover and builds a store to hold it.
 * BuildPhysicsSceneLayout starts from a cleared Physics, reads the world and scene, and records
 * parts in this order: the scene bytes, the companion bytes, each pool's header and span, then
 * each list's chunk array. Pools and lists are also kept apart, so that a later restore can check
 * them again. The store of kRingSlots slots is sized only when every pool was accepted and the
 * total fits one slot; otherwise the parts are dropped and nothing is photographed.
 */
#include "rollback/physics/physics_layout.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/memory/host_memory.h"
#include "rollback/physics/physics_sites.h"
#include "rollback/stage/recognition/stage_class.h"

namespace vesk::rollback {
namespace {

// A single VirtualAlloc block of kRingSlots slots, each capacity bytes long.
struct PhysicsStoreBlock {
  uint8_t* block;
  uint32_t capacity;  // slot bytes the block was made for
};

// Kept across layouts; it is only released when PrepareStore replaces it with a larger block.
PhysicsStoreBlock g_store;

// The running image's address of a class table, compared against an object's first word.
uint32_t HostClass(uint32_t offset) { return static_cast<uint32_t>(GetHostBase() + offset); }

// Linear search over the pools already recorded, by their resolved address.
bool PoolRecorded(uint32_t pool) {
  const PhysicsPool* first = Physics.pools;
  return std::any_of(first, first + Physics.poolCount, [pool](const PhysicsPool& p) { return p.pool == pool; });
}

// The walk of PoolUsedEnd over its block headers; false at a fault.
bool WalkPool(uint32_t block, uint32_t end, uint32_t headerSize, uint32_t* used) {
  *used = end;
  // The kMaxPoolBlocks bound stops a corrupt chain from looping forever; when the bound is hit,
  // used stays at end.
  for (uint32_t i = 0; i < kMaxPoolBlocks && block < end; ++i) {
    uint32_t word = 0;
    // A fault here makes PoolUsedEnd return 0, which AddPhysicsPool treats as a refusal.
    if (!GuardedReadU32(block + kBlockDataSize, &word)) return false;
    const auto signedSize = static_cast<int32_t>(word);
    // A negative word marks a block in use, and only its size is kept: 0xFFFFFFF0 gives size 16.
    const uint32_t size = signedSize < 0 ? 0u - word : word;
    // Computed in 64 bits so that block + size + header cannot wrap past end.
    const uint64_t next = uint64_t{block} + size + headerSize;
    // Only a free last block that reaches end shortens the span. For example, block 0x1000, header
    // 0x10, size 0x2000 and end 0x3010 give used = 0x1010. A last block in use leaves used at end.
    if (signedSize >= 0 && next >= end) {
      *used = block + headerSize;
      return true;
    }
    block = static_cast<uint32_t>(next);
  }
  return true;
}

// The envelope or holder in front of a pool, resolved; false when the pool is already
// recorded through its envelope.
bool ResolvePool(uint32_t* pool) {
  // For an envelope, the inner pool at +4 is followed. If that pool is already recorded, the
  // caller accepts the pool without adding anything.
  if (PeekU32(*pool) == HostClass(kPoolEnvelopeClass)) {
    *pool = PeekU32(*pool + 4);
    if (PoolRecorded(*pool)) return false;
  }
  // For a holder, its leading 4 bytes become a part of their own, and the embedded pool at holder
  // + 4 is used from here on.
  if (PeekU32(*pool) == HostClass(kPoolHolderClass) && PeekU32(*pool + kHolderPool) == HostClass(kGamePoolClass)) {
    AddPhysicsPart(*pool, kHolderPool);
    *pool += kHolderPool;
  }
  return true;
}

// The subtraction happens only after the >= test, so it cannot wrap.
bool InsideScene(uint32_t pool) { return pool >= Physics.scene && pool - Physics.scene < kSceneBytes; }

// The pool's memory from start to spanEnd, the free area of the scene left out when the
// pool holds it.
void AddPoolSpan(uint32_t start, uint32_t spanEnd, bool holdsFree) {
  // With holdsFree set, the span is cut into two parts around the free area, so those bytes are
  // never copied.
  if (!holdsFree) {
    AddPhysicsPart(start, spanEnd - start);
    return;
  }
  const uint32_t freeEnd = Physics.freeArea + Physics.freeSize;
  AddPhysicsPart(start, Physics.freeArea - start);
  AddPhysicsPart(freeEnd, spanEnd - freeEnd);
}

// The list is recorded even when its header fails the checks, but with chunks 0, so ListsUnchanged
// skips it. For a valid list, the chunk array and each chunk j of length << j entries are added:
// length 16 and count 3 give chunks of 192, 384 and 768 bytes.
void AddList(uint32_t header) {
  const uint32_t length = PeekU32(header);
  const uint32_t chunks = PeekU32(header + kListChunks);
  const uint32_t count = PeekU32(header + kListChunkCount);
  PhysicsList& list = Physics.lists[Physics.listCount++];
  list = {header, chunks, count};
  const bool sane = chunks != 0 && count >= 1 && count <= kMaxListChunks && length >= 1 && length <= kMaxChunkLength;
  if (!sane) {
    list.chunks = 0;
    return;
  }
  AddPhysicsPart(chunks, 4 * count);
  for (uint32_t j = 0; j < count; ++j) AddPhysicsPart(PeekU32(chunks + 4 * j), (length << j) * kListEntryBytes);
}

// The call comes before && usable, so every pool is still tried after a refusal; the result is
// false if any pool was refused.
bool AddScenePools() {
  bool usable = true;
  for (uint32_t k = 0; k < kEmbeddedPoolCount; ++k)
    usable = AddPhysicsPool(Physics.scene + kSceneEmbeddedPools + kPoolHeaderBytes * k) && usable;
  usable = AddPhysicsPool(PeekHostU32(kGamePhysicsPool)) && usable;
  for (uint32_t offset : kScenePools) usable = AddPhysicsPool(PeekU32(Physics.scene + offset)) && usable;
  return usable;
}

// Four headers in the scene and two in the companion fill the kPhysicsListCount entries.
void AddSceneLists(uint32_t companion) {
  for (uint32_t offset : kSceneListHeaders) AddList(Physics.scene + offset);
  for (uint32_t offset : kCompanionListHeaders) AddList(companion + offset);
}

// A store of 32 slots of total bytes: kept when it is large enough, else made again.
bool PrepareStore(uint32_t total) {
  // A larger block still works because SlotOf spaces the slots by the current Physics.total.
  if (g_store.block != nullptr && g_store.capacity >= total) return true;
  if (g_store.block != nullptr) VirtualFree(g_store.block, 0, MEM_RELEASE);
  // The multiplication is done in size_t.
  const size_t bytes = size_t{kRingSlots} * total;
  g_store.block = static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  // On failure, capacity falls back to 0 so that the next layout tries again.
  g_store.capacity = g_store.block != nullptr ? total : 0;
  return g_store.block != nullptr;
}

// The tags are reset to kEmptyRingTag so that no slot matches any frame.
void ClearLayout() {
  const PhysicsLayout empty{};
  Physics = empty;
  std::fill(std::begin(Physics.tags), std::end(Physics.tags), kEmptyRingTag);
}

}  // namespace

PhysicsLayout Physics;

bool IsPhysicsStage(uint32_t stageClass) {
  return stageClass == kSpecialStageB || InAddressList(PhysiqueZones, PhysiqueZonesCount, stageClass);
}

uint32_t PoolUsedEnd(uint32_t pool) {
  uint32_t words[4] = {};  // +0xC header size, +0x10 start, +0x14 first block, +0x18 end
  // All four words are read at once; if the read faults, the result is 0.
  if (!SafeRead(words, pool + kPoolBlockHeader, sizeof words)) return 0;
  const uint32_t headerSize = words[0];
  const uint32_t block = words[2];
  const uint32_t end = words[3];
  // A zero start, an empty block chain or an oversized header returns 0.
  if (words[1] == 0 || block >= end || headerSize > kMaxBlockHeader) return 0;
  uint32_t used = 0;
  return WalkPool(block, end, headerSize, &used) ? used : 0;
}

bool AddPhysicsPart(uint32_t address, uint32_t size) {
  // A refused part changes neither the count nor the total.
  if (address == 0 || size == 0 || size > kPhysicsSlotLimit || Physics.partCount >= kMaxPhysicsParts) return false;
  Physics.parts[Physics.partCount++] = {address, size};
  Physics.total += size;
  return true;
}

bool AddPhysicsPool(uint32_t pool) {
  // These cases return true so that the layout stays usable.
  if (pool == 0 || Physics.poolCount >= kMaxPhysicsPools || PoolRecorded(pool)) return true;
  if (!ResolvePool(&pool)) return true;
  // Anything other than a pool at this point refuses the whole layout.
  if (PeekU32(pool) != HostClass(kGamePoolClass)) return false;
  const uint32_t start = PeekU32(pool + kPoolStart);
  const uint32_t end = PeekU32(pool + kPoolEnd);
  const uint32_t used = PoolUsedEnd(pool);
  if (start == 0 || used == 0) return false;
  const uint32_t freeArea = Physics.freeArea;
  // Computed in 64 bits. holdsFree needs the whole free area to lie between start and used.
  const bool holdsFree = freeArea != 0 && start <= freeArea && uint64_t{freeArea} + Physics.freeSize <= used;
  const uint32_t skip = holdsFree ? Physics.freeSize : 0;
  // This doubles the used length and adds growth room. Start 0x100000 and used 0x140000 give
  // 0x140000 + 0x40000 + 0x10000 = 0x190000.
  uint32_t spanEnd = 2 * used + kPoolGrowthRoom - skip - start;
  // A value past the pool's end, or one that wrapped below start, is clamped to end.
  if (spanEnd > end || spanEnd < start) spanEnd = end;
  if (spanEnd - skip - start > kPoolSpanLimit) return false;
  // A header inside the scene is already covered by the scene part.
  if (!InsideScene(pool)) AddPhysicsPart(pool, kPoolHeaderBytes);
  AddPoolSpan(start, spanEnd, holdsFree);
  // spanEnd is kept so that PoolsWithinSpans can check each pool's growth before a save.
  Physics.pools[Physics.poolCount++] = {pool, spanEnd};
  return true;
}

void BuildPhysicsSceneLayout() {
  ClearLayout();
  if (!IsPhysicsStage(StageClassOffset())) return;
  Physics.world = PeekHostU32(kGamePhysicsWorldPtr);
  Physics.scene = Physics.world != 0 ? PeekU32(Physics.world + kWorldScene) : 0;
  if (Physics.world == 0 || Physics.scene == 0) return;
  const uint32_t companion = PeekU32(Physics.scene + kSceneCompanion);
  Physics.freeArea = PeekU32(Physics.scene + kSceneFreeArea);
  Physics.freeSize = PeekU32(Physics.scene + kSceneFreeSize);
  // The scene is the first part, so every slot begins with the scene bytes.
  AddPhysicsPart(Physics.scene, kSceneBytes);
  if (companion != 0) AddPhysicsPart(companion, kCompanionBytes);
  const bool usable = AddScenePools();
  AddSceneLists(companion);
  if (usable && Physics.total <= kPhysicsSlotLimit) {
    // enabled is only set when the store exists.
    Physics.enabled = PrepareStore(Physics.total);
    return;
  }
  // enabled stays false from ClearLayout. Pools and lists stay recorded, but no part is left to
  // copy.
  Physics.partCount = 0;
  Physics.total = 0;
}

uint8_t* PhysicsStore() { return g_store.block; }

}  // namespace vesk::rollback
