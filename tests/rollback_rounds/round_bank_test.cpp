// The round bank: a held checkpoint copied whole into a round's block and back, and a
// copy that cannot be made leaving the block as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "rollback/photo/photo_layout.h"
#include "rollback/takeover/checkpoints/checkpoint_capture.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/rounds/round_bank.h"

namespace vesk::rollback {
namespace {

// The default slot size of a held checkpoint: HoldCheckpoint splits it into a 16-byte range at
// offset 0 and a 48-byte range at offset 16, so the two ranges fill the slot exactly.
constexpr uint32_t kSlot = 64;
// The pool bytes the held checkpoint uses; its one heap record spans the same count, so the heap's
// fill and its record agree.
constexpr uint32_t kPoolFill = 48;

// A held checkpoint as the manager leaves it, every part marked with seed.
void HoldCheckpoint(uint8_t seed, int32_t frame, uint32_t slotSize = kSlot, uint32_t poolFill = kPoolFill) {
  // Starts from a reset layout and makes sure the checkpoint blocks exist before any of them is
  // written.
  ResetCheckpointLayout();
  ASSERT_TRUE(EnsureCheckpointBlocks());
  PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  // Each field set from seed is one ExpectHeld reads back, so a load that copied only some parts
  // would show another seed there.
  layout.rangeCount = 2;
  layout.ranges[0] = {0x1000u + seed, 16, "a", 0};
  layout.ranges[1] = {0x2000u + seed, slotSize - 16, "b", 16};
  layout.slotSize = slotSize;
  layout.excluded[1] = seed;
  layout.guardCount = 1;
  layout.guards[0].bytes[0] = seed;
  layout.physicsRowCount = 1;
  layout.physicsRows[0] = {1, seed};
  layout.roundByte = seed;
  layout.reader = 0x7000u + seed;
  // The check buffer holds two slots, but only the first slot is filled with seed; ExpectHeld
  // checks the byte at slotSize - 1 and that the size is still twice the slot.
  layout.checkBuffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size_t{slotSize} * 2));
  layout.checkBufferBytes = size_t{slotSize} * 2;
  std::memset(layout.checkBuffer, seed, slotSize);
  // An odd seed marks the scene as rebuilt: seed 5 gives 1 and seed 6 gives 0, so a load over a
  // checkpoint of the other parity shows.
  SceneRebuilt = seed & 1;
  CheckpointZone = seed;
  CheckpointParts.recordCount = 1;
  CheckpointParts.records[0].handle = 0x500u + seed;
  CheckpointParts.tankNodeCount = 2;
  CheckpointParts.streamedCount = 1;
  CheckpointParts.streamedList[0] = 0x600u + seed;
  CheckpointParts.heapLow = 0x10000u * seed;
  CheckpointParts.recordedSteps = 11;
  CheckpointHeap().count = 1;
  CheckpointHeap().records[0] = {0x800u + seed, poolFill, 0, 1, 1, 0};
  CheckpointHeap().seen[7] = seed;
  CheckpointHeap().fill = poolFill;
  std::memset(CheckpointBlocksHeld.pool, seed, poolFill);
  // The last step-hash word and the last state-region byte after the pool tail carry seed, so a
  // copy must reach the far ends of the held blocks.
  CheckpointBlocksHeld.stepHashes[kStepHashWords - 1] = seed;
  CheckpointBlocksHeld.pool[kCheckpointPoolTail + kStateRegionBytes - 1] = seed;
  // The frame is stored before the ready flag, so the checkpoint is marked ready only once
  // everything above is in place.
  CheckpointReadyFrame.store(frame);
  CheckpointReady.store(1);
}

// The held checkpoint is the one HoldCheckpoint(seed, frame) made.
void ExpectHeld(uint8_t seed, int32_t frame) {
  const PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  EXPECT_EQ(CheckpointReady.load(), 1u);
  EXPECT_EQ(CheckpointReadyFrame.load(), frame);
  EXPECT_EQ(layout.ranges[1].address, 0x2000u + seed);
  EXPECT_EQ(layout.excluded[1], seed);
  EXPECT_EQ(layout.guards[0].bytes[0], seed);
  EXPECT_EQ(layout.physicsRows[0].firstGuard, seed);
  EXPECT_EQ(layout.roundByte, seed);
  EXPECT_EQ(layout.reader, 0x7000u + seed);
  ASSERT_NE(CheckpointData(), nullptr);
  // Compared with twice the current slot size, so after a load the buffer size follows the
  // restored slot rather than the one held before.
  EXPECT_EQ(layout.checkBufferBytes, size_t{layout.slotSize} * 2);
  EXPECT_EQ(CheckpointData()[layout.slotSize - 1], seed);
  EXPECT_EQ(SceneRebuilt, seed & 1);
  EXPECT_EQ(CheckpointZone, seed);
  EXPECT_EQ(CheckpointParts.records[0].handle, 0x500u + seed);
  EXPECT_EQ(CheckpointParts.streamedList[0], 0x600u + seed);
  EXPECT_EQ(CheckpointParts.heapLow, 0x10000u * seed);
  EXPECT_EQ(CheckpointHeap().records[0].address, 0x800u + seed);
  EXPECT_EQ(CheckpointHeap().seen[7], seed);
  // The last pool byte in use by the restored fill: with fill 48 that is pool[47].
  EXPECT_EQ(CheckpointBlocksHeld.pool[CheckpointHeap().fill - 1], seed);
  EXPECT_EQ(CheckpointBlocksHeld.stepHashes[kStepHashWords - 1], seed);
  EXPECT_EQ(CheckpointBlocksHeld.pool[kCheckpointPoolTail + kStateRegionBytes - 1], seed);
}

