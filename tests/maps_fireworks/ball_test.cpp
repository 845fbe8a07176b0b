// The ball's diagnostic line and its finish on the synthetic FIREWORKS host: the call
// limit counted with the log off, the finish's counters, node 1 hidden and collision
// off, the row back to idle, and a ball that is not launched left alone.
#include "maps/extra_stages/ball/ball_finish.h"
#include "tests/maps_fireworks/fireworks_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// rfind from position 0 matches only at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST_F(FireworksTest, DiagLineDescribesNodeOne) {
  NewLog();
  LogBallDiag(HostObject(), "frame1");
  const std::vector<std::string> lines = NewLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(StartsWith(lines[0], "FIREWORKS ball diag frame1: owner=")) << lines[0];
  EXPECT_NE(lines[0].find("matrix-diagonal=("), std::string::npos) << lines[0];
}

// Node 1's own flags word, +0x68 of the node (the log masks it; the text has it).
TEST_F(FireworksTest, DiagTextPrintsNodeOnesFlagsWord) {
  // The word is written straight into node 1's +0x68, which the diagnostic text prints in hex.
  vesk::test::WriteHostU32(kNodesAt + kNodeBytes * 1 + 0x68, 0x0BADF00D);
  const std::string text = BallDiagText(HostObject(), "frame1");
  EXPECT_NE(text.find(" nflags=0BADF00D animflags="), std::string::npos) << text;
}

TEST_F(FireworksTest, DiagWithoutNodeOnePrintsZerosAndNeverFaults) {
  NewLog();
  // A node count of 1 leaves no node 1; together with the null object, both lines must print zero
  // vectors.
  SetNodeCount(1);
  LogBallDiag(HostObject(), "init-hidden");
  LogBallDiag(0, "init-hidden");
  const std::vector<std::string> lines = NewLog();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("pos=(0.000,0.000,0.000) matrix-diagonal=(0.000,0.000,0.000)."), std::string::npos) << line;
  }
}

TEST_F(FireworksTest, The81stDiagWritesNothingEvenAfterEightyWithTheLogOff) {
  // Writing the settings and running again reloads them with the log disabled.
  game_.Write(stagetest::kSettings, stagetest::WithBaseline("[Log]\r\nEnabled=0\r\n[Menu]\r\nTiles=1\r\n"));
  RunExtraStages(game_.Path().string() + "\\", &InstallNothing);
  NewLog();
  // These 79 calls count toward the limit of 80 even though nothing is written.
  for (int i = 0; i < 79; ++i) LogBallDiag(HostObject(), "frame20");
  EXPECT_TRUE(NewLog().empty()) << "the log is off";
  // The log switch is dropped and the settings reloaded, so the next line can be written.
  Settings("");
  RunExtraStages(game_.Path().string() + "\\", &InstallNothing);
  NewLog();
  LogBallDiag(HostObject(), "frame60");  // the 80th
  EXPECT_EQ(NewLog().size(), 1u);
  // The 81st call writes nothing, even though only one line has been written.
  LogBallDiag(HostObject(), "finish-before-hide");
  EXPECT_TRUE(NewLog().empty());
}

TEST_F(FireworksTest, FinishOfABallThatIsNotLaunchedDoesNothing) {
  NewLog();
  host.TakeCalls();
  FinishBallBeforeHide(HostObject());
  EXPECT_EQ(BallCounts().finishes, 0u);
  EXPECT_TRUE(NewLog().empty());
  EXPECT_TRUE(Calls().empty());
  // The row's ball state still matches kBallStart byte for byte.
  EXPECT_EQ(std::memcmp(&Row().ball, &kBallStart, sizeof kBallStart), 0);
}

TEST_F(FireworksTest, FinishCountsResetsAndHidesTheBall) {
  Row().ball = {1, 1, 1, 1, 1, 12, 0};
  *vesk::test::Host(kBodiesAt + 0x0C) = 1;
  BallCounts() = {3, 4, 0, 1};
  NewLog();
  host.TakeCalls();
  FinishBallBeforeHide(HostObject());
  EXPECT_EQ(BallCounts().finishes, 5u);
  EXPECT_EQ(BallCounts().finishByContact, 1);
  EXPECT_EQ(BallCounts().contactPending, 0);
  EXPECT_EQ(BallCounts().launches, 3u);
  // Launched, armed and the other flags clear and the delay goes to -1; the first and fifth fields
  // stay 1.
  const BallState idle = {1, 0, 0, 0, 1, -1, 0};  // trigger and player kept
  EXPECT_EQ(std::memcmp(&Row().ball, &idle, sizeof idle), 0);
  EXPECT_EQ(*vesk::test::Host(kBodiesAt + 0x0C), 0);
  const std::vector<std::string> lines = NewLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(StartsWith(lines[0], "FIREWORKS ball diag finish-before-hide:")) << lines[0];
  // Console audio off: no cue; collision off, then node 1 hidden.
  const std::vector<HostCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, host_fn::Collision);
  EXPECT_EQ(calls[0].args, (std::vector<uintptr_t>{Solids(), Node(1), 0}));
  EXPECT_EQ(calls[1].function, host_fn::Show);
  EXPECT_EQ(calls[1].args, (std::vector<uintptr_t>{Render(1), 0, Display()}));
  // The first finish cleared launched, so a second finish counts nothing.
  FinishBallBeforeHide(HostObject());
  EXPECT_EQ(BallCounts().finishes, 5u) << "a finished ball is not launched";
}

TEST_F(FireworksTest, FinishWithoutNodeOneStillResetsTheRow) {
  Row().ball = {0, 1, 0, 1, 0, 3, 0};
  // Without node 1 there are no host calls, but the row is still reset.
  RemoveNode(1);
  host.TakeCalls();
  FinishBallBeforeHide(HostObject());
  EXPECT_EQ(BallCounts().finishes, 1u);
  EXPECT_EQ(Row().ball.launched, 0);
  EXPECT_EQ(Row().ball.launchDelay, -1);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(FireworksTest, FinishLeavesARowOfAnotherVariantAlone) {
  // A row of another variant is left untouched, its launched flag included.
  Row().variant = kVariantTitan;
  Row().ball.launched = 1;
  FinishBallBeforeHide(HostObject());
  EXPECT_EQ(BallCounts().finishes, 0u);
  EXPECT_EQ(Row().ball.launched, 1);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
