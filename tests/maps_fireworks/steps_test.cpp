// The FIREWORKS per-frame steps on the fake host: the ball's launch delay, request,
// launch and flight, the received ball state, the contact shake, the coconut drop and
// fall, and the flames' relighting wave. Expected frames and values are worked out from
// the rules by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "maps/extra_stages/driver/fireworks_steps.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/slots/fireworks_interface.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

// Host offsets as the test reads the host.
constexpr uint32_t kBallTime = 0x63A610;
// kCameraGet through kReceive are host functions that SetUp replaces with the Stand methods;
// kFallCurve, kCamera and kTrackAt are data addresses that the tests write to or compare against.
constexpr uint32_t kCameraGet = 0x2C2820;
constexpr uint32_t kShakeAt = 0x2D1190;
constexpr uint32_t kMotion = 0x639470;
constexpr uint32_t kSound = 0x63C860;
constexpr uint32_t kSetPosition = 0x59B260;
constexpr uint32_t kSetLocal = 0x59B310;
constexpr uint32_t kTransform = 0x444760;
constexpr uint32_t kTransformB = 0x4445D0;
constexpr uint32_t kReceive = 0x59EC00;
// Curve writes one float per fall frame here, four bytes apart, so the fall reads heights that
// each test controls.
constexpr uint32_t kFallCurve = 0x97D120;
// Stand::Camera returns the fake-host address of this offset, and the shake test expects that same
// address as the first shake argument.
constexpr uint32_t kCamera = 0x1E20000;
// SetUp writes 1 at offset +4 and hangs this address on node 1's animation; the flight test writes
// 0 there to end the track and finish the ball.
constexpr uint32_t kTrackAt = 0x1E21000;

// Stand::BallTime returns this value for every player. SetUp zeroes it, so each ball test sets it
// before it requests a launch.
float g_ballTime = 0.0f;
// Points at the fake host's call list only between SetUp and TearDown; a planted function that ran
// outside a test would dereference null.
std::vector<HostCall>* g_seen = nullptr;
// What the receive stand-in decodes into the record (null: no record arrives).
const FireworksSyncState* g_arriving = nullptr;

// Planted calls go into the same list as the host's own calls, so Calls() shows them in call
// order; floats are stored through FloatBits, so tests compare exact bit patterns.
void See(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
  g_seen->push_back({function, self, std::move(args)});
}

// Static functions planted at the host offsets in SetUp. All but Camera, Transform and TransformB
// record their call, and each returns a fixed value or one that the test chose.
struct Stand {
  static float BallTime(uint32_t player) {
    See(kBallTime, 0, {player});
    return g_ballTime;
  }
  static uint32_t Camera() { return FakeConsoleHost::Address(kCamera); }
  static void ShakeAt(uint32_t camera, float x, float y, float z, float w, uint32_t kind, float scale) {
    See(kShakeAt, 0, {camera, FloatBits(x), FloatBits(y), FloatBits(z), FloatBits(w), kind, FloatBits(scale)});
  }
  static void Motion(uint32_t node, uint32_t a, uint32_t b, uint32_t c, float speed) {
    See(kMotion, 0, {node, a, b, c, FloatBits(speed)});
  }
  static void Sound(uint32_t cue, uint32_t node, uint32_t a, uint32_t b) { See(kSound, 0, {cue, node, a, b}); }
  static void SetPosition(uintptr_t node, const float* v) {
    See(kSetPosition, node, {FloatBits(v[0]), FloatBits(v[1]), FloatBits(v[2]), FloatBits(v[3])});
  }
  static void SetLocal(uintptr_t node, const float*) { See(kSetLocal, node, {}); }
  // Zeroes four floats for Transform and sixteen for TransformB, so steps that read these outputs
  // get all-zero vectors and matrices.
  static void Transform(float* out, uint32_t) { std::memset(out, 0, 16); }
  static void TransformB(float* out, uint32_t) { std::memset(out, 0, 64); }
  // Copies five fields of g_arriving into the shared sync record and sets pending to 1. With
  // g_arriving null it only records the call and leaves pending as it was.
  static void Receive(uintptr_t) {
    See(kReceive, 0, {});
    if (g_arriving == nullptr) return;
    FireworksSyncState& r = FireworksSync();
    r.bodyCount = g_arriving->bodyCount;
    r.player = g_arriving->player;
    r.launches = g_arriving->launches;
    r.finishes = g_arriving->finishes;
    r.finishByContact = g_arriving->finishByContact;
    r.pending = 1;
  }
};

