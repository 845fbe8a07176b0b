// The Power Blow slots against the recording stand-ins: readiness and target by row,
// the angular query's arguments, the FIREWORKS placement on both sides of 22.0 and of
// the facing window, and the TITAN placements with and without the live component.
#include <cmath>
#include <cstring>

#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

// Written as the player's body word and expected back at out + 0x10.
constexpr uint32_t kBodyWord = 0x12345678;

// Each test starts with 8 zeroed body records of 24 bytes; body 0's word at +0x14 points at node
// 1, placed at (0, 0, -20).
class PowerBlowTest : public SlotsTest {
 protected:
  void SetUp() override {
    SlotsTest::SetUp();
    std::memset(vesk::test::Host(kBodiesAt), 0, 24 * 8);
    WriteHostU32(kBodiesAt + 0x14, Node(1));
    SetNodePosition(1, 0.0f, 0.0f, -20.0f);
  }
  // Writes the first word of a body's 24-byte record, the one read as its state.
  static void BodyState(uint32_t body, uint32_t word) { WriteHostU32(kBodiesAt + 24 * body, word); }
  static HostCall Collision(uint32_t node, uint32_t on) {
    return {host_fn::Collision, 0, {Solids(), Node(node), on}};
  }
  // The expected centre placement: zeros for the point, -180.0 as the sixth word, then both out
  // records.
  static HostCall PlaceAtCentre(uint32_t p) {
    return {slot_fn::PlaceFighter,
            0,
            {p, 0, 0, 0, 0, FloatBits(-180.0f), Out(), Out(0x10)}};
  }
  // The expected call of the interface's own ground slot at the chosen point.
  static HostCall OwnGround(float x, float z) { return {slot_fn::OwnGround, Interface(), {FloatBits(x), FloatBits(z), 0}}; }
  uint32_t Place(uint32_t p) { return PowerBlowPlacementSlot(Interface(), p, Out(), Out(0x10)); }
  void ExpectNearest(float x, float z) {
    EXPECT_EQ(OutFloat(0), x);
    EXPECT_EQ(OutFloat(4), 0.75f);  // this interface's own slot 9 at the point
    EXPECT_EQ(OutFloat(8), z);
    EXPECT_EQ(OutWord(0xC), 0u);
    EXPECT_EQ(OutWord(0x10), kBodyWord);
  }
};

// Ready when launched or trigger is set, but a body past 0 in state 2 cancels it; the TITAN
// variant is ready regardless, and no rows means not ready.
TEST_F(PowerBlowTest, ReadyByRow) {
  EXPECT_EQ(PowerBlowReadySlot(Interface()), 0u);  // trigger and launched 0
  Row().ball.launched = 1;
  EXPECT_EQ(PowerBlowReadySlot(Interface()), 1u);
  Row().ball.launched = 0;
  Row().ball.trigger = 1;
  EXPECT_EQ(PowerBlowReadySlot(Interface()), 1u);
  BodyState(0, 2);
  EXPECT_EQ(PowerBlowReadySlot(Interface()), 1u);  // body 0 does not count
  BodyState(7, 2);
  EXPECT_EQ(PowerBlowReadySlot(Interface()), 0u);
  Row().variant = kVariantTitan;
  EXPECT_EQ(PowerBlowReadySlot(Interface()), 1u);
  HostRows().clear();
  EXPECT_EQ(PowerBlowReadySlot(Interface()), 0u);
}

