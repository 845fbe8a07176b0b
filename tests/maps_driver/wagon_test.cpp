// The wagon scene the driver posts on the update after a wagon hit, the break that comes
// 75 updates after an accepted scene (never while the scene command breaks the wagon
// itself), and the scene test key that posts once per press.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maps/extra_stages/driver/titan_figure.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_state.h"
#include "tests/maps_driver/driver_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using namespace driver_fn;
// Host word of the TITAN state bits; the timed wagon break sets bit 31.
constexpr uint32_t kStateBits = 0x168;
// The line logged when the 75-update countdown breaks the wagon.
constexpr char kTimedBreak[] = "TITAN: wagon broken (timed legacy substitute).";

// Reads a float from the player block of the side, at kPlayerBlocks + side × kPlayerStride + at.
// memcpy avoids reading host bytes through a float pointer.
float PlayerFloat(uint32_t side, uint32_t at) {
  float value;
  std::memcpy(&value, vesk::test::Host(kPlayerBlocks + kPlayerStride * side + at), sizeof value);
  return value;
}

// The titan figure's idle sounds, which its timeline plays while these frames pass, are
// the figure tests' to watch: here they stay silent.
void NoIdleSounds(uint8_t) {}
// The scene effect entries with only the last one, the idle sounds, replaced by a no-op.
constexpr SceneEffectEntries kSilentIdle = {&SpawnSceneEffect1, &SpawnSceneEffect2, &SpawnSceneEffect3,
                                            &SpawnSceneEffect4, &SpawnSceneEffect5, &StopSceneEffects3,
                                            &StopSceneEffects4, &NoIdleSounds};

class WagonTest : public DriverTest {
 protected:
  // Registers scene 0x4F1 for the TITAN stage, puts the driver on that stage and installs the
  // silent entries.
  void SetUp() override {
    DriverTest::SetUp();
    RegisteredScenes() = {{0x4F1, kTitanStage}};
    Answers().stage = kTitanStage;
    SetSceneEffectEntriesForTest(&kSilentIdle);
  }
  // Takes the entries out before the base teardown, so later tests run with the real ones.
  void TearDown() override {
    SetSceneEffectEntriesForTest(nullptr);
    DriverTest::TearDown();
  }
  static HostCall Post(uint32_t side) {
    // The posted sides come as side ^ 1 and then side, so side 1 gives (0, 1) and side 0 gives (1,
    // 0).
    return Call(ScenePost, 0, {0x4F1, Address(kSceneContext), side ^ 1u, side});
  }
  // The break: node 40 hidden with its sound, node 41 shown.
  static std::vector<HostCall> Break() {
    return {Call(NodeSound, 0, {0x401C0000, Node(40), 1, 0}),
            Call(host_fn::Show, 0, {Render(40), 0, Display()}),
            Call(host_fn::Collision, 0, {Solids(), Node(40), 0}),
            Call(host_fn::Show, 0, {Render(41), 1, Display()}),
            Call(host_fn::Collision, 0, {Solids(), Node(41), 1})};
  }
  // Only these functions are compared, so the figure's other calls during the frames do not enter
  // the expectations.
  const std::vector<uint32_t> kWatched = {ScenePost, NodeSound, host_fn::Show, host_fn::Collision};
};

TEST_F(WagonTest, AnAcceptedSceneBreaksTheWagonOnThe75thUpdateAfterItOnce) {
  MakeTitanComponentLive();
  TitanSync().node66Collision = 1;
  TitanSync().node40Rule = 1;
  TitanWagonSide().exchange(1);
  Frame(Titan());
  // One frame posts the scene for side 1. Because node66Collision and node40Rule are set, it then
  // turns node 66's collision on and node 40's off.
  EXPECT_EQ(JournalOf(kWatched), (std::vector<HostCall>{Post(1), Call(host_fn::Collision, 0, {Solids(), Node(66), 1}),
                                                         Call(host_fn::Collision, 0, {Solids(), Node(40), 0})}));
  // Both fighters are moved to (0, 0, -20) and get word +0x1C set to 1.
  for (uint32_t side = 0; side < 2; ++side) {
    EXPECT_EQ(PlayerFloat(side, 0x0C), 0.0f);
    EXPECT_EQ(PlayerFloat(side, 0x10), 0.0f);
    EXPECT_EQ(PlayerFloat(side, 0x14), -20.0f);
    EXPECT_EQ(vesk::test::ReadHostU32(kPlayerBlocks + kPlayerStride * side + 0x1C), 1u);
  }
  // The countdown starts at 75 and the pending side is consumed by this frame.
  EXPECT_EQ(TitanSync().wagonCountdown, 75.0f);
  EXPECT_EQ(TitanSync().wagonPlaced, 1);
  EXPECT_EQ(TitanWagonSide().exchange(kNoWagonSide), kNoWagonSide);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN: wagon scene 0x4F1 for player 1 at (0.00, 0.00, -20.00) accepted."}));

  // Updates 1 to 74 journal nothing and leave bit 31 clear; the next, the 75th, breaks the wagon.
  for (int update = 1; update < 75; ++update) Frame(Titan());
  EXPECT_TRUE(JournalOf(kWatched).empty());
  EXPECT_EQ(HostWord(kStateBits), 0u);
  Frame(Titan());
  EXPECT_EQ(JournalOf(kWatched), Break());
  EXPECT_EQ(HostWord(kStateBits), 1u << 31);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{kTimedBreak}));
  // After the break the countdown is off, and 100 more updates journal nothing.
  for (int update = 0; update < 100; ++update) Frame(Titan());
  EXPECT_TRUE(JournalOf(kWatched).empty());
  EXPECT_EQ(TitanWagonTimer(), kWagonTimerOff);
  // The wagon breaks once per host, whoever asks.
  BreakTitanWagon("again");
  // With bit 31 already set, the later request makes no calls and logs no line.
  EXPECT_TRUE(JournalOf(kWatched).empty());
  EXPECT_TRUE(NewLog().empty());
}

