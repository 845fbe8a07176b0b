// The round table's rules: starts kept ascending and apart, the round of a frame, the
// instant point of a round and what one FIGHT moment decides.
#include <gtest/gtest.h>

#include <initializer_list>

#include "rollback/takeover/rounds/round_table.h"

namespace vesk::rollback {
namespace {

RoundStarts TableOf(std::initializer_list<int32_t> starts) {
  RoundStarts table = {};
  for (int32_t f : starts) EXPECT_TRUE(AddRoundStart(table, f)) << f;
  return table;
}

TEST(RoundTable, StartsAreKeptAscendingWhateverOrderTheyAreSeen) {
  const RoundStarts table = TableOf({2000, 500, 3500, 1200});
  ASSERT_EQ(table.count, 4u);
  EXPECT_EQ(table.start[0], 500);
  EXPECT_EQ(table.start[1], 1200);
  EXPECT_EQ(table.start[2], 2000);
  EXPECT_EQ(table.start[3], 3500);
}

TEST(RoundTable, AStartWithin120FramesOfAKnownOneIsNotRecordedAgain) {
  struct Case {
    int32_t frame;
    bool recorded;
  } cases[] = {
      {1100, false},  // 100 after
      {900, false},   // 100 before
      {1120, false},  // the limit itself
      {880, false},
      {1121, true},  // just past it on either side
      {879, true},
  };
  for (const Case& c : cases) {
    RoundStarts table = TableOf({1000});
    EXPECT_EQ(AddRoundStart(table, c.frame), c.recorded) << c.frame;
    EXPECT_EQ(table.count, c.recorded ? 2u : 1u) << c.frame;
  }
}

TEST(RoundTable, NearFrameZeroNothingWraps) {
  RoundStarts table = TableOf({5});
  EXPECT_FALSE(AddRoundStart(table, 0));
  EXPECT_FALSE(AddRoundStart(table, 125));
  EXPECT_TRUE(AddRoundStart(table, 126));
  // Frames at both ends of the range are far apart, not 16 frames apart.
  RoundStarts ends = TableOf({INT32_MAX - 10});
  EXPECT_TRUE(AddRoundStart(ends, INT32_MIN + 5));
  ASSERT_EQ(ends.count, 2u);
  EXPECT_EQ(ends.start[0], INT32_MIN + 5);
}

TEST(RoundTable, ASeventeenthStartIsNotRecorded) {
  RoundStarts table = {};
  for (int32_t i = 0; i < 16; ++i) ASSERT_TRUE(AddRoundStart(table, 1000 + i * 1000));
  EXPECT_FALSE(AddRoundStart(table, 100000));
  EXPECT_FALSE(AddRoundStart(table, 100));  // not even before the others
  EXPECT_EQ(table.count, 16u);
  EXPECT_EQ(table.start[0], 1000);
  EXPECT_EQ(table.start[15], 16000);
}

TEST(RoundTable, RoundOfFrameAndNearRoundStart) {
  const RoundStarts table = TableOf({500, 1200, 2000});
  struct Case {
    int32_t frame;
    int32_t round;
  } rounds[] = {{0, kNoRound}, {499, kNoRound}, {500, 0}, {1199, 0}, {1200, 1}, {1999, 1}, {2000, 2}, {90000, 2}};
  for (const auto& c : rounds) EXPECT_EQ(RoundOfFrame(table, c.frame), c.round) << c.frame;

  EXPECT_TRUE(NearRoundStart(table, 1, 1170));
  EXPECT_TRUE(NearRoundStart(table, 1, 1230));
  EXPECT_FALSE(NearRoundStart(table, 1, 1169));
  EXPECT_FALSE(NearRoundStart(table, 1, 1231));
  EXPECT_FALSE(NearRoundStart(table, 3, 2000));  // unknown round
  EXPECT_FALSE(NearRoundStart(table, kNoRound, 500));
}

// Three known rounds; the held checkpoint is round 1's, at its start; rounds 0 and 2
// have valid blocks at their starts.
struct PointCase {
  const char* name;
  uint32_t roundPoints;
  bool inControl;
  bool returnBarred;
  int32_t heldFrame;
  // The menu's labels per round: bit i = round i shown "instant".
  uint32_t bankBitsCurrent1;
};

TEST(RoundPoint, TheMenuShowsInstantRoundsByRoundPoints) {
  const RoundStarts table = TableOf({500, 1200, 2000});
  const BankSlotFacts slots[3] = {{true, 505}, {false, 1200}, {true, 1990}};
  const PointCase cases[] = {
      // Nothing kept: the menu shows no "instant" (even a held take checkpoint at a
      // start is a take, not a round point: the bank round is none).
      {"points 0", 0, false, false, 1200, 0b000},
      // Only the current round can be instant.
      {"points 1", 1, false, false, 1200, 0b010},
      {"points 1, held checkpoint away from the start", 1, false, false, 1300, 0b000},
      {"points 1, return barred", 1, false, true, 1200, 0b000},
      // Every banked round plus the held one.
      {"points 2", 2, false, false, 1200, 0b111},
      {"points 2, held checkpoint away from the start", 2, false, false, 1300, 0b101},
      {"points 2, in control", 2, true, false, 1200, 0b000},
  };
  for (const PointCase& c : cases) {
    const RoundPointFacts facts = {c.inControl, c.roundPoints, c.roundPoints == 0 ? kNoRound : 1,
                                   true, c.returnBarred, c.heldFrame};
    auto available = [&](int32_t r) { return RoundPointAvailableFor(table, r, facts, slots[r]); };
    EXPECT_EQ(RoundMenuBankBits(table, c.roundPoints, 1, available), c.bankBitsCurrent1) << c.name;
  }
}

TEST(RoundPoint, ABlockAwayFromItsStartOrOfAnUnknownRoundGivesNoPoint) {
  const RoundStarts table = TableOf({500, 1200});
  const RoundPointFacts facts = {false, 2, kNoRound, false, false, -1};
  EXPECT_TRUE(RoundPointAvailableFor(table, 0, facts, {true, 530}));
  EXPECT_FALSE(RoundPointAvailableFor(table, 0, facts, {true, 531}));
  EXPECT_FALSE(RoundPointAvailableFor(table, 0, facts, {false, 500}));
  EXPECT_FALSE(RoundPointAvailableFor(table, 2, facts, {true, 500}));
  EXPECT_FALSE(RoundPointAvailableFor(table, kNoRound, facts, {true, 500}));
}

RoundStartFacts Playing(int32_t frame) {
  RoundStartFacts facts = {};
  facts.replayPlaying = true;
  facts.fight = true;
  facts.frame = frame;
  facts.sourceRound = kNoRound;
  facts.roundPoints = 2;
  facts.catchUpTarget = -1;
  return facts;
}

TEST(RoundStart, OnlyTheRisingFightByteOfAPlayingReplayCounts) {
  RoundStarts table = {};
  RoundStartFacts held = Playing(500);
  held.fightBefore = true;
  EXPECT_FALSE(RoundStartStep(table, held).started);
  RoundStartFacts stopped = Playing(500);
  stopped.replayPlaying = false;
  EXPECT_FALSE(RoundStartStep(table, stopped).started);
  EXPECT_EQ(table.count, 0u);

  const RoundStartOutcome out = RoundStartStep(table, Playing(500));
  EXPECT_TRUE(out.started);
  EXPECT_TRUE(out.recorded);
  EXPECT_TRUE(out.requestCheckpoint);
  EXPECT_EQ(out.pendingBankRound, 0);
  // Seen again (the replay run again): not recorded, still a round checkpoint.
  const RoundStartOutcome again = RoundStartStep(table, Playing(560));
  EXPECT_FALSE(again.recorded);
  EXPECT_TRUE(again.requestCheckpoint);
  EXPECT_EQ(again.pendingBankRound, 0);
}

TEST(RoundStart, ARoundCheckpointIsAskedOnlyWhileTheReplayPlaysByItself) {
  struct Case {
    const char* name;
    void (*change)(RoundStartFacts&);
    bool request;
  } cases[] = {
      {"by itself", [](RoundStartFacts&) {}, true},
      {"points 0", [](RoundStartFacts& f) { f.roundPoints = 0; }, false},
      {"points 1", [](RoundStartFacts& f) { f.roundPoints = 1; }, true},
      {"in control", [](RoundStartFacts& f) { f.inControl = true; }, false},
      {"choice open", [](RoundStartFacts& f) { f.choiceOpen = true; }, false},
      {"catch-up far", [](RoundStartFacts& f) { f.catchUpTarget = 1500; f.catchUpBackSeen = true; }, false},
      {"catch-up 2 short", [](RoundStartFacts& f) { f.catchUpTarget = 1202; f.catchUpBackSeen = true; }, true},
      {"catch-up 3 short", [](RoundStartFacts& f) { f.catchUpTarget = 1203; f.catchUpBackSeen = true; }, false},
      {"catch-up at, back not seen", [](RoundStartFacts& f) { f.catchUpTarget = 1200; }, false},
      {"catch-up at, restarting",
       [](RoundStartFacts& f) { f.catchUpTarget = 1200; f.catchUpBackSeen = true; f.restarting = true; }, false},
  };
  for (const Case& c : cases) {
    RoundStarts table = TableOf({500});
    RoundStartFacts facts = Playing(1200);
    c.change(facts);
    const RoundStartOutcome out = RoundStartStep(table, facts);
    EXPECT_TRUE(out.recorded) << c.name;
    EXPECT_EQ(out.requestCheckpoint, c.request) << c.name;
    EXPECT_EQ(out.pendingBankRound, c.request ? 1 : kNoRound) << c.name;
  }
}

TEST(RoundStart, ARunToTheNextRoundEndsInALaterRoundAndThenAsksForItsCheckpoint) {
  RoundStarts table = TableOf({500});
  RoundStartFacts facts = Playing(520);  // round 0's start seen again: not later
  facts.runToNextRound = true;
  facts.sourceRound = 0;
  facts.catchUpTarget = 0x7FFFFFFF;
  facts.catchUpBackSeen = true;
  RoundStartOutcome out = RoundStartStep(table, facts);
  EXPECT_FALSE(out.endRunToNextRound);
  EXPECT_FALSE(out.requestCheckpoint);

  facts.frame = 1300;
  out = RoundStartStep(table, facts);
  EXPECT_TRUE(out.endRunToNextRound);
  EXPECT_TRUE(out.requestCheckpoint);
  EXPECT_EQ(out.pendingBankRound, 1);
}

}  // namespace
}  // namespace vesk::rollback
