// The AZUCHI1 answers on the synthetic AZUCHI1 host: floor-piece hits, volumes,
// anchors, the ceiling and its zone and edges, the level, the scene notification and the
// landing of the fall scene. Expected values are worked out from the stage's tables.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "tests/maps_azuchi1/azuchi1_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

constexpr uint32_t kPlayerBodies = 0xFCAEB0;
constexpr float kInf = std::numeric_limits<float>::infinity();

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

using SlotsAzuchi1Test = Azuchi1Test;

// Each id sets its own bit. The ids are not in numeric order, so the table gives the bit order.
// The native hit's answer is passed back unchanged.
TEST_F(SlotsAzuchi1Test, EachFloorPieceSetsItsBitAndFlipsTheToggle) {
  GiveRecords();
  const uint32_t ids[16] = {0x0E830001, 0x0E830003, 0x0E830005, 0x0E830007, 0x0E830009, 0x0E83000B,
                            0x0E830013, 0x0E83000C, 0x0E830014, 0x0E83000D, 0x0E830015, 0x0E83000E,
                            0x0E830016, 0x0E830033, 0x0E830035, 0x0E830034};
  for (uint32_t bit = 0; bit < 16; ++bit) {
    SCOPED_TRACE(bit);
    // Reset on each pass so that requested holds only the current bit.
    Break() = {};
    EXPECT_EQ(Azuchi1FloorSlot(Interface(), 0xA1, ids[bit], 3, 0xD, 0xE, 0xF), answers.nativeHit);
    EXPECT_EQ(Break().requested, 1u << bit);
    EXPECT_EQ(Break().applied, 0u);
    EXPECT_EQ(Break().toggle, 1u);
    EXPECT_EQ(Break().side, 1u);
  }
  // The last call is the native hit with the caller's arguments passed through unchanged.
  EXPECT_EQ(Calls().back(), (HostCall{slot_fn::NativeHit, Interface(), {0xA1, 0x0E830034, 3, 0xD, 0xE, 0xF}}));
}

TEST_F(SlotsAzuchi1Test, AnIdBetweenThePiecesRecordsTheSideOnly) {
  GiveRecords();
  // The id between the pieces leaves requested and toggle as they were and only sets side to 0.
  Break() = {0x0010, 0x0010, 1, 1, 1};
  EXPECT_EQ(Azuchi1FloorSlot(Interface(), 0, 0x0E830002, 0, 0, 0, 0), answers.nativeHit);
  EXPECT_EQ(Break().requested, 0x0010u);
  EXPECT_EQ(Break().toggle, 1u);
  EXPECT_EQ(Break().side, 0u);
  // Without a break record the native still answers and nothing is recorded.
  Azuchi1BreakRecords().clear();
  EXPECT_EQ(Azuchi1FloorSlot(Interface(), 0, 0x0E830001, 1, 0, 0, 0), answers.nativeHit);
  EXPECT_TRUE(Azuchi1BreakRecords().empty());
}

// Before the chain, id 0x39 makes no sound. After it, only 0x38 and 0x3A of the four ids sound.
TEST_F(SlotsAzuchi1Test, TheSoundingIdsPlayOnTheAzuchiChainOnly) {
  Settings("Console_Audio=1\r\n");
  GiveRecords();
  Calls();
  Azuchi1FloorSlot(Interface(), 0, 0x0E830039, 0, 0, 0, 0);
  EXPECT_TRUE(CallsOf({az_fn::NodeSound}).empty());
  AzuchiChain();
  for (uint32_t id : {0x0E830037u, 0x0E830038u, 0x0E83003Au, 0x0E83003Bu}) Azuchi1FloorSlot(Interface(), 0, id, 0, 0, 0, 0);
  EXPECT_EQ(CallsOf({az_fn::NodeSound}),
            (std::vector<HostCall>{{az_fn::NodeSound, 0, {0x40170004, Node(0x38), 1, 0}},
                                   {az_fn::NodeSound, 0, {0x40170004, Node(0x3A), 1, 0}}}));
}

