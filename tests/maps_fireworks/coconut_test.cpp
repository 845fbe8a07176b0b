// The FIREWORKS slots on the fake host: palm hits arm coconut drops, a landing without a
// resting node, coconut contacts, the ground queries and the hit log (whose hex words the
// log masks).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/memory/low_memory.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/slots/fireworks_interface.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

constexpr uint32_t kPalmA = 0x4382001D;
constexpr uint32_t kPalmB = 0x4382001E;
// Written into the record's last word (byte 44) after it is copied, so the copy shows the record
// as the call found it.
constexpr uint32_t kStunResult = 7;

int32_t g_stunAnswer = 0;
uint32_t g_stunCalls = 0;
uint32_t g_materialArg = 0;
// What GameStunTest received last: its 48-byte record as the call found it, then the
// player and the two contact arguments.
std::array<uint32_t, 12> g_stunRecord = {};
std::array<uint32_t, 3> g_stunArgs = {};

struct Stand {
  // Counts the call, keeps the record and the arguments, writes the result word and returns
  // g_stunAnswer.
  static int32_t Stun(void* record, uint32_t player, uint32_t a, uint32_t b) {
    ++g_stunCalls;
    std::memcpy(g_stunRecord.data(), record, sizeof g_stunRecord);
    g_stunArgs = {player, a, b};
    std::memcpy(static_cast<uint8_t*>(record) + 44, &kStunResult, 4);
    return g_stunAnswer;
  }
  // Keeps the part argument for the ground test and always answers material 4.
  static uint32_t Material(uint32_t part) {
    g_materialArg = part;
    return 4;
  }
  // Fills all 16 floats of the transform with zeros.
  static void Transform(float* out, uint32_t) { std::memset(out, 0, 64); }
};

class CoconutTest : public SlotsTest {
 protected:
  void SetUp() override {
    SlotsTest::SetUp();
    Settings("FIREWORKS_Effects=1\r\n");
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(GameStunTest, reinterpret_cast<const void*>(&Stand::Stun));
    PlantHostFunction(GameGroundMaterial, reinterpret_cast<const void*>(&Stand::Material));
    PlantHostFunction(GameNodeTransform, reinterpret_cast<const void*>(&Stand::Transform));
    g_stunAnswer = 0;
    g_stunCalls = 0;
    // The coconut state and the interface are reset for each test, the host word at +0x16C is
    // cleared, and the log is drained.
    ResetCoconuts(Address(kHostAt));
    ResetFireworksInterfaceForTest();
    vesk::test::WriteHostU32(kHostAt + 0x16C, 0);
    NewLog();
  }
  // Every hit goes through with first argument 3, which the hit log prints as a1=3.
  uint32_t Hit(uint32_t id, int32_t index) { return FireworksHitReaction(Interface(), 3, id, index, 0, 0, 0); }
};

TEST_F(CoconutTest, PalmHitsArmADropAimedAtAPlayer) {
  struct Case {
    const char* what;
    uint32_t palm;
    int32_t index;
    float p0x, p1x;  // players on the x axis; palms at x = 0
    int32_t target;
  };
  const Case cases[] = {
      {"player 1 nearer", kPalmA, -1, 5.0f, 1.0f, 1},
      {"player 0 nearer", kPalmB, -1, 1.0f, 5.0f, 0},
      {"a tie goes to player 0", kPalmA, -1, 2.0f, -2.0f, 0},
      {"index 0 overrides", kPalmA, 0, 5.0f, 1.0f, 0},
      {"index 1 overrides", kPalmB, 1, 1.0f, 5.0f, 1},
  };
  // Both palms sit at the origin, so the nearer player is the one with the smaller |x|; a tie goes
  // to player 0, and an index of 0 or more picks that player whatever the distance.
  for (const Case& c : cases) {
    ResetCoconuts(Address(kHostAt));
    SetNodePosition(29, 0, 0, 0);
    SetNodePosition(30, 0, 0, 0);
    SetPlayer(0, c.p0x, 0.5f, 3.0f, 0, 0);
    SetPlayer(1, c.p1x, 0.25f, 3.0f, 0, 0);
    // The hit reaction always returns the host's native answer.
    EXPECT_EQ(Hit(c.palm, c.index), answers.nativeHit) << c.what;
    const CoconutState& s = Coconuts();
    EXPECT_EQ(s.dropArmed, 1) << c.what;
    EXPECT_EQ(s.dropTimer, 70.0f) << c.what;
    EXPECT_EQ(s.palm, c.palm == kPalmA ? 0 : 1) << c.what;
    EXPECT_EQ(s.targetPlayer, c.target) << c.what;
    // The target is the chosen player's position: its x, and z 3.
    EXPECT_EQ(s.target[0], c.target == 0 ? c.p0x : c.p1x) << c.what;
    EXPECT_EQ(s.target[2], 3.0f) << c.what;
  }
  const std::vector<std::string> log = NewLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "FIREWORKS coconut: palm hit, drop armed (70 frames).");
  // The id is masked as '?' in the log, while its node number is printed.
  EXPECT_EQ(log[1], "FIREWORKS hit: a1=3 id=? (node 29) index=-1 -> palm (coconut).");
}