class StepsTest : public SlotsTest {
 protected:
  // The functions are planted after the base SetUp. The last two calls drain the calls and log
  // left by setup, so a test's first frame starts from empty lists.
  void SetUp() override {
    SlotsTest::SetUp();
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kBallTime, reinterpret_cast<const void*>(&Stand::BallTime));
    PlantHostFunction(kCameraGet, reinterpret_cast<const void*>(&Stand::Camera));
    PlantHostFunction(kShakeAt, reinterpret_cast<const void*>(&Stand::ShakeAt));
    PlantHostFunction(kMotion, reinterpret_cast<const void*>(&Stand::Motion));
    PlantHostFunction(kSound, reinterpret_cast<const void*>(&Stand::Sound));
    PlantHostFunction(kSetPosition, reinterpret_cast<const void*>(&Stand::SetPosition));
    PlantHostFunction(kSetLocal, reinterpret_cast<const void*>(&Stand::SetLocal));
    PlantHostFunction(kTransform, reinterpret_cast<const void*>(&Stand::Transform));
    PlantHostFunction(kTransformB, reinterpret_cast<const void*>(&Stand::TransformB));
    PlantHostFunction(kReceive, reinterpret_cast<const void*>(&Stand::Receive));
    g_seen = &host.calls;
    g_ballTime = 0.0f;
    g_arriving = nullptr;
    // A counter that lives across tests and is returned by reference; zeroing it keeps one test's
    // flight from carrying into the next.
    BallFlightFrames() = 0;
    // Node 1's animation plays a track until the test ends it.
    WriteHostU32(kTrackAt + 4, 1);
    // Hangs the track at node 1's animation offset 0x9C, so the ball's flight sees a playing
    // track.
    WriteHostU32(kAnimAt + kNodeBytes * 1 + 0x9C, Address(kTrackAt));
    // Kind 16 adds nothing to the delay: 94.5 - 95 = -0.5, which truncates to 0 in the BallDelay
    // cases.
    Fighter(0, 16);
    Calls();
    NewLog();
  }
  // WaveTest pushes a row into the global effects rows, so the rows are cleared here before the
  // base TearDown.
  void TearDown() override {
    g_seen = nullptr;
    FireworksEffectsRows().clear();
    SlotsTest::TearDown();
  }
  static void Fighter(uint32_t player, uint8_t kind) {
    // The fighter kind is byte 4 of the player's block.
    vesk::test::Host(kPlayerBlocksAt + kPlayerBlockBytes * player)[4] = kind;
  }
  // True when this frame's calls showed node 1.
  bool BallShown(const std::vector<HostCall>& calls) {
    // Only a Show of node 1's render handle with visibility 1 counts; a hide (0) does not.
    for (const HostCall& c : calls) {
      if (c.function == host_fn::Show && c.args[0] == Render(1) && c.args[1] == 1) return true;
    }
    return false;
  }
  size_t Count(const std::vector<HostCall>& calls, uint32_t function) {
    size_t n = 0;
    for (const HostCall& c : calls) n += c.function == function ? 1 : 0;
    return n;
  }
  // Requests a launch and returns the frame (1 = the request frame) in which the ball
  // shows, 0 when it does not within limit frames.
  uint32_t ShowFrame(uint32_t limit) {
    // The trigger is set once, and the frame that handles it is frame 1. Kind 3, with delay 0,
    // therefore returns 1, and delay 3 returns 3.
    Row().ball.trigger = 1;
    for (uint32_t frame = 1; frame <= limit; ++frame) {
      FireworksBallSteps(HostObject());
      if (BallShown(Calls())) return frame;
    }
    return 0;
  }
};