// Indexes 0 and 1 share a point. Index 8 is past the eight volumes, answers 0 and writes nothing.
TEST_F(SlotsAzuchi1Test, VolumesTakeEveryOtherIndexsPoint) {
  struct Case {
    uint32_t index;
    uint32_t ok;
    float x, z;
  } cases[] = {{0, 1, -4.749f, 1.972f}, {1, 1, -4.749f, 1.972f}, {2, 1, -1.969f, 4.749f},
               {5, 1, 1.969f, 4.749f},  {7, 1, 4.749f, 1.972f},  {8, 0, 0.0f, 0.0f}};
  EXPECT_EQ(Azuchi1VolumeCount(Interface()), 8u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The 0xEE fill shows which words the slot leaves untouched.
    std::memset(vesk::test::Host(kOutAt), 0xEE, 0x40);
    EXPECT_EQ(Azuchi1Volume(Interface(), c.index, Out()), c.ok);
    if (c.ok == 0) {
      EXPECT_EQ(OutWord(0), 0xEEEEEEEEu);
      continue;
    }
    EXPECT_EQ(OutFloat(0x00), c.x);
    EXPECT_EQ(OutFloat(0x04), 1.0f);
    EXPECT_EQ(OutFloat(0x08), c.z);
    // The word at +0x0C is never written.
    EXPECT_EQ(OutWord(0x0C), 0xEEEEEEEEu);
    EXPECT_EQ(OutFloat(0x10), 0.1f);
    EXPECT_EQ(OutFloat(0x14), 1.5f);
    EXPECT_EQ(OutFloat(0x24), 2.0f);
    EXPECT_EQ(OutWord(0x38), 0u);
  }
  // Once untagged, the count and every volume answer 0.
  Untag();
  EXPECT_EQ(Azuchi1VolumeCount(Interface()), 0u);
  EXPECT_EQ(Azuchi1Volume(Interface(), 0, Out()), 0u);
}

TEST_F(SlotsAzuchi1Test, TheStrictlyNearerAnchorWins) {
  struct Case {
    float x, z;
    float ax, az;
  } cases[] = {
      {1.5f, 0.0f, 0.0f, 0.0f},    // as near (0, 0) as (3, 0): the first stays
      {1.6f, 0.0f, 3.0f, 0.0f},    // nearer (3, 0)
      {4.7f, 0.0f, 5.6f, 0.0f},    // (5.6, 0): 0.9 against (3, 0): 1.7
      {-3.0f, 4.0f, -3.8f, 3.8f},  // (-3.8, 3.8) against (-2, 2) and (0, 5.4)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // The last argument reaches the second out pointer unchanged, and the player's height 9.0 is
    // not used.
    SetPlayer(1, c.x, 9.0f, c.z, 0, 0x00001234);
    EXPECT_EQ(Azuchi1AnchorSlot(Interface(), 1, Out(), Out(0x10)), 1u);
    EXPECT_EQ(OutFloat(0), c.ax);
    // The height comes from the ground answer at the anchor, not from the player.
    EXPECT_EQ(OutFloat(4), answers.ownGround);
    EXPECT_EQ(OutFloat(8), c.az);
    EXPECT_EQ(OutWord(0x0C), 0u);
    EXPECT_EQ(OutWord(0x10), 0x00001234u);
  }
  // The slot 9 the interface names, asked at the anchor with flag 0.
  EXPECT_EQ(Calls().back(), (HostCall{slot_fn::OwnGround, Interface(), {FloatBits(-3.8f), FloatBits(3.8f), 0}}));
  SetPlayer(0, kInf, 0.0f, 0.0f, 0, 0);
  EXPECT_EQ(Azuchi1AnchorSlot(Interface(), 0, Out(), Out(0x10)), 0u);
  SetPlayer(0, 0.0f, 0.0f, 0.0f, 0, 0x7F800000);  // the word at +0x20 read as an f32: infinite
  EXPECT_EQ(Azuchi1AnchorSlot(Interface(), 0, Out(), Out(0x10)), 0u);
  // Player 2, never set here, answers 0.
  EXPECT_EQ(Azuchi1AnchorSlot(Interface(), 2, Out(), Out(0x10)), 0u);
}

