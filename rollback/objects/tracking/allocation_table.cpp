/*
 * Maps each block address returned by the host's allocator to its requested size, using
 * open-addressed tables. RecordAllocation inserts into the photo-side table, which
 * ReserveAllocationTable reserves once. While a checkpoint table is set, it also inserts into that
 * table. Each table has its own slim reader-writer lock, taken exclusively for inserts and shared
 * for lookups. The checkpoint table pointer is stored with release ordering and loaded with
 * acquire ordering. LooksLikePointerChange uses the photo-side lookup to tell pointers from plain
 * numbers.
 */
#include "rollback/objects/tracking/allocation_table.h"

#include <windows.h>

#include <atomic>

#include "common/host/host_game.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

constexpr int kPhotoIndexShift = 13;
constexpr int kCheckpointAddressShift = 3;
// Values made of 0 and 1 bytes only are flags, never pointers.
constexpr uint32_t kFlagBits = 0x01010101;
// Below this no block and no host address lies.
constexpr uint32_t kLowestPointer = 0x10000;

AllocationEntry* g_table = nullptr;
SRWLOCK g_tableLock = SRWLOCK_INIT;
std::atomic<AllocationEntry*> g_checkpointTable{nullptr};
SRWLOCK g_checkpointLock = SRWLOCK_INIT;

void InsertLocked(SRWLOCK* lock, AllocationEntry* table, uint32_t start, uint32_t block, uint32_t size) {
  AcquireSRWLockExclusive(lock);
  InsertAllocation(table, start, block, size);
  ReleaseSRWLockExclusive(lock);
}

uint32_t LookupLocked(SRWLOCK* lock, const AllocationEntry* table, uint32_t start, uint32_t block) {
  if (table == nullptr) return 0;
  AcquireSRWLockShared(lock);
  const uint32_t size = LookupAllocation(table, start, block);
  ReleaseSRWLockShared(lock);
  return size;
}

bool PointsAtSomething(uint32_t value) {
  if (value < kLowestPointer) return false;
  const uintptr_t base = GetHostBase();
  if (value >= base && value - base < game::kHostSizeOfImage) return true;
  return AllocationSize(value) != 0;
}

}  // namespace

uint32_t AllocationProbeStart(uint32_t block) { return (block * kAddressHashFactor) >> kPhotoIndexShift; }

uint32_t CheckpointAllocationProbeStart(uint32_t block) {
  return (block >> kCheckpointAddressShift) * kAddressHashFactor;
}

bool InsertAllocation(AllocationEntry* table, uint32_t start, uint32_t block, uint32_t size) {
  for (uint32_t i = 0; i < kAllocationProbes; ++i) {
    AllocationEntry& entry = table[(start + i) & kAllocationMask];
    // A block's own entry is met before any empty one further along its probe sequence. Recording
    // an address again therefore updates its size in place and never adds a duplicate.
    if (entry.block == block) {
      entry.size = size;
      return true;
    }
    if (entry.block == 0) {
      entry = {block, size};
      return true;
    }
  }
  // After 64 entries held by other blocks the allocation is dropped. RecordAllocation ignores this
  // result, so such a block later reads as size 0.
  return false;
}

uint32_t LookupAllocation(const AllocationEntry* table, uint32_t start, uint32_t block) {
  for (uint32_t i = 0; i < kAllocationProbes; ++i) {
    const AllocationEntry& entry = table[(start + i) & kAllocationMask];
    if (entry.block == block) return entry.size;
    // An empty entry ends the search, because nothing here ever clears an entry. An inserted block
    // would sit at that empty entry or before it.
    if (entry.block == 0) return 0;
  }
  return 0;
}

bool ReserveAllocationTable() {
  if (g_table == nullptr)
    g_table = static_cast<AllocationEntry*>(
        VirtualAlloc(nullptr, kAllocationTableBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  return g_table != nullptr;
}

AllocationEntry* AllocationTable() { return g_table; }

void RecordAllocation(uint32_t block, uint32_t size) {
  if (size == 0 || size >= kAllocationSizeLimit || block == 0 || g_table == nullptr) return;
  InsertLocked(&g_tableLock, g_table, AllocationProbeStart(block), block, size);
  AllocationEntry* checkpoint = g_checkpointTable.load(std::memory_order_acquire);
  if (checkpoint != nullptr)
    InsertLocked(&g_checkpointLock, checkpoint, CheckpointAllocationProbeStart(block), block, size);
}

uint32_t AllocationSize(uint32_t block) {
  return LookupLocked(&g_tableLock, g_table, AllocationProbeStart(block), block);
}

void SetCheckpointAllocationTable(AllocationEntry* table) { g_checkpointTable.store(table, std::memory_order_release); }

bool CheckpointTrackingActive() { return g_checkpointTable.load(std::memory_order_acquire) != nullptr; }

uint32_t CheckpointAllocationSize(uint32_t block) {
  return LookupLocked(&g_checkpointLock, g_checkpointTable.load(std::memory_order_acquire),
                      CheckpointAllocationProbeStart(block), block);
}

bool LooksLikePointerChange(uint32_t oldWord, uint32_t newWord) {
  // Example: old 0x00000100 and new 0x01000001 OR to 0x01000101. Masking off 0x01010101 leaves 0,
  // so the change counts as flags, not pointers.
  if (((oldWord | newWord) & ~kFlagBits) == 0) return false;
  return PointsAtSomething(oldWord) || PointsAtSomething(newWord);
}

}  // namespace vesk::rollback
