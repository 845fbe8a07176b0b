// The host's heaps: a block is recognised by its header (allocated, first in the heap
// or right after its previous block), the heap list keeps 16, and the stage data
// blocks are the mostly-data host-heap blocks the stage object points to.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objects_test.h"
#include "rollback/photo/private_regions.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback {
namespace {

using vesk::test::FakeHostHeap;
using vesk::test::LowMemory;
using vesk::test::PokeU32;

class HostHeapTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    AddHostHeap(heap_.Descriptor());
  }
  FakeHostHeap heap_{0x40000};
};

TEST_F(HostHeapTest, AnAllocatedBlockByItsHeader) {
  const uint32_t first = heap_.Allocate(64);
  const uint32_t second = heap_.Allocate(32);
  const uint32_t third = heap_.Allocate(128);
  EXPECT_EQ(HostHeapBlockSize(first), 64u);
  EXPECT_EQ(HostHeapBlockSize(second), 32u);
  EXPECT_EQ(HostHeapBlockSize(third), 128u);
  EXPECT_EQ(HostHeapBlockSize(second + 4), 0u);
  // The first block's header starts the heap; an address in front of it is outside.
  EXPECT_EQ(first, heap_.Start() + FakeHostHeap::kHeaderSize);
  EXPECT_EQ(HostHeapBlockSize(first - 4), 0u);
  // Freed: the size turns positive.
  PokeU32(FakeHostHeap::Header(third) + 4, 128);
  EXPECT_EQ(HostHeapBlockSize(third), 0u);
  // A previous block whose size does not lead to this header.
  PokeU32(FakeHostHeap::Header(second) + 4, 0u - 36u);
  EXPECT_EQ(HostHeapBlockSize(third), 0u);
  EXPECT_EQ(HostHeapBlockSize(second), 36u);
  // A previous block outside the heap.
  PokeU32(FakeHostHeap::Header(second), heap_.End());
  EXPECT_EQ(HostHeapBlockSize(second), 0u);
  PokeU32(FakeHostHeap::Header(second), heap_.Start() - 16);
  EXPECT_EQ(HostHeapBlockSize(second), 0u);
}

TEST_F(HostHeapTest, OnlyInUseHeapsAndTheirOwnMemory) {
  const uint32_t block = heap_.Allocate(64);
  heap_.SetInUse(false);
  EXPECT_EQ(HostHeapBlockSize(block), 0u);
  EXPECT_TRUE(InHostHeap(block));
  heap_.SetInUse(true);
  EXPECT_EQ(HostHeapBlockSize(block), 64u);
  EXPECT_EQ(HostHeapBlockSize(heap_.End()), 0u);
  HostHeapCount.store(0);
  EXPECT_EQ(HostHeapBlockSize(block), 0u);
}

TEST_F(HostHeapTest, InHostHeap) {
  EXPECT_TRUE(InHostHeap(heap_.Start()));
  EXPECT_TRUE(InHostHeap(heap_.End() - 4));
  EXPECT_FALSE(InHostHeap(heap_.End()));
  EXPECT_FALSE(InHostHeap(heap_.Start() - 4));
  EXPECT_FALSE(InHostHeap(heap_.Start() + 2));
  EXPECT_FALSE(InHostHeap(0x8000));
}

TEST_F(HostHeapTest, TheListKeepsSixteenHeaps) {
  HostHeapCount.store(0);
  std::vector<std::unique_ptr<FakeHostHeap>> others;
  for (int i = 0; i < 15; ++i) {
    others.push_back(std::make_unique<FakeHostHeap>(0x1000));
    AddHostHeap(others.back()->Descriptor());
  }
  FakeHostHeap seventeenth(0x1000);
  AddHostHeap(heap_.Descriptor());
  AddHostHeap(seventeenth.Descriptor());
  EXPECT_EQ(HostHeapCount.load(), 17u);
  const uint32_t block = heap_.Allocate(64);
  EXPECT_EQ(HostHeapBlockSize(block), 64u);
  EXPECT_TRUE(InHostHeap(block));
  EXPECT_FALSE(InHostHeap(seventeenth.Start()));
}

