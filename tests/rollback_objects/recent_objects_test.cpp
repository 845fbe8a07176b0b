// The tables of recently updated and streamed objects: the oldest entry makes room (the
// first of equal ones), a known object keeps its entry, a new stage scene empties the
// streamed table, and the checkpoint twins follow only while tracking is active.
#include <gtest/gtest.h>

#include <vector>

#include "objects_test.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback {
namespace {

using vesk::test::LowMemory;
using vesk::test::PokeU32;

std::vector<uint32_t> PhysicsObjectsNow() {
  std::vector<uint32_t> objects;
  for (const PhysicsEntry& entry : PhysicsObjects) objects.push_back(entry.object);
  return objects;
}

TEST_F(ObjectsTest, ANinthActorTakesTheEntryUpdatedLongestAgo) {
  const uint32_t steps[8] = {14, 12, 17, 11, 15, 16, 13, 18};
  for (uint32_t i = 0; i < 8; ++i) {
    FightStepCounter = steps[i];
    RecordUpdatedObject(0x100 + i);
  }
  FightStepCounter = 20;
  RecordUpdatedObject(0x200);
  EXPECT_EQ(PhysicsObjectsNow(), (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x200, 0x104, 0x105, 0x106, 0x107}));
  EXPECT_EQ(PhysicsObjects[3].step, 20u);
  // A known actor keeps its entry and takes the new step.
  FightStepCounter = 21;
  RecordUpdatedObject(0x105);
  EXPECT_EQ(PhysicsObjects[5].object, 0x105u);
  EXPECT_EQ(PhysicsObjects[5].step, 21u);
  EXPECT_EQ(PhysicsObjectsNow()[1], 0x101u);
}

TEST_F(ObjectsTest, OnEqualStepsTheFirstEntryGoesFirst) {
  FightStepCounter = 5;
  for (uint32_t i = 0; i < 8; ++i) RecordUpdatedObject(0x100 + i);
  FightStepCounter = 6;
  RecordUpdatedObject(0x200);
  RecordUpdatedObject(0x201);
  EXPECT_EQ(PhysicsObjectsNow(), (std::vector<uint32_t>{0x200, 0x201, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}));
}

TEST_F(ObjectsTest, TheCheckpointPhysicsTableCountsCheckpointSteps) {
  std::vector<AllocationEntry> table(kAllocationEntries);
  FightStepCounter = 40;
  CheckpointStep = 3;
  RecordUpdatedObject(0x100);
  EXPECT_EQ(CheckpointPhysicsObjects[0].object, 0u);
  SetCheckpointAllocationTable(table.data());
  RecordUpdatedObject(0x101);
  EXPECT_EQ(CheckpointPhysicsObjects[0].object, 0x101u);
  EXPECT_EQ(CheckpointPhysicsObjects[0].step, 3u);
  EXPECT_EQ(PhysicsObjects[1].object, 0x101u);
  EXPECT_EQ(PhysicsObjects[1].step, 40u);
}

class StreamedObjectsTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    scene_ = memory_.Take(16);
    PokeU32(scene_, 0x11);
    PokeU32(scene_ + 4, 0x22);
    PokeU32(scene_ + 12, 0x33);
    vesk::test::WriteHostU32(kGameStageScenePtr, scene_);
  }
  // A streamed object: its first word the streamed object, its second the stream table.
  uint32_t Object(uint32_t word0, uint32_t word1) {
    const uint32_t object = memory_.Take(16);
    PokeU32(object, word0);
    PokeU32(object + 4, word1);
    return object;
  }

  LowMemory memory_{0x10000, PAGE_READWRITE};
  uint32_t scene_ = 0;
};

