// The allocation-size table: its probe sequence and limits on a table of the test's own,
// the recording filters and both tables through the plug-in's recording, the
// allocation hook's per-thread stack, and the pointer-change test.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "objects_test.h"
#include "rollback/objects/tracking/allocation_stack.h"
#include "rollback/objects/tracking/allocation_table.h"

namespace vesk::rollback {
namespace {

// One table of 0x80000 entries, empty.
std::vector<AllocationEntry> EmptyTable() { return std::vector<AllocationEntry>(kAllocationEntries); }

TEST(AllocationTable, ProbeStartsFromTheMultiplicativeHash) {
  // (a x 0x9E3779B1 mod 2^32) >> 13, and ((a >> 3) x 0x9E3779B1) masked with 0x7FFFF.
  EXPECT_EQ(AllocationProbeStart(0x1000), 0x3BCD8u);
  EXPECT_EQ(AllocationProbeStart(0x12345678), 0x7B6B4u);
  EXPECT_EQ(CheckpointAllocationProbeStart(0x1000) & kAllocationMask, 0x36200u);
  EXPECT_EQ(CheckpointAllocationProbeStart(0x12345678) & kAllocationMask, 0x2D01Fu);
}

TEST(AllocationTable, InsertUpdateAndLookup) {
  auto table = EmptyTable();
  const uint32_t start = 0x100;
  EXPECT_TRUE(InsertAllocation(table.data(), start, 0x50000, 24));
  EXPECT_TRUE(InsertAllocation(table.data(), start, 0x60000, 40));
  EXPECT_EQ(table[0x100].block, 0x50000u);
  EXPECT_EQ(table[0x101].block, 0x60000u);
  // The same block allocated again keeps only its latest size.
  EXPECT_TRUE(InsertAllocation(table.data(), start, 0x50000, 12));
  EXPECT_EQ(LookupAllocation(table.data(), start, 0x50000), 12u);
  EXPECT_EQ(LookupAllocation(table.data(), start, 0x60000), 40u);
  EXPECT_EQ(table[0x102].block, 0u);
  EXPECT_EQ(LookupAllocation(table.data(), start, 0x70000), 0u);
}

TEST(AllocationTable, TheProbeWrapsAroundTheTable) {
  auto table = EmptyTable();
  EXPECT_TRUE(InsertAllocation(table.data(), kAllocationMask, 0x50000, 8));
  EXPECT_TRUE(InsertAllocation(table.data(), kAllocationMask, 0x60000, 16));
  EXPECT_EQ(table[kAllocationMask].block, 0x50000u);
  EXPECT_EQ(table[0].block, 0x60000u);
  EXPECT_EQ(LookupAllocation(table.data(), kAllocationMask, 0x60000), 16u);
}

TEST(AllocationTable, SixtyFourProbesAndTheFirstEmptyEntryEndTheSearch) {
  auto table = EmptyTable();
  const uint32_t start = 0x2000;
  for (uint32_t i = 0; i < 63; ++i) ASSERT_TRUE(InsertAllocation(table.data(), start, 0x100000 + i * 16, 4));
  // The 64th probe still finds room; the 65th block finds none and is lost.
  EXPECT_TRUE(InsertAllocation(table.data(), start, 0x200000, 32));
  EXPECT_EQ(LookupAllocation(table.data(), start, 0x200000), 32u);
  EXPECT_FALSE(InsertAllocation(table.data(), start, 0x300000, 48));
  EXPECT_EQ(table[start + 64].block, 0u);
  // A block standing beyond the 64 probed entries is not found.
  table[start + 64] = {0x300000, 48};
  EXPECT_EQ(LookupAllocation(table.data(), start, 0x300000), 0u);
  // Nor beyond an empty entry.
  auto sparse = EmptyTable();
  sparse[start] = {0x100000, 4};
  sparse[start + 2] = {0x300000, 48};
  EXPECT_EQ(LookupAllocation(sparse.data(), start, 0x300000), 0u);
}

TEST_F(ObjectsTest, RecordingLeavesOutEmptyHugeAndNullAllocations) {
  struct Case {
    uint32_t block;
    uint32_t size;
    uint32_t recorded;
  };
  const Case cases[] = {
      {0x31000000, 0, 0}, {0x31000010, 0x4000000, 0}, {0x31000020, 0x3FFFFFF, 0x3FFFFFF}, {0x31000030, 1, 1},
      {0, 64, 0},
  };
  for (const Case& c : cases) {
    RecordAllocation(c.block, c.size);
    EXPECT_EQ(AllocationSize(c.block), c.recorded) << std::hex << c.block;
  }
  // The null block left the table as it was.
  EXPECT_EQ(AllocationTable()[AllocationProbeStart(0)].block, 0u);
  EXPECT_EQ(AllocationTable()[AllocationProbeStart(0)].size, 0u);
}

TEST_F(ObjectsTest, ABlockAllocatedTwiceKeepsItsLatestSize) {
  RecordAllocation(0x12345678, 100);
  RecordAllocation(0x12345678, 36);
  EXPECT_EQ(AllocationSize(0x12345678), 36u);
  EXPECT_EQ(AllocationTable()[0x7B6B4].block, 0x12345678u);
  EXPECT_EQ(AllocationTable()[0x7B6B5].block, 0u);
}

TEST_F(ObjectsTest, TheCheckpointTableIsFilledOnlyWhileTrackingIsActive) {
  auto checkpoint = EmptyTable();
  RecordAllocation(0x1000, 20);
  EXPECT_FALSE(CheckpointTrackingActive());
  EXPECT_EQ(CheckpointAllocationSize(0x1000), 0u);
  SetCheckpointAllocationTable(checkpoint.data());
  EXPECT_TRUE(CheckpointTrackingActive());
  EXPECT_EQ(CheckpointAllocationSize(0x1000), 0u);
  RecordAllocation(0x12345678, 72);
  EXPECT_EQ(checkpoint[0x2D01F].block, 0x12345678u);
  EXPECT_EQ(CheckpointAllocationSize(0x12345678), 72u);
  EXPECT_EQ(AllocationSize(0x12345678), 72u);
  RecordAllocation(0x12345678, 0);
  EXPECT_EQ(CheckpointAllocationSize(0x12345678), 72u);
  SetCheckpointAllocationTable(nullptr);
  RecordAllocation(0x12345678, 8);
  EXPECT_EQ(checkpoint[0x2D01F].size, 72u);
}

constexpr uint32_t kPostStub = 0x1200A000;

TEST_F(ObjectsTest, SeventeenNestedAllocationsRecordSixteenAndEachReturnsToItsCaller) {
  SetPostAllocationStub(kPostStub);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(AllocationEnter(i + 1, 0x400100 + i), kPostStub) << i;
  // The 17th keeps its caller's address: it never comes back through the plug-in.
  EXPECT_EQ(AllocationEnter(17, 0x400110), 0x400110u);
  // Another thread has a stack of its own.
  uint32_t otherThread = 0;
  std::thread other([&] {
    otherThread = AllocationEnter(4, 0x400200);
    AllocationLeave(0x32000000);
  });
  other.join();
  EXPECT_EQ(otherThread, kPostStub);
  EXPECT_EQ(AllocationSize(0x32000000), 4u);
  // The 16 allocations come back innermost first, each to its own caller.
  for (uint32_t i = 16; i-- > 0;) EXPECT_EQ(AllocationLeave(0x33000000 + i * 0x40), 0x400100 + i) << i;
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(AllocationSize(0x33000000 + i * 0x40), i + 1) << i;
  // The stack is empty again: the next allocation is pushed.
  EXPECT_EQ(AllocationEnter(8, 0x400300), kPostStub);
  EXPECT_EQ(AllocationLeave(0), 0x400300u);
}

TEST_F(ObjectsTest, TheHookKeepsTheThreadsLastError) {
  SetPostAllocationStub(kPostStub);
  SetLastError(ERROR_FILE_NOT_FOUND);
  AllocationEnter(16, 0x400100);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(ERROR_ACCESS_DENIED);
  AllocationLeave(0x34000000);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(ObjectsTest, PointerChangesNeedAHostOrRecordedAddress) {
  const uint32_t base = static_cast<uint32_t>(HostBase());
  RecordAllocation(0x30000000, 64);
  RecordAllocation(0x5000, 64);
  struct Case {
    uint32_t x;
    uint32_t y;
    bool change;
  };
  const Case cases[] = {
      {0x01000001, 0, false},           // bytes of 0 and 1: flags
      {0, 0x00010000, false},           // also a flag value, though 0x10000
      {0x01010101, 0x00000101, false},  //
      {base + 0x10000, 0, true},        // into the host image
      {0, base + 0x10000, true},        // either side
      {0, base + 0x21F7FFC, true},      // the image's last word
      {0, base + 0x21F8000, false},     // past its end
      {0x30000000, 7, true},            // a recorded block
      {0x30000004, 7, false},           // inside it, not its start
      {0x5000, 7, false},               // recorded, but below 0x10000
      {0x0000FFFF, 0x0000FF00, false},  // plain numbers
      {base + 0x10000, base + 0x20000, true},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikePointerChange(c.x, c.y), c.change) << std::hex << c.x << " " << c.y;
}

}  // namespace
}  // namespace vesk::rollback