// The rays are cast at (+0x40, +0x48) = (3, 4) first and then at (+0x20, +0x28) = (1, 2). With
// rays {0, 1} the first misses and the second hits, so the answer is 1.
TEST_F(SlotsAzuchi1Test, TheCeilingAsksAtTheBodyThenAtTheSecondPoint) {
  uint8_t* body = vesk::test::Host(kPlayerBodies + 0x300);
  const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};  // +0x20, +0x28, +0x40, +0x48
  std::memcpy(body + 0x20, &values[0], 4);
  std::memcpy(body + 0x28, &values[1], 4);
  std::memcpy(body + 0x40, &values[2], 4);
  std::memcpy(body + 0x48, &values[3], 4);
  az.rays = {0, 1};
  EXPECT_EQ(Azuchi1CeilingSlot(Interface(), 1), 1u);
  // The solids the rays test lie at host +0x130.
  const uint32_t solids = Address(kHostAt + 0x130);
  const auto ray = [&](float x, float z) {
    // Each ray is vertical, from y 100 down to y -100, at the given x and z.
    return HostCall{az_fn::RayHitAny, 0,
                    {solids, FloatBits(x), FloatBits(100.0f), FloatBits(z), 0, FloatBits(x), FloatBits(-100.0f),
                     FloatBits(z), 0, 0x10000000, 0}};
  };
  EXPECT_EQ(CallsOf({az_fn::RayHitAny}), (std::vector<HostCall>{ray(3.0f, 4.0f), ray(1.0f, 2.0f)}));
  az.rays = {1};
  // The first ray hits, so the second is never cast.
  EXPECT_EQ(Azuchi1CeilingSlot(Interface(), 1), 1u);
  EXPECT_EQ(CallsOf({az_fn::RayHitAny}).size(), 1u);
  // No answers are left, so both rays miss and the answer is 0.
  EXPECT_EQ(Azuchi1CeilingSlot(Interface(), 1), 0u);
  EXPECT_EQ(Azuchi1CeilingSlot(Interface(), 2), 0u);
  Untag();
  EXPECT_EQ(Azuchi1CeilingSlot(Interface(), 0), 0u);
  EXPECT_EQ(CallsOf({az_fn::RayHitAny}).size(), 2u);  // the miss cast both rays; the refusals none
  const std::vector<std::string> lines = NewLog();
  ASSERT_FALSE(lines.empty());
  // The line logged on the first call, which hit with answer 1.
  EXPECT_EQ(lines[0], "AZUCHI1 ceiling slot 65: asked 1 time(s), 1 hit(s), last 1.");
}

// A non-finite x answers 14 without casting a ray. Of the 100 calls, only the 1st and 100th log a
// line.
TEST_F(SlotsAzuchi1Test, TheCeilingZoneCountsANonFiniteXAsFourteen) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Azuchi1CeilingZoneSlot(Interface(), kInf, 1.0f), 14u);
  EXPECT_TRUE(CallsOf({az_fn::RayHitAny}).empty());
  const std::vector<std::string> lines = NewLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(EndsWith(lines[0], " -> 14 (1 time(s)).")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[1], " -> 14 (100 time(s)).")) << lines[1];
  az.rays = {1};
  // The ray runs from y 4.5 to y 3.5 at (1.5, -2) with mask 8; the hit answers 10.
  EXPECT_EQ(Azuchi1CeilingZoneSlot(Interface(), 1.5f, -2.0f), 10u);
  EXPECT_EQ(CallsOf({az_fn::RayHitAny}),
            (std::vector<HostCall>{{az_fn::RayHitAny, 0,
                                    {Address(kHostAt + 0x130), FloatBits(1.5f), FloatBits(4.5f), FloatBits(-2.0f), 0,
                                     FloatBits(1.5f), FloatBits(3.5f), FloatBits(-2.0f), 0, 8, 0}}}));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"AZUCHI1 ceiling zone slot 33 at (1.50,-2.00) -> 10 (1 time(s))."}));
}