// The out record takes the x and z of body 0's node and 1.0 at +0xC; the answer becomes 1 once
// body 0's state is 2.
TEST_F(PowerBlowTest, TargetIsBodyZerosNodeAndAnswersItsState) {
  SetNodePosition(1, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(PowerBlowTargetSlot(Interface(), Out()), 0u);
  EXPECT_EQ(OutFloat(0), 1.0f);
  EXPECT_EQ(OutFloat(8), 3.0f);
  EXPECT_EQ(OutFloat(0xC), 1.0f);
  BodyState(0, 2);
  EXPECT_EQ(PowerBlowTargetSlot(Interface(), Out()), 1u);
  // A null out record, a null node word and a zero body count each answer 0; the last leaves the
  // zeroed record as it was.
  EXPECT_EQ(PowerBlowTargetSlot(Interface(), 0), 0u);
  std::memset(vesk::test::Host(kOutAt), 0, 16);
  WriteHostU32(kBodiesAt + 0x14, 0);
  EXPECT_EQ(PowerBlowTargetSlot(Interface(), Out()), 0u);
  WriteHostU32(kBodiesAt + 0x14, Node(1));
  Row().bodyCount = 0;
  EXPECT_EQ(PowerBlowTargetSlot(Interface(), Out()), 0u);
  EXPECT_EQ(OutWord(0), 0u);
}

// Hands the body list at host + 0x13C the count, the four vector words and the two floats, and
// returns the query's 41; the last argument, 9, is not handed on.
TEST_F(PowerBlowTest, AngularHandsTheBodyListItsArguments) {
  const uint32_t vector[4] = {1, 2, 3, 4};
  std::memcpy(vesk::test::Host(kOutAt + 0x40), vector, sizeof vector);
  EXPECT_EQ(PowerBlowAngularSlot(Interface(), 5, Out(0x40), 1.5f, -2.0f, 9), 41);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{{slot_fn::BodyQuery,
                                             0,
                                             {Address(kHostAt + 0x13C), 5, 1, 2, 3, 4, FloatBits(1.5f),
                                              FloatBits(-2.0f)}}}));
  // Zero count, null vector, non-finite floats or no rows each answer 0 with no query.
  EXPECT_EQ(PowerBlowAngularSlot(Interface(), 0, Out(0x40), 1.5f, -2.0f, 9), 0);
  EXPECT_EQ(PowerBlowAngularSlot(Interface(), 5, 0, 1.5f, -2.0f, 9), 0);
  EXPECT_EQ(PowerBlowAngularSlot(Interface(), 5, Out(0x40), INFINITY, -2.0f, 9), 0);
  EXPECT_EQ(PowerBlowAngularSlot(Interface(), 5, Out(0x40), 1.5f, NAN, 9), 0);
  HostRows().clear();
  EXPECT_EQ(PowerBlowAngularSlot(Interface(), 5, Out(0x40), 1.5f, -2.0f, 9), 0);
  EXPECT_TRUE(Calls().empty());
}

// A launch needs the player under 22.0 from node 1, facing 0x31C8 to 0x871B inclusive, and the
// fight object's word at +0x78 zero; it places at a fixed point with 55.0 and sets trigger, except
// in the received state, which launches without it. Otherwise one of two nearest points goes
// through the own ground slot. aux becomes 1 either way.
TEST_F(PowerBlowTest, FireworksLaunchesFromWithin22InTheFacingWindowElseTakesTheNearestPoint) {
  struct Case {
    const char* what;
    float x, y, nodeY;
    uint16_t facing;
    bool received, gate;
    int nearest;  // -1: the launch placement
    bool flipped;
  } cases[] = {
      {"22.0 away", 22.0f, 0.0f, 0.0f, 0x5000, false, false, 14, false},
      {"21.9 away", 21.9f, 0.0f, 0.0f, 0x5000, false, false, -1, true},
      {"window's first angle", 21.9f, 0.0f, 0.0f, 0x31C8, false, false, -1, true},
      {"before the window", 21.9f, 0.0f, 0.0f, 0x31C4, false, false, 14, false},
      {"window's last angle", 21.9f, 0.0f, 0.0f, 0x871B, false, false, -1, true},
      {"after the window", 21.9f, 0.0f, 0.0f, 0x871C, false, false, 14, false},
      {"received state", 21.9f, 0.0f, 0.0f, 0x5000, true, false, -1, false},
      {"fight object gate", 21.9f, 0.0f, 0.0f, 0x5000, false, true, 14, false},
      // 20 across, the player's own y 10: 22.36 away although level with the node.
      {"y as it is", 20.0f, 10.0f, 10.0f, 0x5000, false, false, 4, false},
  };
  // The two nearest points the cases expect; nearest 14 picks the first, 4 the second.
  constexpr float kPoints[][2] = {{12.04f, -6.65f}, {5.214f, -21.799f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Row().ball = kBallStart;
    SetNodePosition(1, 0.0f, c.nodeY, -20.0f);
    SetPlayer(1, c.x, c.y, -20.0f, c.facing, kBodyWord);
    // With defer answered 1, the mode byte alone decides the received state.
    vesk::test::Host(kModeByteAt)[0] = c.received ? 1 : 0;
    answers.defer = 1;
    WriteHostU32(kFightAt + 0x78, c.gate ? 1 : 0);
    std::memset(vesk::test::Host(kOutAt), 0, 0x20);
    EXPECT_EQ(Place(1), 1u);
    EXPECT_EQ(Row().ball.aux, 1u);
    EXPECT_EQ(Row().ball.trigger, c.flipped ? 1 : 0);
    if (c.nearest < 0) {
      EXPECT_EQ(Calls(), (std::vector<HostCall>{{slot_fn::PlaceFighter,
                                                 0,
                                                 {1, FloatBits(-13.955f), FloatBits(0.797f), FloatBits(-21.532f), 0,
                                                  FloatBits(55.0f), Out(), Out(0x10)}}}));
    } else {
      const float* point = kPoints[c.nearest == 14 ? 0 : 1];
      EXPECT_EQ(Calls(), (std::vector<HostCall>{OwnGround(point[0], point[1])}));
      ExpectNearest(point[0], point[1]);
    }
  }
}

// Player 2, either null out record, a NaN y or an untagged interface each refuse with no call and
// aux left at 0.
TEST_F(PowerBlowTest, PlacementRefusals) {
  SetPlayer(0, 1.0f, 0.0f, 1.0f, 0, 0);
  EXPECT_EQ(Place(2), 0u);
  EXPECT_EQ(PowerBlowPlacementSlot(Interface(), 0, 0, Out(0x10)), 0u);
  EXPECT_EQ(PowerBlowPlacementSlot(Interface(), 0, Out(), 0), 0u);
  SetPlayer(0, 1.0f, NAN, 1.0f, 0, 0);
  EXPECT_EQ(Place(0), 0u);
  SetPlayer(0, 1.0f, 0.0f, 1.0f, 0, 0);
  Untag();
  EXPECT_EQ(Place(0), 0u);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Row().ball.aux, 0u);
}