// Expected delay = 94.5 - time + the kind's table entry (none past kind 48), summed in single
// precision and truncated towards zero; kind 3 is always 0, and NaN or a sum outside the i32 range
// gives -1.
TEST(BallDelay, FollowsTheSinglePrecisionSumTowardsZero) {
  struct Case {
    uint8_t kind;
    float time;
    int32_t delay;
  };
  const Case cases[] = {
      {3, 500.0f, 0},          // kind 3 shows at once, whatever the time
      {0, 10.0f, 78},          // 94.5 - 10 - 6 = 78.5
      {4, 0.0f, 102},          // 94.5 + 8
      {48, 0.0f, 92},          // the last entry: -2
      {49, 0.0f, 94},          // past the table: nothing added
      {255, 0.0f, 94},
      {1, 100.0f, -12},        // -12.5 towards zero
      {16, 95.0f, 0},          // -0.5 towards zero
      {16, 94.5f, 0},
      {16, 0.50000012f, 94},   // 93.99999988 rounds to 94.0 in single precision
      {16, NAN, -1},
      {16, -3.0e9f, -1},       // beyond the i32 range
  };
  // The failure message names the kind and time, because the cases share one expectation.
  for (const Case& c : cases) {
    EXPECT_EQ(BallLaunchDelay(c.kind, c.time), c.delay) << int(c.kind) << " " << c.time;
  }
}

// Kind 3 launches in its request frame, so the launch counter rises and launchDelay is already
// back to -1 in that frame.
TEST_F(StepsTest, KindThreeShowsInTheRequestFrameAndCountsTheLaunch) {
  Fighter(0, 3);
  g_ballTime = 40.0f;
  EXPECT_EQ(ShowFrame(1), 1u);
  EXPECT_EQ(BallCounts().launches, 1u);
  EXPECT_EQ(Row().ball.armed, 1) << "the launch ran in the same frame";
  EXPECT_EQ(Row().ball.launchDelay, -1);
}

TEST_F(StepsTest, ADelayShowsTheBallThatManyFramesLater) {
  struct Case {
    uint8_t kind;
    float time;
    uint32_t frame;
  };
  // delay d: shown in frame d, the request frame being the first.
  const Case cases[] = {{16, 90.5f, 4}, {49, 93.5f, 1}, {16, 93.0f, 1}, {44, 96.5f, 3}};
  for (const Case& c : cases) {
    // Resets the ball before each case, so the previous launch does not still hold the row when
    // the trigger is set again.
    Row().ball = kBallStart;
    Fighter(0, c.kind);
    g_ballTime = c.time;
    EXPECT_EQ(ShowFrame(10), c.frame) << int(c.kind) << " " << c.time;
  }
}

TEST_F(StepsTest, ANegativeDelayLeavesTheBallLaunchedButNeverShown) {
  // Kind 1 at time 100 gives 94.5 - 100 - 7 = -12.5, which truncates to -12: the ball is launched,
  // but in 200 frames it never shows and the launch is never counted.
  Fighter(0, 1);
  g_ballTime = 100.0f;
  EXPECT_EQ(ShowFrame(200), 0u);
  EXPECT_EQ(Row().ball.launched, 1);
  EXPECT_EQ(Row().ball.launchDelay, -12);
  EXPECT_EQ(BallCounts().launches, 0u);
}

TEST_F(StepsTest, TheTriggerWaitsWhileTheFightObjectGateIsSet) {
  // While the word at fight object +0x78 is nonzero, the trigger stays set and ball time is never
  // queried; one frame after it clears, the trigger is consumed and the ball is launched.
  WriteHostU32(kFightAt + 0x78, 1);
  Row().ball.trigger = 1;
  for (int i = 0; i < 3; ++i) FireworksBallSteps(HostObject());
  EXPECT_EQ(Row().ball.trigger, 1);
  EXPECT_EQ(Count(Calls(), kBallTime), 0u);
  WriteHostU32(kFightAt + 0x78, 0);
  FireworksBallSteps(HostObject());
  EXPECT_EQ(Row().ball.trigger, 0);
  EXPECT_EQ(Row().ball.launched, 1);
}