TEST_F(CoconutTest, PalmHitsWithoutADrop) {
  struct Case {
    const char* what;
    uint8_t falling;
    uint32_t landed[3];
  };
  const Case cases[] = {
      {"a coconut falls", 1, {0, 0, 0}},
      {"two from this palm", 0, {2, 0, 0}},
      {"six landed", 0, {0, 1, 5}},
  };
  // A drop is refused while a coconut falls, when this palm already has 2 landed, or when 6 have
  // landed in all.
  for (const Case& c : cases) {
    ResetCoconuts(Address(kHostAt));
    Coconuts().falling = c.falling;
    std::memcpy(Coconuts().landed, c.landed, sizeof c.landed);
    Hit(kPalmA, 0);
    EXPECT_EQ(Coconuts().dropArmed, 0) << c.what;
    EXPECT_EQ(NewLog().at(0), "FIREWORKS coconut: palm hit (no drop).") << c.what;
  }
  ResetCoconuts(Address(kHostAt));
  Coconuts().landed[0] = 2;
  Hit(kPalmB, 0);
  // The count of 2 is palm 0's, so palm 1 can still drop.
  EXPECT_EQ(Coconuts().dropArmed, 1) << "palm 1 still drops";
}

TEST_F(CoconutTest, AMissingRestingNodeStillEndsTheFall) {
  // Node 5 does not exist, yet the fall ends and palm 1's landed count goes up.
  SetNodeCount(5);  // no node 5
  Coconuts().falling = 1;
  Coconuts().palm = 1;
  LandCoconut(HostObject());
  EXPECT_EQ(Coconuts().falling, 0);
  EXPECT_EQ(Coconuts().landed[1], 1u);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"FIREWORKS coconut: landed (no resting node)."}));
}

TEST_F(CoconutTest, TheOtherPlayersContactLandsTheCoconutWithoutAStun) {
  Coconuts().falling = 1;
  Coconuts().fallingNode = Node(17);
  Coconuts().targetPlayer = 0;
  g_stunAnswer = 9;
  // Player 1 is not the target: the stun test still runs, a landing is requested, and the contact
  // answers 0.
  EXPECT_EQ(FireworksContact(Interface(), 1, 0, 0), 0) << "no stun answer, the ball finds nothing";
  EXPECT_EQ(g_stunCalls, 1u);
  EXPECT_EQ(Coconuts().landRequest, 1);
  EXPECT_EQ(Coconuts().stunGiven, 0);
  EXPECT_EQ(NewLog().at(0), "FIREWORKS coconut: character contact: no stun (native eligibility).");
  // The request is cleared so the second contact's effect can be seen on its own.
  Coconuts().landRequest = 0;
  EXPECT_EQ(FireworksContact(Interface(), 0, 0, 0), 9) << "the target player gets the host's answer";
  EXPECT_EQ(Coconuts().stunGiven, 1);
  EXPECT_EQ(NewLog().at(0), "FIREWORKS coconut: character contact: native island stun.");
}

// The stun record: the falling coconut, 1, 0.4, 0.3, 0.3, five zero words, 12 and the
// result word 0; the player and both contact arguments behind it.
TEST_F(CoconutTest, TheStunTestReceivesTheRecordThePlayerAndBothContactArguments) {
  Coconuts().falling = 1;
  Coconuts().fallingNode = Node(17);
  // The two contact arguments are distinct values so the test can check that both reach the stun
  // test unchanged.
  FireworksContact(Interface(), 1, 0xA1A2A3A4, 0xB1B2B3B4);
  ASSERT_EQ(g_stunCalls, 1u);
  EXPECT_EQ(g_stunRecord, (std::array<uint32_t, 12>{Node(17), 1, 0x3ECCCCCD, 0x3E99999A, 0x3E99999A, 0, 0, 0, 0, 0,
                                                    12, 0}));
  EXPECT_EQ(g_stunArgs, (std::array<uint32_t, 3>{1, 0xA1A2A3A4, 0xB1B2B3B4}));
}