// heading(3, 7.74027 + 4) = 0x5A37 (rules_test).
constexpr float kX = 3.0f;
constexpr float kZ = 7.74027f + 4.0f;
// Headings within 0x1FFF of this count as facing the wagon; 0x2000 away does not.
constexpr uint16_t kHeading = 0x5A37;

// Facing, the live component turns on collision for nodes 66 and 40, places at the centre, sets
// phase 1 with a restart pending and zeroes both frames.
TEST_F(PowerBlowTest, TitanLiveFacingTheWagonGoesToTheCentreAndRestartsTheTimeline) {
  MakeTitan(true);
  TitanSyncState& record = TitanSync();
  record.phase = 2;
  record.currentFrame = 5.0f;
  record.previousFrame = 4.0f;
  SetPlayer(1, kX, 0.0f, kZ, kHeading + 0x1FFF, 0);
  EXPECT_EQ(Place(1), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{Collision(66, 1), Collision(40, 1), PlaceAtCentre(1)}));
  EXPECT_EQ(record.word48, 0u);
  EXPECT_EQ(record.node66Collision, 1);
  EXPECT_EQ(record.node40Rule, 1);
  EXPECT_EQ(record.phase, 1u);
  EXPECT_EQ(record.restartPending, 1);
  EXPECT_EQ(record.currentFrame, 0.0f);
  EXPECT_EQ(record.previousFrame, 0.0f);

  // The wagon scene placed: node 40 off; the phase already 1: no restart.
  record.restartPending = 0;
  record.wagonPlaced = 1;
  SetPlayer(0, kX, 0.0f, kZ, kHeading - 0x1FFF, 0);
  EXPECT_EQ(Place(0), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{Collision(66, 1), Collision(40, 0), PlaceAtCentre(0)}));
  EXPECT_EQ(record.word48, 1u);
  EXPECT_EQ(record.restartPending, 0);

  // A node count of 66 puts node 66 out of range, and a removed node 66 also refuses, with no
  // calls.
  SetNodeCount(66);
  EXPECT_EQ(Place(0), 0u);
  SetNodeCount(110);
  RemoveNode(66);
  EXPECT_EQ(Place(0), 0u);
  EXPECT_TRUE(Calls().empty());
}