class RoundBankTest : public ::testing::Test {
 protected:
  // Each test begins and ends with an empty bank and reset takeover state, since the bank, layout
  // and checkpoint tables are shared.
  void SetUp() override { Forget(); }
  void TearDown() override {
    // Puts back the allocator a test may have swapped for a failing one, so the next test
    // allocates normally.
    BankMemory = saved_;
    Forget();
  }
  static void Forget() {
    ClearRoundBank("test");
    ResetCheckpointLayout();
    ResetTakeoverState();
    ResetCheckpointTables();
  }
  // Taken when the fixture is built, before any test replaces the heap or pages hook of
  // BankMemory.
  BankAllocator saved_ = BankMemory;
};

TEST_F(RoundBankTest, ARoundSavedAndLoadedBackIsTheCheckpointItWas) {
  HoldCheckpoint(3, 500);
  // Reserves a block for round 0; asking again for the same round returns the same block.
  BankBlock* block = NewBankBlock(0);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(SaveRoundToBank(*block));
  EXPECT_EQ(block->frame, 500);
  EXPECT_EQ(NewBankBlock(0), block);  // reserved once

  HoldCheckpoint(9, 1200);  // another round's checkpoint held since
  // Takeover state set before the load, all of which the load is expected to clear.
  RebuiltMask = 5;
  AdoptCountdown = 40;
  ReturnBarred.store(1);
  ASSERT_TRUE(LoadRoundFromBank(*block));
  ExpectHeld(3, 500);
  EXPECT_EQ(RebuiltMask, 0u);
  EXPECT_EQ(AdoptCountdown, 0u);
  EXPECT_EQ(ReturnBarred.load(), 0u);
}

TEST_F(RoundBankTest, NothingIsSavedWithoutAReadyCheckpointNorLoadedFromAnInvalidBlock) {
  BankBlock* block = NewBankBlock(1);
  ASSERT_NE(block, nullptr);
  // No checkpoint is ready yet, so the save fails and the block stays invalid.
  EXPECT_FALSE(SaveRoundToBank(*block));
  EXPECT_EQ(block->valid, 0);
  EXPECT_FALSE(LoadRoundFromBank(*block));

  HoldCheckpoint(4, 700);
  ASSERT_TRUE(SaveRoundToBank(*block));
  // Clearing the bank invalidates the block and forgets the current bank round, but leaves the
  // held checkpoint as it is.
  ClearRoundBank("redemarrage du replay");
  EXPECT_EQ(block->valid, 0);
  EXPECT_EQ(CurrentBankRound.load(), kNoRound);
  EXPECT_FALSE(LoadRoundFromBank(*block));
  EXPECT_EQ(CheckpointReadyFrame.load(), 700);  // the held one untouched
}

// An allocator that always refuses, swapped into BankMemory to make a save or a block reservation
// fail.
void* NoMemory(size_t) { return nullptr; }

TEST_F(RoundBankTest, AFailedAllocationLeavesTheBlockAsItWas) {
  HoldCheckpoint(5, 2000);
  BankBlock* block = NewBankBlock(2);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(SaveRoundToBank(*block));

  struct Case {
    const char* name;
    uint32_t slot;
    uint32_t fill;
    bool heapFails;
    bool pagesFail;
  } cases[] = {
      {"larger data, heap refused", kSlot * 2, kPoolFill, true, false},
      {"larger pool, pages refused", kSlot, kPoolFill * 4, false, true},
  };
  for (const Case& c : cases) {
    // Each case holds a checkpoint that needs more room than the block has: a 128-byte slot
    // against 64, or a 192-byte pool fill against 48. Either way the block must grow through the
    // failing allocator.
    HoldCheckpoint(6, 2010, c.slot, c.fill);
    // Reset on each pass, so only this case's hook refuses.
    BankMemory = saved_;
    if (c.heapFails) BankMemory.heap = NoMemory;
    if (c.pagesFail) BankMemory.pages = NoMemory;
    EXPECT_FALSE(SaveRoundToBank(*block)) << c.name;
    // After the refused save, the block keeps the frame, validity, capacities and seed-5 data from
    // the first save.
    EXPECT_EQ(block->frame, 2000) << c.name;
    EXPECT_EQ(block->valid, 1) << c.name;
    EXPECT_EQ(block->dataCapacity, kSlot) << c.name;
    EXPECT_EQ(block->poolCapacity, kPoolFill) << c.name;
    EXPECT_EQ(block->data[kSlot - 1], 5) << c.name;
  }
  BankMemory = saved_;
  // Loads the seed-5 checkpoint back over the seed-6 one still held from the last case.
  ASSERT_TRUE(LoadRoundFromBank(*block));
  ExpectHeld(5, 2000);
}

TEST_F(RoundBankTest, AFailedFirstSaveLeavesThatRoundWithoutAnInstantPoint) {
  HoldCheckpoint(7, 500);
  // With pages refused, no block can be reserved for round 15.
  BankMemory.pages = NoMemory;
  EXPECT_EQ(NewBankBlock(15), nullptr);
  BankMemory = saved_;
  BankBlock* block = NewBankBlock(14);
  ASSERT_NE(block, nullptr);
  // Round 14 gets its block, but its first save fails through the refused heap, so the block stays
  // invalid.
  BankMemory.heap = NoMemory;
  EXPECT_FALSE(SaveRoundToBank(*block));

  RoundStarts table = {};
  ASSERT_TRUE(AddRoundStart(table, 500));
  const RoundPointFacts facts = {false, kMaxRoundPoints, kNoRound, true, false, 500};
  // The block's validity, false here, is passed with its frame, so the round starting at 500 has
  // no instant point.
  EXPECT_FALSE(RoundPointAvailableFor(table, 0, facts, {block->valid != 0, block->frame}));
}

}  // namespace
}  // namespace vesk::rollback