TEST_F(StepsTest, FlightLogsFramesOneTwentyAndSixtyThenTheTrackEndFinishes) {
  Fighter(0, 3);
  // Kind 3 shows in frame 1, so the loop below counts flight frames from the first frame after the
  // launch.
  ASSERT_EQ(ShowFrame(1), 1u);
  NewLog();
  std::vector<std::pair<uint32_t, std::string>> labels;
  for (uint32_t frame = 1; frame <= 61; ++frame) {
    FireworksBallSteps(HostObject());
    // Only the label before the first colon is kept, so the values that the diagnostics print do
    // not enter the comparison.
    for (const std::string& line : NewLog()) labels.push_back({frame, line.substr(0, line.find(':'))});
  }
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {1, "FIREWORKS ball diag frame1"}, {20, "FIREWORKS ball diag frame20"}, {60, "FIREWORKS ball diag frame60"}};
  EXPECT_EQ(labels, expected);
  // Ending the track is what finishes the flight: launched drops to 0 and finishes counts 1.
  WriteHostU32(kTrackAt + 4, 0);
  FireworksBallSteps(HostObject());
  EXPECT_EQ(Row().ball.launched, 0);
  EXPECT_EQ(BallCounts().finishes, 1u);
}

TEST_F(StepsTest, TheLaunchFramePlaysTheMotionAndNothingElse) {
  Fighter(0, 3);
  Row().ball.trigger = 1;
  FireworksBallSteps(HostObject());
  const std::vector<HostCall> calls = Calls();
  ASSERT_EQ(Count(calls, kMotion), 1u);
  for (const HostCall& c : calls) {
    // The launch frame plays motion on node 1 with 1, 0, 0 at speed 7.0 and leaves the flight
    // counter at 0, so flight frames start being counted in the next frame.
    if (c.function == kMotion) EXPECT_EQ(c.args, (std::vector<uintptr_t>{Node(1), 1, 0, 0, FloatBits(7.0f)}));
  }
  EXPECT_EQ(BallFlightFrames(), 0u);
}

TEST_F(StepsTest, AMissingAnimationResetsTheLaunchedBall) {
  Row().ball = {0, 1, 1, 0, 0, -1, 0};
  // With node 1's animation gone, the step clears launched and launchPending and logs
  // missing-animation as its first line.
  DropAnim(1);
  FireworksBallSteps(HostObject());
  EXPECT_EQ(Row().ball.launched, 0);
  EXPECT_EQ(Row().ball.launchPending, 0);
  EXPECT_NE(NewLog().at(0).find("FIREWORKS ball diag missing-animation"), std::string::npos);
}

TEST_F(StepsTest, AContactFinishShakesTheCameraSixtyFrames) {
  SetNodePosition(1, 1.5f, 2.5f, -3.0f);
  Row().ball.contactHold = 60;
  std::vector<HostCall> shakes;
  for (int frame = 0; frame < 70; ++frame) {
    FireworksBallSteps(HostObject());
    for (const HostCall& c : Calls()) {
      if (c.function == kShakeAt) shakes.push_back(c);
    }
  }
  // Sixty shakes in seventy frames, with the hold left at 0: the hold of 60 is used up and nothing
  // shakes after it.
  ASSERT_EQ(shakes.size(), 60u);
  // Each shake uses the camera address, node 1's position, w = 1.0, kind 4 and scale 1.0.
  EXPECT_EQ(shakes[0].args, (std::vector<uintptr_t>{Address(kCamera), FloatBits(1.5f), FloatBits(2.5f),
                                                     FloatBits(-3.0f), FloatBits(1.0f), 4, FloatBits(1.0f)}));
  EXPECT_EQ(Row().ball.contactHold, 0);
}

class ReceiveTest : public StepsTest {
 protected:
  // Registers the sync record with owner and registeredHost both set to the host object and the
  // slot word pointing at the record's component, sets the mode byte to 1 and sets answers.defer
  // before any record is received.
  void SetUp() override {
    StepsTest::SetUp();
    FireworksSyncState& r = FireworksSync();
    r.owner = r.registeredHost = Address(kHostAt);
    r.slot = Address(kSyncSlotAt);
    WriteHostU32(kSyncSlotAt, HostWordOf(&r.component));
    vesk::test::Host(kModeByteAt)[0] = 1;
    answers.defer = 1;
  }
  // g_arriving points at this stack record only for the one receive step and is set back to null
  // before the record goes out of scope.
  void Arrive(uint32_t launches, uint32_t finishes, uint8_t contact) {
    FireworksSyncState record = {};
    record.bodyCount = 5;
    record.player = 1;
    record.launches = launches;
    record.finishes = finishes;
    record.finishByContact = contact;
    g_arriving = &record;
    FireworksReceiveStep(HostObject());
    g_arriving = nullptr;
  }
};