// Not facing: the nearest point is written, node 66 loses collision, node 40 keeps it, word48
// becomes 1 and no restart is asked.
TEST_F(PowerBlowTest, TitanLiveNotFacingTakesTheNearestPoint) {
  MakeTitan(true);
  TitanSyncState& record = TitanSync();
  // The nearest of the five points to (3, 11.74) is (7.5, 3.0), index 1.
  SetPlayer(0, kX, 0.0f, kZ, kHeading + 0x2000, kBodyWord & 0xFFFF0000);
  EXPECT_EQ(Place(0), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{OwnGround(7.5f, 3.0f), Collision(66, 0), Collision(40, 1)}));
  EXPECT_EQ(record.node66Collision, 0);
  EXPECT_EQ(record.node40Rule, 1);
  EXPECT_EQ(record.word48, 1u);
  EXPECT_EQ(OutFloat(0), 7.5f);
  // The body word goes on whole to out + 0x10.
  EXPECT_EQ(OutWord(0x10), kBodyWord & 0xFFFF0000);
  EXPECT_EQ(record.restartPending, 0);

  // Its body angle close: to the centre after all.
  SetPlayer(0, kX, 0.0f, kZ, kHeading + 0x2000, 0xABCD0000u | (kHeading - 0x1FFF));
  EXPECT_EQ(Place(0), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{OwnGround(7.5f, 3.0f), Collision(66, 1), Collision(40, 1),
                                            PlaceAtCentre(0)}));
  EXPECT_EQ(record.restartPending, 1);
}

// Without the component, TITAN_Titan=1 makes each centre placement also replay the idle on anim
// node 58, whose word at +0xC0 is 1 and at +0x118 is 2.
TEST_F(PowerBlowTest, TitanWithoutTheComponent) {
  MakeTitan(false);
  Settings("TITAN_Titan=1\r\n");
  WriteHostU32(kAnimAt + kNodeBytes * 58 + 0x118, 2);
  WriteHostU32(kAnimAt + kNodeBytes * 58 + 0xC0, 1);
  const HostCall idle = {host_fn::AnimPlay, Anim(58), {0, 1, 0, 0}};

  SetPlayer(0, kX, 0.0f, kZ, kHeading, 0);
  EXPECT_EQ(Place(0), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{Collision(66, 1), Collision(40, 1), PlaceAtCentre(0), idle}));

  // Bit 30 at host + 0x168 turns node 40's collision off at the centre.
  WriteHostU32(kHostAt + 0x168, 1u << 30);  // the wagon broken
  EXPECT_EQ(Place(0), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{Collision(66, 1), Collision(40, 0), PlaceAtCentre(0), idle}));
  WriteHostU32(kHostAt + 0x168, 0);

  // Near (12, -2), index 3: node 40 keeps its collision; near (-9.5, -1), index 4, not.
  SetPlayer(0, 12.0f, 0.0f, -2.0f, 0, 0);
  EXPECT_EQ(Place(0), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{OwnGround(12.0f, -2.0f), Collision(66, 0), Collision(40, 1)}));
  SetPlayer(0, -9.0f, 0.0f, -1.0f, 0x6000, 0x6000);
  EXPECT_EQ(Place(0), 1u);
  EXPECT_EQ(Calls(), (std::vector<HostCall>{OwnGround(-9.5f, -1.0f), Collision(66, 0), Collision(40, 0)}));

  // The idle restart wants the loop bit and a track, and not the received state.
  WriteHostU32(kAnimAt + kNodeBytes * 58 + 0xC0, 0);
  RestartTitanIdle(HostObject());
  WriteHostU32(kAnimAt + kNodeBytes * 58 + 0xC0, 1);
  WriteHostU32(kAnimAt + kNodeBytes * 58 + 0x118, 4);
  RestartTitanIdle(HostObject());
  WriteHostU32(kAnimAt + kNodeBytes * 58 + 0x118, 2);
  vesk::test::Host(kModeByteAt)[0] = 1;
  answers.defer = 1;
  RestartTitanIdle(HostObject());
  vesk::test::Host(kModeByteAt)[0] = 0;
  Settings("TITAN_Titan=0\r\n");
  RestartTitanIdle(HostObject());
  // Each of the four restarts above broke one condition, so none replayed the idle.
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
