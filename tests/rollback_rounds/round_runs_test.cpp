// A round plan turned into the takeover's requests, and the end of a run to the next
// round.
#include <gtest/gtest.h>

#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/rounds/round_runs.h"

namespace vesk::rollback {
namespace {

class RoundRunsTest : public ::testing::Test {
 protected:
  // Resetting both before and after each test keeps requests stored by ApplyRoundRunPlan in one
  // test from reaching the next.
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  static void Forget() {
    ResetTakeoverState();
    ResetRoundRuns();
  }
  // Rounds start at frames 500, 1200 and 2000, so frame 2100 used below lies in round 2, the last
  // known one.
  static RoundStarts ThreeRounds() {
    RoundStarts table = {};
    for (int32_t f : {500, 1200, 2000}) EXPECT_TRUE(AddRoundStart(table, f));
    return table;
  }
};

// With no bank round in the facts, the plan for round 0 asks a restart and a catch-up to its
// start, frame 500, with no bank load.
TEST_F(RoundRunsTest, AnEarlierRoundWithoutAPointRestartsAndRunsToItsStart) {
  const RoundJumpFacts facts = {0, kNoRound, false, false};
  ApplyRoundRunPlan(PlanRoundJump(ThreeRounds(), 0, 2100, true, facts));
  EXPECT_EQ(CatchUpTarget.load(), 500);
  EXPECT_EQ(RestartPending.load(), 1u);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 1u);
  EXPECT_EQ(RoundJump.load(), kRoundJumpToStart);
  EXPECT_EQ(InstantReturnRequested.load(), 0u);
  EXPECT_EQ(BankLoadRequest.load(), kNoRound);
}

// Here round 0 comes from the bank instead: no restart or catch-up target, and the jump is kept
// for a reissue.
TEST_F(RoundRunsTest, ABankedRoundIsLoadedAndKeptForARepeat) {
  const RoundJumpFacts facts = {kMaxRoundPoints, 2, true, true};
  ApplyRoundRunPlan(PlanRoundJump(ThreeRounds(), 0, 2100, true, facts));
  EXPECT_EQ(BankLoadRequest.load(), 0);
  EXPECT_EQ(RoundJumpKept.load(), 0);
  EXPECT_EQ(RoundJumpReissue.load(), 1u);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(RestartPending.load(), 0u);
}

// From round 2 no later start is known, so the target is the run-until-next-start marker rather
// than a frame.
TEST_F(RoundRunsTest, NextRoundRunsUntilTheNextStartAndStopsWithTheReplay) {
  ApplyRoundRunPlan(PlanNextRound(ThreeRounds(), 2100));
  EXPECT_EQ(RoundJump.load(), kRoundJumpToNext);
  EXPECT_EQ(RoundJumpSource.load(), 2);
  EXPECT_EQ(CatchUpTarget.load(), kRunUntilNextStart);
  EXPECT_EQ(BackSeen.load(), 1u);
  EXPECT_EQ(RestartFrame.load(), kNoFrame);
  EXPECT_EQ(RestartPending.load(), 0u);

  // Ending the skip clears the target and the jump, as when the replay ends before another round.
  EndRoundSkip("fin du replay, pas de round suivant");
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(RoundJump.load(), kRoundJumpNone);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 0u);
}

}  // namespace
}  // namespace vesk::rollback