// Host word +0x9C is zeroed, yet the slot answers 5 both with an out pointer and with a null one.
TEST_F(SlotsAzuchi1Test, TheEdgeSlotAnswersFiveSegmentsWithoutAHost) {
  WriteHostU32(kInterfaceAt + 0x9C, 0);
  EXPECT_EQ(Azuchi1EdgeSlot(Interface(), 0, 0, Out()), 5u);
  EXPECT_EQ(Azuchi1EdgeSlot(Interface(), 0, 0, 0), 5u);
  // The table has 5 entries of 8 bytes, each holding {points address, count 2}. Each point is
  // stored as x, z, 0, 0.
  const uint32_t table = OutWord(0);
  const float pairs[5][4] = {{-3.749f, 1.972f, -3.749f, -1.972f},
                             {-1.969f, 3.749f, -3.749f, 1.972f},
                             {1.969f, 3.749f, -1.969f, 3.749f},
                             {3.749f, 1.972f, 1.969f, 3.749f},
                             {3.749f, -1.972f, 3.749f, 1.972f}};
  for (uint32_t s = 0; s < 5; ++s) {
    SCOPED_TRACE(s);
    const auto* entry = reinterpret_cast<const uint32_t*>(uintptr_t{table} + 8 * s);
    EXPECT_EQ(entry[1], 2u);
    const auto* points = reinterpret_cast<const float*>(uintptr_t{entry[0]});
    const float expected[8] = {pairs[s][0], pairs[s][1], 0, 0, pairs[s][2], pairs[s][3], 0, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(points[k], expected[k]) << k;
  }
  // Only the first of the two calls has logged.
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"AZUCHI1 slot 7 (edge segments) asked 1 time(s)."}));
}

// State 0 gives level 0, state 2 gives 2, and state 1 gives 1, or 2 while QueryD answers nonzero.
TEST_F(SlotsAzuchi1Test, LevelOneReadsTwoWhileQueryDHolds) {
  EXPECT_EQ(Azuchi1LevelSlot(Interface()), 0u);  // no fall record
  GiveRecords();
  struct Case {
    uint32_t state;
    uint8_t queryD;
    uint32_t level;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {1, 1, 2}, {2, 0, 2}};
  for (const Case& c : cases) {
    Fall().state = c.state;
    az.queryD = c.queryD;
    EXPECT_EQ(Azuchi1LevelSlot(Interface()), c.level) << c.state << " " << int{c.queryD};
  }
}

