// The PatchQueue: its capacity on both sides of 512, the expected bytes it takes when a
// change is queued, and its transaction on the fake host's memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/installer/transaction/patch_queue.h"
#include "testsupport/fake_host.h"

namespace TarnMaps::ExtraStages {
namespace {

using vesk::test::ReadHost;
using vesk::test::WriteHost;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kScratch = 0x1E00000;  // a free area of the fake host

uint32_t Target(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

TEST(PatchQueue, HoldsFiveHundredTwelveChangesAndDropsTheNext) {
  PatchQueue queue;
  for (uint32_t i = 0; i < 512; ++i) queue.QueueU8(Target(kScratch + i), 1);
  EXPECT_EQ(queue.Count(), 512u);
  EXPECT_FALSE(queue.Overflow());
  queue.QueueU8(Target(kScratch + 512), 1);
  EXPECT_EQ(queue.Count(), 512u);
  EXPECT_TRUE(queue.Overflow());
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(queue.Overflow());
}

TEST(PatchQueue, AChangeLongerThanARecordCannotBeHeld) {
  PatchQueue queue;
  const Bytes wide(64, 0x90);
  queue.Queue(Target(kScratch), wide);
  EXPECT_FALSE(queue.Overflow());
  const Bytes tooWide(65, 0x90);
  queue.Queue(Target(kScratch), tooWide);
  EXPECT_TRUE(queue.Overflow());
  EXPECT_EQ(queue.Count(), 1u);
}

TEST(PatchQueue, TakesTheTargetsBytesAsExpectedWhenQueued) {
  WriteHost(kScratch, {1, 2, 3, 4});
  PatchQueue queue;
  queue.QueueU32(Target(kScratch), 0xAABBCCDD);
  WriteHost(kScratch, {9, 9, 9, 9});  // a later change does not alter the record
  const QueueRecord& record = queue.Records()[0];
  EXPECT_EQ(record.target, Target(kScratch));
  EXPECT_EQ(record.length, 4u);
  EXPECT_EQ(Bytes(record.expected, record.expected + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(record.replacement, record.replacement + 4), (Bytes{0xDD, 0xCC, 0xBB, 0xAA}));
}

TEST(PatchQueue, AppliesEveryRecordInOrder) {
  WriteHost(kScratch, Bytes(16, 0));
  PatchQueue queue;
  queue.QueueU32(Target(kScratch), 0x04030201);
  queue.QueueU8(Target(kScratch + 8), 0x77);
  EXPECT_TRUE(queue.Apply().applied);
  EXPECT_EQ(ReadHost(kScratch, 9), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0x77}));
}

// Record k expects what record 1 replaces: every write before k is undone byte for byte.
TEST(PatchQueue, AFailureAtRecordKRestoresTheRecordsBeforeIt) {
  const Bytes before = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
  WriteHost(kScratch, before);
  PatchQueue queue;
  queue.QueueU32(Target(kScratch), 0xEEEEEEEE);
  queue.QueueU32(Target(kScratch + 4), 0xDDDDDDDD);
  queue.QueueU8(Target(kScratch + 8), 0xCC);
  queue.QueueU8(Target(kScratch + 2), 0xBB);  // record 4: its target no longer holds 0x12
  queue.QueueU8(Target(kScratch + 11), 0xAA);
  const vesk::TransactionResult result = queue.Apply();
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.failedIndex, 3u);
  EXPECT_EQ(result.written, 3u);
  EXPECT_TRUE(result.rollbackComplete);
  EXPECT_EQ(ReadHost(kScratch, before.size()), before);
}

TEST(PatchQueue, ATargetChangedAfterQueueingWritesNothing) {
  WriteHost(kScratch, Bytes(8, 0));
  PatchQueue queue;
  queue.QueueU32(Target(kScratch), 0x11111111);
  queue.QueueU32(Target(kScratch + 4), 0x22222222);
  WriteHost(kScratch + 4, {5});  // another module got there after the checks
  EXPECT_FALSE(queue.Apply().applied);
  EXPECT_EQ(ReadHost(kScratch, 8), (Bytes{0, 0, 0, 0, 5, 0, 0, 0}));
}

TEST(DirectWrites, RestoresWhatItWroteNewestFirstAndLeavesOthersChanges) {
  WriteHost(kScratch, {1, 2, 3, 4, 5, 6, 7, 8});
  DirectWrites writes;
  const Bytes a = {0xA0, 0xA1, 0xA2, 0xA3};
  const Bytes b = {0xB1, 0xB2};
  const Bytes c = {0xC6};
  ASSERT_TRUE(writes.Write(vesk::HostAt(kScratch), a));
  ASSERT_TRUE(writes.Write(vesk::HostAt(kScratch + 1), b));  // over part of the first
  ASSERT_TRUE(writes.Write(vesk::HostAt(kScratch + 6), c));
  WriteHost(kScratch + 6, {0x66});  // someone changed the third target since
  writes.Restore();
  EXPECT_EQ(ReadHost(kScratch, 8), (Bytes{1, 2, 3, 4, 5, 6, 0x66, 8}));
  EXPECT_EQ(writes.Count(), 0u);
}

TEST(DirectWrites, AnUnreadableTargetIsNotWritten) {
  DirectWrites writes;
  const Bytes bytes = {1, 2, 3, 4};
  EXPECT_FALSE(writes.Write(0x10, bytes));
  EXPECT_EQ(writes.Count(), 0u);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