TEST_F(ReceiveTest, TheFirstRecordOnlyPrimesThenChangesLaunchAndFinish) {
  // The first record only seeds the counters (launches 7) and copies bodyCount 5 into the host
  // body word; it neither launches nor logs.
  Arrive(7, 3, 0);
  EXPECT_EQ(FireworksSync().countersSeeded, 1);
  EXPECT_EQ(FireworksSync().spectatorLaunches, 7u);
  EXPECT_EQ(Row().ball.launched, 0) << "priming only";
  EXPECT_EQ(HostWord(kHostBodyWord), 5u);
  EXPECT_TRUE(NewLog().empty());

  // A launch count of 7 -> 8 starts a spectator launch with delay -1 and aux 1.
  Arrive(8, 3, 0);
  EXPECT_EQ(Row().ball.launched, 1);
  EXPECT_EQ(Row().ball.launchPending, 1);
  EXPECT_EQ(Row().ball.launchDelay, -1);
  EXPECT_EQ(Row().ball.aux, 1u);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"FIREWORKS spectator: ball launch received."}));

  // A finish count of 3 -> 4 with contact set ends the launched ball and starts the 60-frame
  // contact hold that the shake test counts down.
  Arrive(8, 4, 1);
  EXPECT_EQ(Row().ball.launched, 0);
  EXPECT_EQ(Row().ball.contactHold, 60);
  EXPECT_EQ(NewLog().back(), "FIREWORKS spectator: ball finish received.");

  // The finish count rises again, but with no ball launched it is only stored in
  // spectatorFinishes, without a log line.
  Arrive(8, 5, 0);  // not launched: the count is only taken over
  EXPECT_EQ(FireworksSync().spectatorFinishes, 5u);
  EXPECT_TRUE(NewLog().empty());
}

TEST_F(ReceiveTest, NothingArrivesNothingChanges) {
  // Without a record the receive is still called once, and the counters stay unseeded.
  FireworksReceiveStep(HostObject());
  EXPECT_EQ(Count(Calls(), kReceive), 1u);
  EXPECT_EQ(FireworksSync().countersSeeded, 0);
}

// ---- the coconut

class CoconutStepTest : public StepsTest {
 protected:
  void SetUp() override {
    StepsTest::SetUp();
    // Effects on and HideInitNodes off, so only the coconut nodes are hidden in the first frame.
    Settings("FIREWORKS_Effects=1\r\nFIREWORKS_HideInitNodes=0\r\n");
    ResetCoconuts(Address(kHostAt));
    ResetFireworksInterfaceForTest();
    // Fills frames 0..70 of the curve, so the lowest height is 50 - 70 x 0.25 = 32.5 and no fall
    // lands by height.
    for (uint32_t f = 0; f <= 70; ++f) Curve(f, 50.0f - static_cast<float>(f) * 0.25f);  // never below 32.5
    WriteHostU32(0xF8A928, 0);
    NewLog();
    Calls();
  }
  static void Curve(uint32_t frame, float height) {
    // memcpy writes the float's bytes into host memory without an aliasing cast.
    std::memcpy(vesk::test::Host(kFallCurve + 4 * frame), &height, 4);
  }
  void Frame() { FireworksLateSteps(HostObject()); }
};

TEST_F(CoconutStepTest, WithoutHideInitNodesOnlyTheCoconutsHide) {
  Frame();
  std::vector<uintptr_t> hidden;
  for (const HostCall& c : Calls()) {
    // A Show with 0 means hide; the order is the order of the calls, so front and back are the
    // first and last nodes hidden.
    if (c.function == host_fn::Show && c.args[1] == 0) hidden.push_back(c.args[0]);
  }
  ASSERT_EQ(hidden.size(), 24u);  // nodes 5..28
  EXPECT_EQ(hidden.front(), Render(5));
  EXPECT_EQ(hidden.back(), Render(28));
  EXPECT_EQ(NewLog().at(0), "FIREWORKS coconut: nodes hidden (coconuts).");
}

