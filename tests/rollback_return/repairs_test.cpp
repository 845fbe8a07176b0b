// The return's repairs and value tests: the index rule and the pointer rule of the
// heap-word restore, the scene flag words, the Flash class test over a synthetic type
// record, and the adoption of recreated stage objects (the first 32 records only).
#include "rollback/takeover/checkpoints/checkpoint_capture.h"
#include "rollback/takeover/checkpoints/return_checks.h"
#include "rollback/takeover/checkpoints/return_repairs.h"
#include "tests/rollback_return/return_fixture.h"

namespace vesk::rollback::test {
namespace {

using vesk::test::FakeHostHeap;
using RepairsTest = ReturnTest;

// Words of a steady heap object that moved after the ten hashed steps: an index into a
// table of 8 that stays in the table is left, one that held 9 is written back, a plain
// word is written back and a pointer is left.
TEST_F(RepairsTest, SteadyHeapWordsComeBackButIndexesInTheirTableAndPointersStay) {
  const uint32_t object = AddObject(0, kTestTable);
  PokeU32(object + kStateLength, 0x10);  // these words are not part of its stream
  const uint32_t pointer = Host32(0x1000);
  const struct {
    uint32_t offset;
    uint32_t atPoint;
    uint32_t now;
    uint32_t after;
  } words[] = {
      {0x140, 5, 6, 6},          // index 5 into 8 entries, now 6: left
      {0x150, 9, 6, 9},          // 9 is outside the table: written back
      {0x160, 0xFFFFFFFF, 7, 7},  // -1 counts as inside
      {0x170, 7, 70, 7},          // a plain word
      {0x180, pointer, 3, 3},     // a pointer value on one side
  };
  for (const auto& w : words) {
    PokeU32(object + w.offset - 8, pointer);
    PokeU32(object + w.offset - 4, 8);
    PokeU32(object + w.offset, w.atPoint);
  }
  PokeU32(object + 0x170 - 4, 65);  // no table of 65 entries
  SetAt(20);
  for (const auto& w : words) PokeU32(object + w.offset, w.now);
  ASSERT_TRUE(Return(40));
  for (const auto& w : words) EXPECT_EQ(PeekWord(object + w.offset), w.after) << std::hex << w.offset;
}

// Flag words (four 0/1 bytes) come back; a value with another bit does not.
TEST_F(RepairsTest, ResetSceneFlagsLeavesAWordWithOtherBits) {
  const uint32_t object = AddStreamed(0, 0, kTestTable, 0x40);
  InsertAllocation(allocations_.data(), CheckpointAllocationProbeStart(object), object, 0x48);
  PokeU32(object + 0x20, 1);
  PokeU32(object + 0x24, 1);
  CaptureStageObjects();
  ASSERT_EQ(CheckpointParts.copyCount, 1u);
  PokeU32(object + 0x20, 0x00010000);
  PokeU32(object + 0x24, 2);
  ResetSceneFlags();
  EXPECT_EQ(PeekWord(object + 0x20), 1u);
  EXPECT_EQ(PeekWord(object + 0x24), 2u);
}

TEST_F(RepairsTest, AFlashClassIsToldByItsDecoratedTypeName) {
  constexpr uint32_t kTable = 0xCA0800;
  constexpr uint32_t kLocator = 0xCA0900;
  constexpr uint32_t kDescriptor = 0xCA0A00;
  WriteHostU32(kTable - 4, Host32(kLocator));
  WriteHostU32(kLocator + 12, Host32(kDescriptor));
  const char flash[] = ".?AVTFlashSprite@TFlash@@";
  std::memcpy(vesk::test::Host(kDescriptor + 8), flash, sizeof flash);
  EXPECT_TRUE(IsFlashObjectClass(Host32(kTable)));
  EXPECT_TRUE(IsFlashObjectClass(Host32(kTable) + 2));  // not a table at all

  const char other[] = ".?AVStageBench@Stage@@";
  std::memcpy(vesk::test::Host(kDescriptor + 8), other, sizeof other);
  EXPECT_FALSE(IsFlashObjectClass(Host32(kTable)));
  std::memcpy(vesk::test::Host(kDescriptor + 8), flash, sizeof flash);
  // A locator outside the host's data, a descriptor outside the image's data, an
  // unreadable table.
  WriteHostU32(kTable - 4, Host32(0x2000));
  EXPECT_FALSE(IsFlashObjectClass(Host32(kTable)));
  WriteHostU32(kTable - 4, Host32(kLocator));
  WriteHostU32(kLocator + 12, Host32(0x2000));
  EXPECT_FALSE(IsFlashObjectClass(Host32(kTable)));
  EXPECT_FALSE(IsFlashObjectClass(0x10));
  WriteHostU32(kTable - 4, 0);
  WriteHostU32(kLocator + 12, 0);
}

// After a rebuild every record whose object the host replaced takes the recent streamed
// object of its class in a live heap block, with its state; the mask covers 32 records,
// so a 33rd is never adopted.
TEST_F(RepairsTest, ReplacedRecordsAdoptTheirRecreatedObjectsButNotAThirtyThird) {
  constexpr uint32_t kRecords = 33;
  FakeHostHeap heap(0x10000);
  CheckpointParts.heapLow = heap.Start();
  CheckpointParts.heapHigh = heap.End();
  uint32_t fresh[kRecords];
  for (uint32_t i = 0; i < kRecords; ++i) {
    const uint32_t table = 0xCA1000 + i * 0x10;
    PlantStageTable(table);
    StageObjectRecord& record = CheckpointParts.records[i];
    record.handle = memory_.Take(8);
    record.object = memory_.Take(0x20);
    record.table = Host32(table);
    record.size = 4;
    std::memset(record.data, static_cast<int>(0xA0 + i), 4);
    record.heapHeader = 0;
    PokeU32(record.handle, 0);  // the host dropped the old object
    PokeU32(record.handle + 4, record.table);
    fresh[i] = heap.Allocate(0x20);
    PokeU32(fresh[i] + kStateLength, 4);
    const uint32_t handle = memory_.Take(8);
    PokeU32(handle, fresh[i]);
    PokeU32(handle + 4, record.table);
    CheckpointStreamedObjects[i] = {handle, CheckpointStep};
  }
  CheckpointParts.recordCount = kRecords;
  RebuiltMask = RebuiltRecords();
  EXPECT_EQ(RebuiltMask, 0xFFFFFFFFu);
  AdoptRecreatedComponents();
  EXPECT_EQ(RebuiltMask, 0u);
  for (uint32_t i = 0; i < kRecords - 1; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    EXPECT_EQ(record.object, fresh[i]) << i;
    EXPECT_EQ(record.handle, CheckpointStreamedObjects[i].object) << i;
    EXPECT_EQ(record.heapHeader, static_cast<int32_t>(PeekWord(fresh[i] - 12))) << i;
    EXPECT_LT(record.heapHeader, 0) << i;
    EXPECT_EQ(vesk::test::At(fresh[i] + kState)[0], 0xA0 + i) << i;
  }
  EXPECT_NE(CheckpointParts.records[32].object, fresh[32]);
  EXPECT_EQ(vesk::test::At(fresh[32] + kState)[0], 0);
}

// The manager keeps looking for 60 steps after a rebuild, and stops once all are found.
TEST_F(RepairsTest, TheManagerAdoptsWhileTheCountdownRuns) {
  FakeHostHeap heap(0x1000);
  CheckpointParts.heapLow = heap.Start();
  CheckpointParts.heapHigh = heap.End();
  StageObjectRecord& record = CheckpointParts.records[0];
  record = {memory_.Take(8), memory_.Take(0x20), Host32(kTestTable), 4, {0x5A, 0x5A, 0x5A, 0x5A}, 0};
  PokeU32(record.handle + 4, record.table);
  CheckpointParts.recordCount = 1;
  RebuiltMask = 1;
  AdoptCountdown = 60;
  for (uint32_t f = 10; f < 13; ++f) Step(f);
  EXPECT_EQ(AdoptCountdown, 57u);
  const uint32_t fresh = heap.Allocate(0x20);
  PokeU32(fresh + kStateLength, 4);
  const uint32_t handle = memory_.Take(8);
  PokeU32(handle, fresh);
  PokeU32(handle + 4, record.table);
  CheckpointStreamedObjects[5] = {handle, CheckpointStep};
  Step(13);
  EXPECT_EQ(RebuiltMask, 0u);
  EXPECT_EQ(AdoptCountdown, 0u);
  EXPECT_EQ(record.object, fresh);
  EXPECT_EQ(vesk::test::At(fresh + kState)[0], 0x5A);
}

// The node words whose low 24 bits are as at the point get their top byte back.
TEST_F(RepairsTest, TankNodeFlagsComeBackOnlyInTheirTopByte) {
  const uint32_t nodes = memory_.Take(0x40);
  CheckpointParts.tankNodes[0] = {nodes, 0x01ABCDEF, 0};
  CheckpointParts.tankNodes[1] = {nodes + 0x20, 0x01ABCDEF, 4};
  CheckpointParts.tankNodeCount = 2;
  PokeU32(nodes + 12, 0x00ABCDEF);
  PokeU32(nodes + 0x20 + 12, 0x00ABCDEE);
  RestoreTankNodeFlags();
  EXPECT_EQ(PeekWord(nodes + 12), 0x01ABCDEFu);
  EXPECT_EQ(PeekWord(nodes + 0x20 + 12), 0x00ABCDEEu);
}

}  // namespace
}  // namespace vesk::rollback::test
