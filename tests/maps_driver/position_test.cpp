// The TITAN position lines: one on every 120th frame counted on the TITAN stage, at most
// 30, with the root's world and local position, the head's world position, the root's
// animation and the fighters' x and z.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/maps_driver/driver_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

constexpr uint32_t kTrackAt = kSlotsAt + 0x100;

void PutFloats(uint32_t offset, std::vector<float> values) {
  std::memcpy(vesk::test::Host(offset), values.data(), 4 * values.size());
}

class PositionTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Settings("TITAN_PosDiag=1\r\n");
    NewLog();
    PutFloats(kNodesAt + kNodeBytes * 58 + 0x9C, {1.5f, 2.5f, 3.5f});
    const uint32_t anim = kAnimAt + kNodeBytes * 58;
    PutFloats(anim + 0x114, {12.5f});
    vesk::test::WriteHostU32(anim + 0x118, 0x10);
    vesk::test::WriteHostU32(anim + 0x9C, Address(kTrackAt));
    vesk::test::WriteHostU32(kTrackAt, 0xAB);
    vesk::test::WriteHostU32(kTrackAt + 4, 7);
    PutFloats(kPlayerBlocks + 0x0C, {1.0f, 0.0f, -2.0f});
    PutFloats(kPlayerBlocks + kPlayerStride + 0x0C, {3.0f, 0.0f, -4.0f});
  }
  void Frames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Frame(Titan());
  }
};

// The flags and the track's first word are eight hexadecimal digits, which the log masks.
constexpr char kLine[] =
    "TITAN pos: root world (58.00, 58.25, -58.00) local (1.50, 2.50, 3.50) head (64.00, 64.25, -64.00) anim yes "
    "frame 12.5 flags ? track ?/7 | P1 (1.0, -2.0) P2 (3.0, -4.0).";

TEST_F(PositionTest, EveryHundredTwentiethTitanFrameWritesALineUpToThirty) {
  Answers().stage = kTitanStage;
  Frames(60);
  // Frames on another stage are not counted.
  Answers().stage = kAzuchi1Stage;
  Frames(100);
  Answers().stage = kTitanStage;
  Frames(59);
  EXPECT_TRUE(NewLog().empty());
  Frames(1);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{kLine}));
  Frames(29 * 120 - 1);
  EXPECT_EQ(NewLog().size(), 28u);
  Frames(1);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{kLine}));
  Frames(5 * 120);
  EXPECT_TRUE(NewLog().empty());
}

TEST_F(PositionTest, WithoutTheHeadNodeOrAnimationTheLineSaysSo) {
  Answers().stage = kTitanStage;
  RemoveNode(64);
  DropAnim(58);
  Frames(120);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{
                          "TITAN pos: root world (58.00, 58.25, -58.00) local (1.50, 2.50, 3.50) head (0.00, 0.00, "
                          "0.00) anim no frame 0.0 flags ? track ?/0 | P1 (1.0, -2.0) P2 (3.0, -4.0)."}));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