TEST_F(CoconutStepTest, ADropTimerOfSeventyDropsOnFrameSeventyOne) {
  Coconuts().nodesHidden = 1;
  Coconuts().dropArmed = 1;
  Coconuts().dropTimer = 70.0f;
  // After 70 frames with timer 70 nothing falls yet; the 71st frame drops node 17 (17 + 0 landed)
  // and makes one SetLocal call.
  for (int frame = 1; frame <= 70; ++frame) Frame();
  EXPECT_EQ(Coconuts().falling, 0);
  Calls();
  Frame();
  EXPECT_EQ(Coconuts().falling, 1);
  EXPECT_EQ(Coconuts().fallingNode, Node(17));
  const std::vector<HostCall> calls = Calls();
  ASSERT_GE(calls.size(), 1u);
  EXPECT_EQ(Count(calls, kSetLocal), 1u);
}

TEST_F(CoconutStepTest, AFallThatNeverReachesTheGroundLandsAfterSeventyOneFrames) {
  CoconutState& s = Coconuts();
  s.nodesHidden = 1;
  s.falling = 1;
  s.fallingNode = Node(17);
  // With the curve never below 32.5, the fall runs 70 frames and lands in the 71st, counting one
  // more in landed[2].
  for (int frame = 1; frame <= 70; ++frame) Frame();
  EXPECT_EQ(s.falling, 1);
  EXPECT_EQ(s.fallFrames, 70u);
  Frame();
  EXPECT_EQ(s.falling, 0) << "landed";
  EXPECT_EQ(s.landed[2], 1u);
}

TEST_F(CoconutStepTest, AHeightBelowHalfLands) {
  CoconutState& s = Coconuts();
  s.nodesHidden = 1;
  s.falling = 1;
  s.fallingNode = Node(17);
  // The fourth frame reads the 0.49 written at curve index 3 and lands, so the curve index is one
  // behind the frame count.
  Curve(3, 0.49f);
  for (int frame = 1; frame <= 4; ++frame) Frame();
  EXPECT_EQ(s.falling, 0);
  EXPECT_EQ(s.fallFrames, 4u);
}

TEST_F(CoconutStepTest, TheSeventhDropDisarmsWithoutDropping) {
  CoconutState& s = Coconuts();
  s.nodesHidden = 1;
  s.dropArmed = 1;
  s.dropTimer = 0.0f;
  // Six have landed, so an armed drop with its timer run out disarms without choosing a node or
  // placing one.
  s.landed[0] = 2;
  s.landed[1] = 2;
  s.landed[2] = 2;
  Frame();
  EXPECT_EQ(s.dropArmed, 0);
  EXPECT_EQ(s.falling, 0);
  EXPECT_EQ(Count(Calls(), kSetPosition), 0u);
}

// An armed drop whose timer ran out drops a coconut while at most five landed in all
// (node 17 + the landed count), and none from six on.
TEST_F(CoconutStepTest, TheDropLimitIsFiveLandedInAll) {
  const struct {
    uint32_t landed[3];
    bool drops;
  } cases[] = {{{2, 2, 1}, true}, {{0, 5, 0}, true}, {{2, 2, 2}, false}, {{0, 0, 6}, false}};
  for (const auto& c : cases) {
    ResetCoconuts(Address(kHostAt));
    CoconutState& s = Coconuts();
    s.nodesHidden = 1;
    s.dropArmed = 1;
    s.dropTimer = 0.0f;
    // ResetCoconuts above restores every other field, so only landed differs between cases.
    std::copy(std::begin(c.landed), std::end(c.landed), s.landed);
    Calls();
    Frame();
    const uint32_t total = c.landed[0] + c.landed[1] + c.landed[2];
    EXPECT_EQ(s.dropArmed, 0) << total;
    EXPECT_EQ(s.falling, c.drops ? 1 : 0) << total;
    EXPECT_EQ(s.fallingNode, c.drops ? Node(17 + total) : 0u) << total;
    EXPECT_EQ(Count(Calls(), kSetPosition), c.drops ? 1u : 0u) << total;
  }
}

TEST_F(CoconutStepTest, TheDropGoesToTheNearerFighter) {
  CoconutState& s = Coconuts();
  s.nodesHidden = 1;
  s.dropArmed = 1;
  // Player 1 at (9, 0, 4) is nearer the target's first coordinate of 10 than player 0 at the
  // origin, so the drop is placed at player 1's x and z.
  s.target[0] = 10.0f;
  SetPlayer(0, 0.0f, 0.0f, 0.0f, 0, 0);
  SetPlayer(1, 9.0f, 0.0f, 4.0f, 0, 0);
  Frame();
  std::vector<HostCall> positions;
  for (const HostCall& c : Calls()) {
    if (c.function == kSetPosition) positions.push_back(c);
  }
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].args[0], FloatBits(9.0f));
  // The drop height 50 is the curve's frame-0 value from SetUp.
  EXPECT_EQ(positions[0].args[1], FloatBits(50.0f));
  EXPECT_EQ(positions[0].args[2], FloatBits(4.0f));
}

