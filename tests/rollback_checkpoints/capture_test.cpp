// The capture beside the layout: which stage objects are serialized and copied, the
// step hashes and when they stop, the heap header words, the tank's nodes, and a
// checkpoint without its pools.
#include <vector>

#include "checkpoint_fixture.h"
#include "rollback/objects/heap/heap_scan.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/takeover/checkpoints/checkpoint_capture.h"

namespace vesk::rollback::test {
namespace {

using vesk::test::FakeHostHeap;

using CaptureTest = CheckpointTest;

// The range hash as its rule reads: from 0x9E3779B9, per whole word: xor, rotate left
// by 5, multiply by 0x01000193.
uint32_t OracleHash(uint32_t address, uint32_t size) {
  uint32_t h = 0x9E3779B9u;
  for (uint32_t at = 0; at + 4 <= size; at += 4) {
    h ^= PeekWord(address + at);
    h = (h << 5) | (h >> 27);
    h *= 0x01000193u;
  }
  return h;
}

TEST_F(CaptureTest, FiveHundredTwelveBytesAreRecordedFiveHundredThirteenAreNot) {
  const uint32_t exact = AddStreamed(0, 512);
  AddStreamed(1, 513);
  const uint32_t empty = AddStreamed(2, 0);
  // Neither an object whose class word is not host data nor a table outside it.
  PokeU32(AddStreamed(3, 8), 0x1234);
  const uint32_t outside = AddStreamed(4, 8);
  PokeU32(CheckpointStreamedObjects[4].object + 4, outside);
  CaptureStageObjects();
  ASSERT_EQ(CheckpointParts.recordCount, 2u);
  const StageObjectRecord& record = CheckpointParts.records[0];
  EXPECT_EQ(record.handle, CheckpointStreamedObjects[0].object);
  EXPECT_EQ(record.object, exact);
  EXPECT_EQ(record.table, Host32(kTestTable));
  EXPECT_EQ(record.size, 512u);
  EXPECT_EQ(std::memcmp(record.data, vesk::test::At(exact + kState), 512), 0);
  EXPECT_EQ(CheckpointParts.records[1].object, empty);
  EXPECT_EQ(CheckpointParts.records[1].size, 0u);
  EXPECT_EQ(CheckpointParts.copyCount, 2u);
}

TEST_F(CaptureTest, ANinthRawCopyIsNotMadeButItsRecordIsKept) {
  uint32_t objects[9];
  for (uint32_t i = 0; i < 9; ++i) objects[i] = AddStreamed(i, 16);
  CaptureStageObjects();
  ASSERT_EQ(CheckpointParts.recordCount, 9u);
  EXPECT_EQ(CheckpointParts.records[8].object, objects[8]);
  ASSERT_EQ(CheckpointParts.copyCount, 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    const RawObjectCopy& copy = CheckpointParts.copies[i];
    EXPECT_EQ(copy.object, objects[i]);
    EXPECT_EQ(copy.size, 5120u);
    EXPECT_EQ(std::memcmp(copy.data, vesk::test::At(objects[i]), copy.size), 0);
  }
}

// A copy ends at the object's allocation size when that is known (rounded down to
// words), else at the end of its memory region.
TEST_F(CaptureTest, ARawCopyEndsAtTheAllocationOrTheRegion) {
  LowMemory page(0x1000, PAGE_READWRITE);
  page.Take(0xFC0);
  const uint32_t last = page.Take(0x40);
  const uint32_t sized = AddStreamed(1, 8);
  const uint32_t handle = memory_.Take(8);
  PokeU32(handle, last);
  PokeU32(handle + 4, Host32(kTestTable));
  PokeU32(last, Host32(kTestObjectClass));
  PokeU32(last + kStateLength, 4);
  CheckpointStreamedObjects[0] = {handle, 0};
  std::vector<AllocationEntry> table(kAllocationEntries);
  ASSERT_TRUE(InsertAllocation(table.data(), CheckpointAllocationProbeStart(sized), sized, 102));
  SetCheckpointAllocationTable(table.data());
  CaptureStageObjects();
  SetCheckpointAllocationTable(nullptr);
  ASSERT_EQ(CheckpointParts.copyCount, 2u);
  EXPECT_EQ(CheckpointParts.copies[0].object, last);
  EXPECT_EQ(CheckpointParts.copies[0].size, 0x40u);
  EXPECT_EQ(CheckpointParts.copies[1].object, sized);
  EXPECT_EQ(CheckpointParts.copies[1].size, 100u);
}

// Steps 0 to 10 after the point are hashed, each from the heap objects and pages as they
// are at that step; nothing after.
TEST_F(CaptureTest, StepsZeroToTenAreHashedAndNoMore) {
  const uint32_t root = memory_.Take(0x100);
  WriteHostU32(kStageScene, root);
  const uint32_t page0 = FightHost::HostAddress(kStateRegion);
  const uint32_t page15 = page0 + 15 * 4096;
  uint32_t objectHash[11] = {};
  uint32_t firstPage[11] = {};
  uint32_t lastPage[11] = {};
  CheckpointRequested.store(1);
  for (uint32_t k = 0; k <= 12; ++k) {
    PokeU32(root + 8, 0x100 + k);
    PokeU32(page0 + 4, 0x200 + k);
    PokeU32(page15 + 4092, 0x300 + k);
    if (k < 11) {
      firstPage[k] = OracleHash(page0, 4096);
      lastPage[k] = OracleHash(page15, 4096);
    }
    Step(50 + k);
    if (k == 0) {
      ASSERT_GE(CheckpointHeap().count, 1u);
      ASSERT_EQ(CheckpointHeap().records[0].address, root);
    }
    if (k < 11) objectHash[k] = OracleHash(root, CheckpointHeap().records[0].size);
    EXPECT_EQ(CheckpointParts.recordedSteps, std::min(k + 1, 11u)) << k;
  }
  for (uint32_t k = 0; k < 11; ++k) {
    EXPECT_EQ(StepObjectHash(k, 0), objectHash[k]) << k;
    EXPECT_EQ(StepPageHash(k, 0), firstPage[k]) << k;
    EXPECT_EQ(StepPageHash(k, 15), lastPage[k]) << k;
  }
  EXPECT_NE(StepPageHash(1, 0), StepPageHash(2, 0));
}

TEST_F(CaptureTest, AFrameJumpByTwoStopsTheHashes) {
  CheckpointRequested.store(1);
  Step(50);
  Step(51);
  ASSERT_EQ(CheckpointParts.recordedSteps, 2u);
  Step(53);
  Step(54);
  EXPECT_EQ(CheckpointParts.recordedSteps, 2u);
}

// A heap object of known size keeps the word at its address - 12 only while that word
// is negative and its size lies from the object's size to 64 bytes more; a stage
// object keeps any negative word there; both only inside the host heap's range.
TEST_F(CaptureTest, HeapHeaderWordsFollowTheirRule) {
  FakeHostHeap heap(0x10000);
  const struct {
    int32_t header;
    bool known;
    int32_t kept;
  } cases[] = {
      {-64, true, -64}, {-128, true, -128}, {-132, true, 0}, {-60, true, 0}, {64, true, 0}, {-64, false, 0},
  };
  constexpr uint32_t kCases = sizeof cases / sizeof cases[0];
  const uint32_t root = heap.Allocate(0x40);
  std::vector<AllocationEntry> table(kAllocationEntries);
  uint32_t blocks[kCases];
  for (uint32_t i = 0; i < kCases; ++i) {
    blocks[i] = heap.Allocate(0x80);
    PokeU32(root + 4 * i, blocks[i]);
    PokeU32(blocks[i] - 12, static_cast<uint32_t>(cases[i].header));
    if (cases[i].known) InsertAllocation(table.data(), CheckpointAllocationProbeStart(blocks[i]), blocks[i], 64);
  }
  const uint32_t stage = heap.Allocate(0x40);
  PokeU32(stage, Host32(kTestObjectClass));
  PokeU32(stage + kStateLength, 4);
  const uint32_t handle = memory_.Take(8);
  PokeU32(handle, stage);
  PokeU32(handle + 4, Host32(kTestTable));
  CheckpointStreamedObjects[0] = {handle, 0};
  WriteHostU32(kStageScene, root);
  WriteHostU32(kHostPool, Host32(kPoolClass));
  WriteHostU32(kHostPool + 0x0C, 16);
  WriteHostU32(kHostPool + 0x10, heap.Start());
  WriteHostU32(kHostPool + 0x18, heap.End());
  SetCheckpointAllocationTable(table.data());
  CheckpointRequested.store(1);
  Step(10);
  SetCheckpointAllocationTable(nullptr);
  ASSERT_EQ(CheckpointReady.load(), 1u);
  const CheckpointHeapObjects& records = CheckpointHeap();
  for (uint32_t i = 0; i < kCases; ++i) {
    bool found = false;
    for (uint32_t r = 0; r < records.count; ++r) {
      if (records.records[r].address != blocks[i]) continue;
      found = true;
      EXPECT_EQ(records.records[r].heapHeader, cases[i].kept) << i;
    }
    EXPECT_TRUE(found) << i;
  }
  ASSERT_EQ(CheckpointParts.recordCount, 1u);
  EXPECT_EQ(CheckpointParts.records[0].heapHeader, -0x40);
  EXPECT_EQ(CheckpointParts.heapLow, heap.Start());

  // Out of the range, or with another pool class, nothing is kept.
  for (const auto& [word, value] : {std::pair{0x10u, stage - 15}, std::pair{0u, Host32(kPoolClass + 4)}}) {
    WriteHostU32(kHostPool + 0x10, heap.Start());
    WriteHostU32(kHostPool, Host32(kPoolClass));
    WriteHostU32(kHostPool + word, value);
    CheckpointRequested.store(1);
    Step(11 + word);
    EXPECT_EQ(CheckpointParts.records[0].heapHeader, 0) << word;
  }
}

// The tank's node array holds owners; an owner that points to itself at +16 and to a
// node at +28 that points back gives that node, once.
TEST_F(CaptureTest, TankNodesAreTheNodesLinkedBackToTheirOwners) {
  PlantTable(kTankClass);
  AddStreamed(0, 8);
  const uint32_t tank = AddStreamed(1, 8, kTankClass);
  const uint32_t nodes = memory_.Take(0x400);
  PokeU32(tank + 0x2C, nodes);
  auto owner = [this](uint32_t flags, bool linkedBack) {
    const uint32_t o = memory_.Take(32);
    const uint32_t n = memory_.Take(16);
    PokeU32(o + 16, o);
    PokeU32(o + 28, n);
    PokeU32(n, linkedBack ? o : o + 4);
    PokeU32(n + 12, flags);
    return std::pair{o, n};
  };
  const auto [o1, n1] = owner(0xAB000001, true);
  const auto [o2, n2] = owner(0xAB000002, false);
  const auto [o3, n3] = owner(0xAB000003, true);
  const auto [o4, n4] = owner(0xAB000004, true);
  PokeU32(nodes + 0, o1);
  PokeU32(nodes + 4, 0xFFFF);
  PokeU32(nodes + 8, o2);
  PokeU32(nodes + 12, o1);
  PokeU32(nodes + 16, o3);
  PokeU32(nodes + 0x3FC, o4);
  CaptureStageObjects();
  EXPECT_EQ(TankObject(), tank);
  CaptureTankNodes();
  ASSERT_EQ(CheckpointParts.tankNodeCount, 3u);
  const TankNodeFlag expected[] = {{n1, 0xAB000001, 0}, {n3, 0xAB000003, 16}, {n4, 0xAB000004, 0x3FC}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(CheckpointParts.tankNodes[i].node, expected[i].node) << i;
    EXPECT_EQ(CheckpointParts.tankNodes[i].word, expected[i].word) << i;
    EXPECT_EQ(CheckpointParts.tankNodes[i].offset, expected[i].offset) << i;
  }
  (void)n2;
}

// Without the pool the checkpoint holds its layout and stage objects, no heap record
// and no step hash.
TEST_F(CaptureTest, WithoutThePoolACheckpointHasNoHeapRecords) {
  const CheckpointBlocks held = CheckpointBlocksHeld;
  auto* const reserve = CheckpointBlockReserve;
  CheckpointBlocksHeld = {};
  CheckpointBlockReserve = [](size_t) -> void* { return nullptr; };
  WriteHostU32(kStageScene, memory_.Take(0x100));
  AddStreamed(0, 8);
  CheckpointRequested.store(1);
  Step(10);
  Step(11);
  EXPECT_EQ(CheckpointReady.load(), 1u);
  EXPECT_EQ(CheckpointHeap().count, 0u);
  EXPECT_EQ(CheckpointParts.recordedSteps, 0u);
  EXPECT_EQ(CheckpointParts.recordCount, 1u);
  CheckpointBlocksHeld = held;
  CheckpointBlockReserve = reserve;
}

}  // namespace
}  // namespace vesk::rollback::test
