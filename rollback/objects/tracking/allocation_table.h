// The allocation-size table: every block the host's allocator entry hands out, with the
// size asked for, so that the photo side knows how far a heap object reaches and can
// tell a pointer to a live block from a plain number. Entries are only added or
// updated; an address allocated again takes its new size. The checkpoint side keeps a
// second table of its own, filled only while the Replay Takeover tracks allocations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kAllocationTableBytes = 0x400000;
inline constexpr uint32_t kAllocationEntries = 0x80000;
inline constexpr uint32_t kAllocationMask = kAllocationEntries - 1;
inline constexpr uint32_t kAllocationProbes = 64;
// Requests of this size or more are not recorded.
inline constexpr uint32_t kAllocationSizeLimit = 0x4000000;
// The multiplicative hash of both tables.
inline constexpr uint32_t kAddressHashFactor = 0x9E3779B1;

// Address 0 marks an empty entry.
struct AllocationEntry {
  uint32_t block;
  uint32_t size;
};
static_assert(sizeof(AllocationEntry) == 8);

// Where the probe sequence of a block starts: ((a x factor) >> 13) on the photo side,
// ((a >> 3) x factor) on the checkpoint side; probe i looks at (start + i) & mask.
uint32_t AllocationProbeStart(uint32_t block);
uint32_t CheckpointAllocationProbeStart(uint32_t block);

// One table of kAllocationEntries, probed kAllocationProbes times from start: the entry
// holding block gets size, else the first empty one takes {block, size}; false when
// every probed entry holds another block.
bool InsertAllocation(AllocationEntry* table, uint32_t start, uint32_t block, uint32_t size);
// The size recorded for block, 0 at the first empty entry or after the last probe.
uint32_t LookupAllocation(const AllocationEntry* table, uint32_t start, uint32_t block);

// Start-up row 2: the photo-side table, reserved once (read-write, zero-filled).
bool ReserveAllocationTable();
// The photo-side table (null before the reservation).
AllocationEntry* AllocationTable();

// An allocation the host made: nothing for size 0, sizes from kAllocationSizeLimit on
// or block 0; otherwise into the photo-side table and, while checkpoint tracking is
// active, into the checkpoint table. Each table under its own lock.
void RecordAllocation(uint32_t block, uint32_t size);
// Recorded size of the block starting at block, 0 when unknown.
uint32_t AllocationSize(uint32_t block);

// The Replay Takeover's own table of kAllocationTableBytes, zero-filled by its owner;
// tracking is active while one is set (null stops it).
void SetCheckpointAllocationTable(AllocationEntry* table);
bool CheckpointTrackingActive();
uint32_t CheckpointAllocationSize(uint32_t block);

// True when a word changed between two photos in a way that looks like a change of
// object: not when both values are made of 0 and 1 bytes only, otherwise when either
// is at least 0x10000 and points into the host image or to a recorded block.
bool LooksLikePointerChange(uint32_t oldWord, uint32_t newWord);

}  // namespace vesk::rollback