// ---- the wave

class WaveTest : public CoconutStepTest {
 protected:
  void SetUp() override {
    CoconutStepTest::SetUp();
    // Coconuts off, and a fresh row marked as created, so frames run only the wave and build no
    // flames.
    Settings("FIREWORKS_Effects=1\r\nFIREWORKS_Coconuts=0\r\n");
    FireworksEffectsRow row = FreshEffectsRow(Address(kHostAt));
    row.created = 1;
    FireworksEffectsRows().push_back(row);
  }
  // Returns a reference into the vector, which stays valid only while no row is pushed.
  static FireworksEffectsRow& Effects() { return FireworksEffectsRows()[0]; }
  void Toggle(int32_t index) {
    // Flipping toggle twice in one frame brings it back to its old value, which is why two toggles
    // start nothing.
    Effects().toggle ^= 1;
    Effects().toggleIndex = index;
  }
};

TEST_F(WaveTest, TheFlamesAreCreatedOnceEveryRowNodeHasAModel) {
  Effects().created = 0;
  // Nodes 40..51 are the twelve row nodes; erasing node 47's model holds creation back.
  for (uint32_t n = 40; n <= 51; ++n) host.answers.models[Node(n)] = 0x4D4D0001;
  host.answers.models.erase(Node(47));
  Frame();
  EXPECT_EQ(Effects().created, 0);
  EXPECT_TRUE(NewLog().empty());
  host.answers.models[Node(47)] = 0x4D4D0001;
  Frame();
  EXPECT_EQ(Effects().created, 1);
  // No flame resource resolves in this host: none of the twelve braziers is built.
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"FIREWORKS brazier flames: 0/12 actors created."}));
  Frame();
  EXPECT_TRUE(NewLog().empty()) << "created once";
}

TEST_F(WaveTest, AWaveFromRowZeroRelightsTheEvenRowsAndEndsAtTwelve) {
  Toggle(0);
  Frame();
  // The wave starts in its first frame with the fronts two rows on each side of row 0.
  EXPECT_EQ(Effects().leftFront, -2);
  EXPECT_EQ(Effects().rightFront, 2);
  std::vector<int32_t> relit;
  int32_t right = Effects().rightFront;
  // The 40-frame bound stops the loop if the wave never ends; each change of the right front
  // records the row that was relit.
  for (int frame = 0; frame < 40 && Effects().waveActive == 1; ++frame) {
    Frame();
    if (Effects().rightFront != right) relit.push_back(right);
    right = Effects().rightFront;
  }
  EXPECT_EQ(relit, (std::vector<int32_t>{2, 4, 6, 8, 10}));
  EXPECT_EQ(Effects().rightFront, 12);
  EXPECT_EQ(Effects().waveActive, 0);
  // The wave ends with the right front at 12, the countdown at 5 and waveActive cleared.
  EXPECT_EQ(Effects().waveCountdown, 5);
}

TEST_F(WaveTest, TwoTogglesInOneFrameStartNothing) {
  Toggle(4);
  Toggle(4);
  Frame();
  EXPECT_EQ(Effects().waveActive, 0);
  // With the toggle unchanged, no wave runs and the origin stays -1.
  EXPECT_EQ(Effects().waveOrigin, -1);
}

TEST_F(WaveTest, ASecondWaveWithinThirtyFramesKeepsTheRunningWindow) {
  Toggle(5);
  Frame();
  EXPECT_EQ(Effects().burstWindow, 30) << "a fresh window: the burst variant";
  for (int frame = 0; frame < 10; ++frame) Frame();
  Toggle(7);
  Frame();
  // The window opened at 30 and lost one per frame over the eleven frames since (10 + the toggle
  // frame), giving 19; the second wave did not reset it.
  EXPECT_EQ(Effects().burstWindow, 19) << "not restarted: the relit variant";
  EXPECT_EQ(Effects().waveOrigin, 7);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