TEST_F(WagonTest, WithTheWagonCommandHookedNoSceneStartsTheTimer) {
  Driver().wagonCommandHooked = 1;
  // While the wagon command is hooked, the scene is posted and logged whether it is accepted or
  // refused, but no countdown is started either way.
  for (const uint8_t accepted : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(accepted);
    Answers().sceneAccepted = accepted;
    TitanWagonSide().exchange(0);
    Frame(Titan());
    EXPECT_EQ(JournalOf({ScenePost}), (std::vector<HostCall>{Post(0)}));
    EXPECT_EQ(TitanWagonTimer(), kWagonTimerOff);
  }
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN: wagon scene 0x4F1 for player 0 at (0.00, 0.00, -20.00) accepted.",
                                                "TITAN: wagon scene 0x4F1 for player 0 at (0.00, 0.00, -20.00) refused."}));
}

TEST_F(WagonTest, ARefusedSceneStartsNoTimer) {
  Answers().sceneAccepted = 0;
  TitanWagonSide().exchange(1);
  Frame(Titan());
  EXPECT_EQ(TitanWagonTimer(), kWagonTimerOff);
  // 80 updates, past the 75 an accepted scene would wait, still leave bit 31 clear.
  for (int update = 0; update < 80; ++update) Frame(Titan());
  EXPECT_EQ(HostWord(kStateBits), 0u);
}

TEST_F(WagonTest, NoSceneIsPostedOffTheTitanStageOrWithoutRegisteredScenes) {
  Answers().stage = kAzuchi1Stage;
  TitanWagonSide().exchange(1);
  Frame(Titan());
  Answers().stage = kTitanStage;
  RegisteredScenes().clear();
  TitanWagonSide().exchange(1);
  Frame(Titan());
  // Neither the other stage nor an empty scene list posts anything.
  EXPECT_TRUE(JournalOf({ScenePost}).empty());
  // The side was taken either way.
  EXPECT_EQ(TitanWagonSide().exchange(kNoWagonSide), kNoWagonSide);
}

TEST_F(WagonTest, TheTestKeyPostsOncePerPress) {
  constexpr uint32_t kKey = 0x75;
  SetSceneTestKey(kKey);
  // The scene posted is 0x4F1, the first registered for the TITAN stage; the Azuchi1 scene and
  // 0x4F2 are never posted.
  RegisteredScenes() = {{0x4ED, kAzuchi1Stage}, {0x4F1, kTitanStage}, {0x4F2, kTitanStage}};
  const HostCall post = Call(ScenePost, 0, {0x4F1, Address(kSceneContext), 1, 0});
  Answers().keyDown = true;
  // A key held over three frames posts once; only after a frame with the key up does the next
  // press post again.
  for (int frame = 0; frame < 3; ++frame) Frame(Titan());
  EXPECT_EQ(JournalOf({ScenePost}), (std::vector<HostCall>{post}));
  Answers().keyDown = false;
  Frame(Titan());
  Answers().keyDown = true;
  Answers().sceneAccepted = 0;
  // The second press posts though the scene is refused, and holding the key for one more frame
  // posts nothing.
  Frame(Titan());
  Frame(Titan());
  EXPECT_EQ(JournalOf({ScenePost}), (std::vector<HostCall>{post}));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"Scenes: test key -> scene 0x4f1 posted on stage 28 (accepted).",
                                                "Scenes: test key -> scene 0x4f1 posted on stage 28 (refused)."}));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