// During state 1, scenes 0x31F, 0x320 and 0x4A4 move the state to 2 and clear body 3. Scene 0x4ED
// and state 0 change nothing.
TEST_F(SlotsAzuchi1Test, TheSceneNotificationLandsStateOneDuringAFallScene) {
  GiveRecords();
  struct Case {
    uint32_t state;
    uint32_t scene;
    uint32_t after;
  } cases[] = {{1, 0x31F, 2}, {1, 0x320, 2}, {1, 0x4A4, 2}, {1, 0x4ED, 1}, {0, 0x31F, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    Fall().state = c.state;
    answers.scene = c.scene;
    // Re-enabled on each case so that a clear is visible.
    SetEnabled(3, 1);
    Azuchi1SceneSlot(Interface(), 0, 0);
    EXPECT_EQ(Fall().state, c.after);
    EXPECT_EQ(Enabled(3), c.after != c.state ? 0 : 1);
  }
}

class LandingTest : public Azuchi1Test {
 protected:
  void SetUp() override {
    Azuchi1Test::SetUp();
    Settings("AZUCHI1_Fall=1\r\n");
    GiveRecords();
    for (uint32_t body = 0; body < 16; ++body) SetEnabled(body, 1);
    InstallScenesForTest();
    // 0x4ED is the fall scene while the fall switch is on.
    answers.scene = 0x4ED;
  }
};

// Every case clears both requests and body 9. Only an answer of 1 writes the fighter's place and
// the value at +0x10.
TEST_F(LandingTest, TheFallSceneMovesTheRecordOnAndPlacesTheFighter) {
  struct Case {
    const char* what;
    Azuchi1FallRecord before;
    uint32_t answer;
    uint32_t state;
  } cases[] = {
      {"request A, landing word 0", {0, 0, 1, 0}, 1, 1},
      {"request B", {0, 0, 1, 1}, 1, 2},
      {"landing word 2", {0, 2, 0, 0}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fall() = c.before;
    SetEnabled(9, 1);
    std::memset(vesk::test::Host(kOutAt), 0, 0x20);
    EXPECT_EQ(Azuchi1LandingSlot(Interface(), Out(), Out(0x10)), c.answer);
    EXPECT_EQ(Fall().state, c.state);
    EXPECT_EQ(Fall().requestA, 0u);
    EXPECT_EQ(Fall().requestB, 0u);
    EXPECT_EQ(Enabled(9), 0u);
    if (c.answer == 0) continue;
    EXPECT_EQ(OutFloat(0), -69.331f);
    EXPECT_EQ(OutFloat(4), 12.2f);
    EXPECT_EQ(OutFloat(8), 62.252f);
    EXPECT_EQ(OutWord(0x0C), 0u);
    EXPECT_EQ(OutFloat(0x10), 1.3089969f);
  }
  // Without a fall record the slot answers 0.
  Azuchi1FallRecords().clear();
  EXPECT_EQ(Azuchi1LandingSlot(Interface(), Out(), Out(0x10)), 0u);
}

TEST_F(LandingTest, OtherScenesAnswerThroughTheLandingSceneOrTheKeptNative) {
  // The chained landing scene running: AZUCHI2's landing place.
  SetChainedScenesForTest(2, 0x4ED, 0x4F0, 0);
  // This place comes from the chained landing scene and not from the fall record.
  answers.scene = 0x4F0;
  EXPECT_EQ(Azuchi1LandingSlot(Interface(), Out(), Out(0x10)), 1u);
  EXPECT_EQ(OutFloat(0), 0.0f);
  EXPECT_EQ(OutFloat(4), 1.0f);
  EXPECT_EQ(OutFloat(8), 1.0f);
  EXPECT_EQ(OutWord(0x10), 0xBFC90FDBu);
  // Another scene: the native kept at install, none: false.
  answers.scene = 0x100;
  // No native was kept at install, so another scene answers 0.
  EXPECT_EQ(Azuchi1LandingSlot(Interface(), Out(), Out(0x10)), 0u);
  KeptAzuchi1LandingNative() = KeptWagonSceneNative();
  EXPECT_EQ(Azuchi1LandingSlot(Interface(), Out(), Out(0x20)), answers.keptWagon);
  // The kept native receives both out pointers unchanged.
  EXPECT_EQ(Calls().back(), (HostCall{slot_fn::KeptWagon, Interface(), {Out(), Out(0x20)}}));
  // The fall switch off: scene 0x4ED is not the fall scene's.
  Settings("AZUCHI1_Fall=0\r\n");
  answers.scene = 0x4ED;
  Fall() = {0, 0, 1, 0};
  // With the switch off, 0x4ED goes to the kept native and the fall record is left alone.
  EXPECT_EQ(Azuchi1LandingSlot(Interface(), Out(), Out(0x10)), answers.keptWagon);
  EXPECT_EQ(Fall().requestA, 1u);
}

// Without the body block the slot answers 0. With it, the slot forwards host + 0x13C, the index,
// the four floats at Out() and the two floats to the body query. An infinite float answers 0.
TEST_F(SlotsAzuchi1Test, TheAngularSlotNeedsTheBodyBlock) {
  const float vector[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::memcpy(vesk::test::Host(kOutAt), vector, sizeof vector);
  EXPECT_EQ(Azuchi1AngularSlot(Interface(), 7, Out(), 0.5f, 0.25f, 0), 0);
  GiveRecords();
  EXPECT_EQ(Azuchi1AngularSlot(Interface(), 7, Out(), 0.5f, 0.25f, 0), answers.bodyQuery);
  EXPECT_EQ(Calls().back(),
            (HostCall{slot_fn::BodyQuery, 0,
                      {Address(kHostAt + 0x13C), 7, FloatBits(1.0f), FloatBits(2.0f), FloatBits(3.0f), FloatBits(4.0f),
                       FloatBits(0.5f), FloatBits(0.25f)}}));
  EXPECT_EQ(Azuchi1AngularSlot(Interface(), 7, Out(), kInf, 0.25f, 0), 0);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