// The node line: the node's flags word from +0x68, and its dirty byte only where a place
// for it is given (at 0, as while it is not known, it prints 0).
TEST_F(CoconutTest, TheNodeLinePrintsTheFlagsWordAndTheDirtyByte) {
  // The dirty byte's offset within the node is chosen by the test.
  constexpr uint32_t kDirtyAt = 0x1F0;  // the test's place
  vesk::test::WriteHostU32(kNodesAt + kNodeBytes * 5 + 0x68, 0x0BADF00D);
  vesk::test::Host(kNodesAt + kNodeBytes * 5 + kDirtyAt)[0] = 7;
  const std::string unplaced = CoconutNodeText("landed", Node(5));
  EXPECT_NE(unplaced.find(" nflags=0BADF00D local="), std::string::npos) << unplaced;
  // While the offset is 0 the dirty field prints 0 without reading memory.
  EXPECT_TRUE(unplaced.ends_with(" dirty=0")) << unplaced;
  SetNodeDirtyByteForTest(kDirtyAt);
  const std::string placed = CoconutNodeText("landed", Node(5));
  EXPECT_TRUE(placed.ends_with(" dirty=7")) << placed;
  // The offset is set back to 0 so later tests see the unset state.
  SetNodeDirtyByteForTest(0);
}

// A recorded place that lands on memory the node does not own reads as 0, as the node's
// other fields do, and the log line is still written.
TEST_F(CoconutTest, AnUnreadableDirtyByteReadsAsZero) {
  void* noAccess = vesk::AllocateLow(4096, PAGE_NOACCESS);
  ASSERT_NE(noAccess, nullptr);
  const uint32_t node = static_cast<uint32_t>(Node(5));
  // The offset is page minus node in 32-bit arithmetic, so node + offset lands in the no-access
  // page.
  SetNodeDirtyByteForTest(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(noAccess)) - node);
  const std::string line = CoconutNodeText("landed", Node(5));
  SetNodeDirtyByteForTest(0);
  // The text is built before the page is freed, so the check needs no access to it.
  vesk::FreeLow(noAccess);
  EXPECT_TRUE(line.ends_with(" dirty=0")) << line;
}

TEST_F(CoconutTest, ContactsOutsideAFireworksHostAnswerZero) {
  Coconuts().falling = 1;
  Coconuts().fallingNode = Node(17);
  g_stunAnswer = 9;
  // Stage 23 answers 0; stage 18 answers 0 once the host is untagged; in neither case is the stun
  // test called.
  StageId(23);
  EXPECT_EQ(FireworksContact(Interface(), 0, 0, 0), 0);
  StageId(18);
  Untag();
  EXPECT_EQ(FireworksContact(Interface(), 0, 0, 0), 0);
  EXPECT_EQ(g_stunCalls, 0u);
}

