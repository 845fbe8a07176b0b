// The pose records of a slot's region: a record that does not fit is dropped while a
// later, smaller one is still stored; the controllers' store only with PoseDynamique.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rollback/stage/stores/pose_store.h"
#include "stage_test.h"

namespace vesk::rollback {
namespace {

class PoseTest : public StageTest {
 protected:
  void TearDown() override {
    PoseControllerCount = 0;
    StageTest::TearDown();
  }
  uint32_t Source(uint32_t bytes, uint8_t seed) {
    const uint32_t address = memory_.Take(bytes);
    for (uint32_t i = 0; i < bytes; ++i) vesk::test::At(address)[i] = static_cast<uint8_t>(seed + i);
    return address;
  }
};

TEST_F(PoseTest, ARecordThatDoesNotFitIsDroppedAndASmallerOneStillFits) {
  uint8_t region[64] = {};
  uint8_t* cursor = region;
  const uint32_t first = Source(40, 1);
  const uint32_t second = Source(24, 2);
  const uint32_t third = Source(8, 3);
  AddPoseRecord(&cursor, region + 64, first, 40);
  EXPECT_EQ(cursor, region + 48);
  AddPoseRecord(&cursor, region + 64, second, 24);  // 32 bytes, 16 left
  EXPECT_EQ(cursor, region + 48);
  AddPoseRecord(&cursor, region + 64, third, 8);  // exactly the 16 left
  EXPECT_EQ(cursor, region + 64);

  uint32_t header[2];
  std::memcpy(header, region, 8);
  EXPECT_EQ(header[0], first);
  EXPECT_EQ(header[1], 40u);
  EXPECT_EQ(region[8], 1);
  EXPECT_EQ(region[8 + 39], 40);
  std::memcpy(header, region + 48, 8);
  EXPECT_EQ(header[0], third);
  EXPECT_EQ(header[1], 8u);
  EXPECT_EQ(region[56], 3);
}

TEST_F(PoseTest, NothingForLowAddressesOrEmptySizes) {
  uint8_t region[64] = {};
  uint8_t* cursor = region;
  AddPoseRecord(&cursor, region + 64, 0xFFFF, 8);
  AddPoseRecord(&cursor, region + 64, Source(8, 0), 0);
  EXPECT_EQ(cursor, region);
}

// One controller with one track of one entry (136 bytes), saved, changed and restored.
TEST_F(PoseTest, ControllerTracksRestoredOnlyWithPoseDynamique) {
  const uint32_t controller = memory_.Take(0x100);
  const uint32_t track = Source(136, 0x20);
  PokeU32(controller + 0x9C, track);
  PokeU32(controller + 0xA8, 1);
  PoseControllers[0] = controller;
  PoseControllerCount = 1;

  SavePoseControllers(12);
  vesk::test::At(track)[5] = 0;
  RestorePoseControllers(12);
  EXPECT_EQ(vesk::test::At(track)[5], 0);

  vesk::test::At(track)[5] = 0x25;
  PoseDynamique = 1;
  SavePoseControllers(12);
  vesk::test::At(track)[5] = 0;
  RestorePoseControllers(13);
  EXPECT_EQ(vesk::test::At(track)[5], 0);
  RestorePoseControllers(12);
  EXPECT_EQ(vesk::test::At(track)[5], 0x25);
}

}  // namespace
}  // namespace vesk::rollback