class StageBlocksTest : public HostHeapTest {
 protected:
  // A host-heap block of bytes, of small numbers but for pointerWords words that lead
  // into the host image.
  uint32_t Block(uint32_t bytes, uint32_t pointerWords) {
    const uint32_t block = heap_.Allocate(bytes);
    for (uint32_t i = 0; i < bytes / 4; ++i)
      PokeU32(block + 4 * i, i < pointerWords ? static_cast<uint32_t>(HostBase()) + 0x1000 : i + 1);
    return block;
  }
  // The stage object, a host-heap block of mostly data whose first words are the given
  // values (kSelf: its own address).
  void StageObject(const std::vector<uint32_t>& words) {
    const uint32_t object = heap_.Allocate(1024);
    for (uint32_t i = 0; i < words.size(); ++i) PokeU32(object + 4 * i, words[i] == kSelf ? object : words[i]);
    StageBlock = {0, object, static_cast<uint32_t>(4 * words.size())};
  }
  static constexpr uint32_t kSelf = 1;
  LowMemory objects_{0x1000, PAGE_READWRITE};
};

TEST_F(StageBlocksTest, MostlyDataBlocksOfSixtyFourBytesTo8KiB) {
  const uint32_t data = Block(256, 0);
  const uint32_t eighth = Block(256, 8);  // 8 of 64 words
  const uint32_t ninth = Block(256, 9);
  const uint32_t small = Block(60, 0);
  const uint32_t least = Block(64, 0);
  const uint32_t most = Block(8192, 0);
  const uint32_t over = Block(8196, 0);
  const uint32_t freed = Block(128, 0);
  PokeU32(FakeHostHeap::Header(freed) + 4, 128);
  const uint32_t known = Block(128, 0);
  StageDataBlocks[0] = {known, 128, 0, 0};
  StageDataBlockCount = 1;
  BuildPrivateRegionMap();
  StageObject({kSelf, data, eighth, ninth, small, least, most, over, freed, known, data, 0x12345678});
  FindStageDataBlocks();
  ASSERT_EQ(StageDataBlockCount, 5u);
  const uint32_t expected[] = {known, data, eighth, least, most};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(StageDataBlocks[i].address, expected[i]) << i;
  EXPECT_EQ(StageDataBlocks[1].size, 256u);
  EXPECT_EQ(StageDataBlocks[1].firstWord, 1u);
  EXPECT_EQ(StageDataBlocks[1].hostHeap, 1);
  EXPECT_EQ(StageDataBlocks[2].firstWord, static_cast<uint32_t>(HostBase()) + 0x1000);
  EXPECT_EQ(StageDataBlocks[4].size, 8192u);
  EXPECT_EQ(StageDataBlocks[0].hostHeap, 0);
}

TEST_F(StageBlocksTest, NoMoreThanEightBlocks) {
  std::vector<uint32_t> words;
  for (int i = 0; i < 10; ++i) words.push_back(Block(64, 0));
  words.insert(words.begin(), kSelf);
  BuildPrivateRegionMap();
  StageObject(words);
  FindStageDataBlocks();
  ASSERT_EQ(StageDataBlockCount, kMaxStageDataBlocks);
  EXPECT_EQ(StageDataBlocks[0].address, words[1]);
  EXPECT_EQ(StageDataBlocks[7].address, words[8]);
}

TEST_F(StageBlocksTest, PointerLikeWords) {
  BuildPrivateRegionMap();
  const uint32_t base = static_cast<uint32_t>(HostBase());
  EXPECT_TRUE(PointerLikeWord(base));
  EXPECT_TRUE(PointerLikeWord(base + 0x21F7FFC));
  EXPECT_FALSE(PointerLikeWord(base + 0x21F8000));
  EXPECT_TRUE(PointerLikeWord(objects_.Address()));
  EXPECT_TRUE(PointerLikeWord(heap_.Start()));
  EXPECT_FALSE(PointerLikeWord(heap_.Start() + 2));
  EXPECT_FALSE(PointerLikeWord(0xFFFC));
}

}  // namespace
}  // namespace vesk::rollback