TEST_F(CoconutTest, GroundQueries) {
  answers.rayHit = 0;
  // A ray miss gives material 15, height 0 and an up normal (0, 1, 0, 0).
  EXPECT_EQ(FireworksGroundMaterial(Interface(), 1.0f, 2.0f), 15u) << "a miss";
  float normal[4] = {9, 9, 9, 9};
  EXPECT_EQ(GroundNormalSlot(Interface(), 1.0f, 2.0f, Address(kOutAt), 0), 0.0f);
  for (uint32_t i = 0; i < 4; ++i) normal[i] = OutFloat(4 * i);
  EXPECT_EQ(normal[0], 0.0f);
  EXPECT_EQ(normal[1], 1.0f);
  EXPECT_EQ(normal[2], 0.0f);
  EXPECT_EQ(normal[3], 0.0f);

  answers.rayHit = Address(kHitRecordAt);
  answers.rayY = 2.5f;
  EXPECT_EQ(FireworksGroundMaterial(Interface(), 1.0f, 2.0f), 4u);
  // On a hit the material query receives the hit record's address plus 16.
  EXPECT_EQ(g_materialArg, Address(kHitRecordAt) + 16);
  EXPECT_EQ(GroundNormalSlot(Interface(), 1.0f, 2.0f, Address(kOutAt), 1), 2.5f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN coordinates and an untagged host both get the miss answers.
  EXPECT_EQ(FireworksGroundMaterial(Interface(), nan, 2.0f), 15u);
  EXPECT_EQ(GroundNormalSlot(Interface(), nan, 2.0f, 0, 0), 0.0f);
  Untag();
  EXPECT_EQ(FireworksGroundMaterial(Interface(), 1.0f, 2.0f), 15u);
  EXPECT_EQ(GroundNormalSlot(Interface(), 1.0f, 2.0f, 0, 0), 0.0f);
}

TEST_F(CoconutTest, TheHitLogStopsAt64AndTheNativeResultComesBack) {
  // Every hit returns the native answer; the log writes the first 64 and no more.
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(Hit(0x43820005, 2), answers.nativeHit);
  EXPECT_EQ(NewLog().back(), "FIREWORKS hit: a1=3 id=? (node 5) index=2 -> ignored.");
  EXPECT_EQ(Hit(0x43820005, 2), answers.nativeHit);
  EXPECT_TRUE(NewLog().empty()) << "the 65th hit is not logged";
  Untag();
  EXPECT_EQ(Hit(kPalmA, 0), answers.nativeHit) << "also for an untagged host";
}


class BallContactSlotTest : public CoconutTest {
 protected:
  void SetUp() override {
    CoconutTest::SetUp();
    // Node 102's matrix is the identity with translation (10, 20, 30), and both 0x300-byte bone
    // blocks start zeroed.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    std::memcpy(vesk::test::Host(kNodesAt + kNodeBytes * 102 + 0x6C), matrix, sizeof matrix);
    std::memset(vesk::test::Host(kBones), 0, 2 * 0x300);
  }
  static void Touch(bool inside) {
    const float centre[3] = {10, 20, 30};
    const float away[3] = {0, 0, 0};
    // Puts the bone at +0x340 either on node 102's translation or at the origin.
    std::memcpy(vesk::test::Host(kBones + 0x300 + 0x40), inside ? centre : away, sizeof centre);
  }
  void Launch() {
    // Both flags are set, as in a ball in flight.
    Row().ball.launched = 1;
    Row().ball.armed = 1;
  }
  // NewLog drains the log, so each count covers only the lines since the previous call.
  size_t ContactLines() {
    size_t count = 0;
    for (const std::string& line : NewLog()) count += line.rfind("FIREWORKS contact:", 0) == 0 ? 1 : 0;
    return count;
  }
  static constexpr uint32_t kBones = 0xFCAEB0;
};

TEST_F(BallContactSlotTest, ABallContactHoldsAndFinishesTheBall) {
  Touch(true);
  Launch();
  // A contact inside returns 19, holds for 60 and finishes the ball; a second contact with no ball
  // in flight answers 0.
  EXPECT_EQ(FireworksContact(Interface(), 1, 0, 0), 19);
  EXPECT_EQ(Row().ball.contactHold, 60);
  EXPECT_EQ(Row().ball.launched, 0) << "finished";
  EXPECT_EQ(BallCounts().finishes, 1u);
  EXPECT_EQ(BallCounts().finishByContact, 1);
  EXPECT_EQ(ContactLines(), 1u);
  EXPECT_EQ(FireworksContact(Interface(), 1, 0, 0), 0) << "no ball in flight";
}

TEST_F(BallContactSlotTest, OtherContactsAreLoggedEveryThirtiethAndTheLogStopsAt120) {
  Touch(false);
  Launch();
  for (uint32_t i = 0; i < 61; ++i) EXPECT_EQ(FireworksContact(Interface(), 1, 0, 0), 0);
  // With no contact, lines are written on the 1st, 31st and 61st calls.
  EXPECT_EQ(ContactLines(), 3u) << "the 1st, 31st and 61st";
  Touch(true);
  for (uint32_t i = 0; i < 118; ++i) {
    Launch();
    FireworksContact(Interface(), 1, 0, 0);
  }
  // The 3 earlier lines plus 117 reach the limit of 120, so the 118th finish is not logged.
  EXPECT_EQ(ContactLines(), 117u);
  // The hold is cleared so the next contact can be seen setting it to 60 again.
  Row().ball.contactHold = 0;
  Launch();
  EXPECT_EQ(FireworksContact(Interface(), 1, 0, 0), 19) << "after 120 lines the contact still finishes";
  EXPECT_EQ(Row().ball.contactHold, 60);
  EXPECT_EQ(Row().ball.launched, 0);
  EXPECT_EQ(ContactLines(), 0u);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