TEST_F(StreamedObjectsTest, AnObjectIsKeptWithItsTwoWordsAndStep) {
  const uint32_t a = Object(0xA0, 0xA1);
  FightStepCounter = 9;
  RecordStreamedObject(a);
  EXPECT_EQ(StreamedObjects[0].object, a);
  EXPECT_EQ(StreamedObjects[0].step, 9u);
  EXPECT_EQ(StreamedObjects[0].word0, 0xA0u);
  EXPECT_EQ(StreamedObjects[0].word1, 0xA1u);
  EXPECT_EQ(StreamedSceneKey.words[0], 0x11u);
  EXPECT_EQ(StreamedSceneKey.words[1], 0x22u);
  EXPECT_EQ(StreamedSceneKey.words[2], 0x33u);
  // Streamed again: same entry, new step and words.
  PokeU32(a, 0xB0);
  FightStepCounter = 10;
  RecordStreamedObject(a);
  EXPECT_EQ(StreamedObjects[0].step, 10u);
  EXPECT_EQ(StreamedObjects[0].word0, 0xB0u);
  EXPECT_EQ(StreamedObjects[1].object, 0u);
}

TEST_F(StreamedObjectsTest, ASixtyFifthObjectTakesTheOldestEntry) {
  for (uint32_t i = 0; i < kStreamedEntries; ++i) {
    FightStepCounter = i == 40 ? 1 : 100 + i;
    RecordStreamedObject(Object(i, i));
  }
  const uint32_t last = Object(7, 7);
  FightStepCounter = 300;
  RecordStreamedObject(last);
  EXPECT_EQ(StreamedObjects[40].object, last);
  EXPECT_EQ(StreamedObjects[40].step, 300u);
  EXPECT_NE(StreamedObjects[0].object, last);
}

TEST_F(StreamedObjectsTest, ANewSceneKeyEmptiesTheTableFirst) {
  const uint32_t a = Object(1, 2);
  const uint32_t b = Object(3, 4);
  FightStepCounter = 1;
  RecordStreamedObject(a);
  FightStepCounter = 2;
  RecordStreamedObject(b);
  ASSERT_EQ(StreamedObjects[1].object, b);
  // The same scene keeps the entries; a zero scene pointer leaves the key alone.
  vesk::test::WriteHostU32(kGameStageScenePtr, 0);
  RecordStreamedObject(a);
  EXPECT_EQ(StreamedObjects[1].object, b);
  vesk::test::WriteHostU32(kGameStageScenePtr, scene_);
  // Word +12 of the scene changes: only the new object is left.
  PokeU32(scene_ + 12, 0x34);
  const uint32_t c = Object(5, 6);
  FightStepCounter = 5;
  RecordStreamedObject(c);
  EXPECT_EQ(StreamedObjects[0].object, c);
  for (uint32_t i = 1; i < kStreamedEntries; ++i) EXPECT_EQ(StreamedObjects[i].object, 0u) << i;
  EXPECT_EQ(StreamedSceneKey.words[2], 0x34u);
  // Word +8 is not part of the key.
  PokeU32(scene_ + 8, 0x99);
  RecordStreamedObject(a);
  EXPECT_EQ(StreamedObjects[0].object, c);
  EXPECT_EQ(StreamedObjects[1].object, a);
}

TEST_F(StreamedObjectsTest, TheCheckpointTwinKeepsObjectAndCheckpointStepOnly) {
  std::vector<AllocationEntry> table(kAllocationEntries);
  const uint32_t a = Object(1, 2);
  RecordStreamedObject(a);
  EXPECT_EQ(CheckpointStreamedObjects[0].object, 0u);
  SetCheckpointAllocationTable(table.data());
  CheckpointStep = 7;
  const uint32_t b = Object(3, 4);
  RecordStreamedObject(b);
  EXPECT_EQ(CheckpointStreamedObjects[0].object, b);
  EXPECT_EQ(CheckpointStreamedObjects[0].step, 7u);
  // A new scene does not empty the checkpoint twin.
  PokeU32(scene_, 0x12);
  RecordStreamedObject(a);
  EXPECT_EQ(CheckpointStreamedObjects[0].object, b);
  EXPECT_EQ(CheckpointStreamedObjects[1].object, a);
}

}  // namespace
}  // namespace vesk::rollback
