// How a round is reached: the plans of the next-round skip and of a round chosen in the
// menu, over three known rounds starting at 500, 1200 and 2000.
#include <gtest/gtest.h>

#include "rollback/takeover/rounds/round_jump.h"

namespace vesk::rollback {
namespace {

// Rounds 0, 1 and 2 start at frames 500, 1200 and 2000; each add is expected to succeed.
RoundStarts ThreeRounds() {
  RoundStarts table = {};
  for (int32_t f : {500, 1200, 2000}) EXPECT_TRUE(AddRoundStart(table, f));
  return table;
}

enum class Way { BankLoad, HeldReturn, RunAhead, Restart, UntilNext };

// An instant plan is a bank load when it names a bank round, and otherwise a return to the held
// checkpoint. A run plan either runs until the next start is seen, restarts, or runs ahead.
Way WayOf(const RoundRunPlan& plan) {
  if (plan.instant) return plan.bankLoadRound != kNoRound ? Way::BankLoad : Way::HeldReturn;
  if (plan.kind == kRoundJumpToNext) return Way::UntilNext;
  return plan.restart ? Way::Restart : Way::RunAhead;
}

TEST(RoundJump, NextRoundRunsToTheNextKnownStartOrUntilOneIsSeen) {
  const RoundStarts table = ThreeRounds();
  struct Case {
    int32_t frame;
    Way way;
    int32_t target;
    int32_t source;
  } cases[] = {
      {100, Way::RunAhead, 500, kNoRound},
      {800, Way::RunAhead, 1200, 0},
      {1200, Way::RunAhead, 2000, 1},
      {2100, Way::UntilNext, kRunUntilNextStart, 2},
  };
  // Frame 100 is before round 0, so there is no source round and the run aims at 500. Frame 1200
  // is round 1's own start and counts as inside it, so the target is 2000. At 2100 no later start
  // is known.
  for (const Case& c : cases) {
    const RoundRunPlan plan = PlanNextRound(table, c.frame);
    EXPECT_EQ(WayOf(plan), c.way) << c.frame;
    EXPECT_EQ(plan.target, c.target) << c.frame;
    EXPECT_EQ(plan.sourceRound, c.source) << c.frame;
    EXPECT_TRUE(plan.backSeen) << c.frame;
  }
  // With no known starts, the skip can only run until a start is seen.
  EXPECT_EQ(WayOf(PlanNextRound(RoundStarts{}, 300)), Way::UntilNext);
}

TEST(RoundJump, AMenuChoiceIsInstantOnlyWhereTheRoundPointsAllowIt) {
  const RoundStarts table = ThreeRounds();
  struct Case {
    const char* name;
    int32_t round;
    int32_t frame;
    bool fromMenu;
    uint32_t roundPoints;
    int32_t currentBankRound;
    bool available;
    Way way;
    int32_t target;  // of a run
  } cases[] = {
      {"earlier banked round", 0, 2100, true, 2, 2, true, Way::BankLoad, 0},
      {"earlier round without a point", 0, 2100, true, 0, kNoRound, false, Way::Restart, 500},
      {"points 1, earlier round", 0, 2100, true, 1, 2, true, Way::Restart, 500},
      {"points 1, the current round held", 2, 2100, true, 1, 2, true, Way::HeldReturn, 0},
      {"points 2, the current round held", 2, 2100, true, 2, 2, true, Way::HeldReturn, 0},
      {"points 2, the current round held by another", 2, 2100, true, 2, 0, true, Way::BankLoad, 0},
      {"points 2, a later banked round", 2, 1500, true, 2, 1, true, Way::BankLoad, 0},
      {"points 1, a later round", 2, 1500, true, 1, 1, true, Way::RunAhead, 2000},
      {"points 2, the current round ahead of nothing", 1, 1100, true, 2, kNoRound, true, Way::BankLoad, 0},
      {"the NEXT ROUND row", 3, 2100, true, 2, 2, true, Way::UntilNext, kRunUntilNextStart},
      {"a failed instant jump repeated", 0, 2100, false, 2, 2, true, Way::Restart, 500},
  };
  for (const Case& c : cases) {
    // The third fact says whether the held checkpoint is ready: true here, and false in the test
    // below.
    const RoundJumpFacts facts = {c.roundPoints, c.currentBankRound, true, c.available};
    const RoundRunPlan plan = PlanRoundJump(table, c.round, c.frame, c.fromMenu, facts);
    EXPECT_EQ(WayOf(plan), c.way) << c.name;
    if (plan.instant) {
      // An instant plan keeps the chosen round; only a bank load also names it as the round to
      // load.
      EXPECT_EQ(plan.keptRound, c.round) << c.name;
      if (c.way == Way::BankLoad) EXPECT_EQ(plan.bankLoadRound, c.round) << c.name;
    } else {
      EXPECT_EQ(plan.target, c.target) << c.name;
      // A run that does not restart is expected to mark back as seen. For example, reaching round
      // 0 from 2100 without a point restarts to aim at 500, with backSeen false.
      EXPECT_EQ(plan.backSeen, !plan.restart) << c.name;
    }
  }
}

TEST(RoundJump, AHeldCheckpointNotReadyIsLoadedFromTheBank) {
  const RoundStarts table = ThreeRounds();
  // Points 2 with bank round 2 would return to the held checkpoint. With it not ready, the plan
  // loads round 2 from the bank instead and marks no instant return.
  const RoundJumpFacts facts = {2, 2, false, true};
  const RoundRunPlan plan = PlanRoundJump(table, 2, 2100, true, facts);
  EXPECT_TRUE(plan.instant);
  EXPECT_EQ(plan.bankLoadRound, 2);
  EXPECT_FALSE(plan.instantReturn);
}

}  // namespace
}  // namespace vesk::rollback
