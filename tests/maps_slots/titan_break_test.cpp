// The TITAN hit slot against the recording native slot 18: the two planks it keeps from
// the native, the hand-over to the hit reaction (seen by its line), and the events it queues for the live
// TITAN component with either map, the zone and view-mode gates and the side byte.
#include <cstring>
#include <string>

#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

class TitanBreakTest : public SlotsTest {
 protected:
  void SetUp() override {
    SlotsTest::SetUp();
    MakeTitan(true);
    NewLog();
  }
  uint32_t Hit(uint32_t nodeId, uint32_t side) { return TitanBreakSlot(Interface(), 0xA1, nodeId, side, 0xD, 0xE, 0xF); }
  static HostCall Native(uint32_t nodeId, uint32_t side, uint32_t self = Interface()) {
    return {slot_fn::NativeHit, self, {0xA1, nodeId, side, 0xD, 0xE, 0xF}};
  }
  static std::vector<uint8_t> Flags() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&TitanSync());
    return std::vector<uint8_t>(bytes + 0x0D, bytes + 0x23);
  }
  // The hit reaction's lines written since the last look.
  std::vector<std::string> HitLines() {
    std::vector<std::string> hits;
    for (const std::string& line : NewLog()) {
      if (line.rfind("TITAN hit:", 0) == 0) hits.push_back(line);
    }
    return hits;
  }
  // Only the native's call (zone and map queries left out).
  std::vector<HostCall> NativeCalls() {
    std::vector<HostCall> natives;
    for (const HostCall& call : Calls()) {
      if (call.function == slot_fn::NativeHit) natives.push_back(call);
    }
    return natives;
  }
};

TEST_F(TitanBreakTest, ThePlanksNeverReachTheNativeOnSidesZeroAndOne) {
  for (uint32_t id : {0x0BD4002Au, 0x0BD4002Cu}) {
    for (uint32_t side : {0u, 1u}) {
      SCOPED_TRACE(side);
      EXPECT_EQ(Hit(id, side), 0u);
      EXPECT_TRUE(Calls().empty());
      EXPECT_EQ(Flags(), std::vector<uint8_t>(0x16, 0));
    }
  }
  // Side 2 goes through the native and queues the plank.
  EXPECT_EQ(Hit(0x0BD4002A, 2), 0x55u);
  EXPECT_EQ(NativeCalls(), (std::vector<HostCall>{Native(0x0BD4002A, 2)}));
  EXPECT_EQ(TitanSync().broken[4], 1);
  EXPECT_EQ(TitanSync().side, 1);
}

TEST_F(TitanBreakTest, WithoutAHostTheNativeGetsTheSameSixArguments) {
  WriteHostU32(kInterfaceAt + 0x9C, 0);
  EXPECT_EQ(Hit(0x0BD4002A, 0), 0x55u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{Native(0x0BD4002A, 0)}));
  EXPECT_EQ(TitanBreakSlot(0, 1, 2, 3, 4, 5, 6), 0x55u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{{slot_fn::NativeHit, 0, {1, 2, 3, 4, 5, 6}}}));
  EXPECT_TRUE(HitLines().empty());
}

TEST_F(TitanBreakTest, AnUntaggedHostGetsTheNativesAnswerOnly) {
  Untag();
  EXPECT_EQ(Hit(0x0BD4002A, 0), 0x55u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{Native(0x0BD4002A, 0)}));
  EXPECT_TRUE(HitLines().empty());
  EXPECT_EQ(Flags(), std::vector<uint8_t>(0x16, 0));
}

TEST_F(TitanBreakTest, WithoutTheLiveComponentTheHitReactionTakesIt) {
  WriteHostU32(kSyncSlotAt, 0);
  EXPECT_EQ(Hit(0x0BD40004, 1), 0x55u);
  const std::vector<std::string> lines = HitLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("TITAN hit: a1=161 id=? (node 4) index=1 -> ", 0), 0u) << lines[0];
  EXPECT_EQ(Flags(), std::vector<uint8_t>(0x16, 0));
}

TEST_F(TitanBreakTest, ViewModeThreeOrABusyZoneQueuesNothing) {
  TitanSync().side = 1;
  WriteHostU32(kViewModeAt, 3);
  EXPECT_EQ(Hit(0x0BD40010, 0), 0x55u);
  EXPECT_EQ(TitanSync().broken[0], 0);
  EXPECT_EQ(TitanSync().side, 1);
  WriteHostU32(kViewModeAt, 2);
  for (uint32_t side : {0u, 1u}) {
    answers.zone[side] = 1;
    EXPECT_EQ(Hit(0x0BD40010, 0), 0x55u);
    EXPECT_EQ(TitanSync().broken[0], 0);
    EXPECT_EQ(TitanSync().side, 1);
    answers.zone[side] = 0;
  }
  EXPECT_TRUE(HitLines().empty());
  EXPECT_EQ(Hit(0x0BD40010, 0), 0x55u);
  EXPECT_EQ(TitanSync().broken[0], 1);
  EXPECT_EQ(TitanSync().side, 0);
}

TEST_F(TitanBreakTest, TheSecondMapIgnoresThreeIdsWhollyAndOtherIdsSetTheSide) {
  answers.firstMap = 0;
  for (uint32_t id : {0x0BD40009u, 0x0BD4000Au, 0x0BD40028u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Hit(id, 1), 0x55u);
    EXPECT_EQ(Flags(), std::vector<uint8_t>(0x16, 0));
  }
  EXPECT_EQ(Hit(0x0BD4004C, 1), 0x55u);
  std::vector<uint8_t> expected(0x16, 0);
  expected[0] = 1;           // side
  expected[0x20 - 0x0D] = 1;  // +0x20
  EXPECT_EQ(Flags(), expected);

  // The first map takes them; an id outside the table sets only the side.
  answers.firstMap = 1;
  EXPECT_EQ(Hit(0x0BD40009, 0), 0x55u);
  expected[0] = 0;
  expected[0x18 - 0x0D] = 1;
  EXPECT_EQ(Flags(), expected);
  EXPECT_EQ(Hit(0x0BD40004, 7), 0x55u);
  expected[0] = 1;
  EXPECT_EQ(Flags(), expected);
  EXPECT_EQ(NativeCalls().size(), 6u);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
