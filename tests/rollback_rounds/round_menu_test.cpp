// The round menu's rows and moves: the NEXT ROUND row, the d-pad before the stick, and
// the selection wrapping both ways.
#include <gtest/gtest.h>

#include "rollback/takeover/rounds/round_menu_rules.h"

namespace vesk::rollback {
namespace {

TEST(RoundMenu, TheNextRoundRowFollowsTheLastKnownRound) {
  EXPECT_EQ(RoundMenuRows(3, true), 4);
  EXPECT_EQ(RoundMenuRows(3, false), 3);
  EXPECT_EQ(RoundMenuRows(1, true), 2);
}

TEST(RoundMenu, TheSelectionWrapsBothWays) {
  struct Case {
    int32_t selection;
    int direction;
    int32_t rows;
    int32_t moved;
  } cases[] = {
      {0, -1, 4, 3},  // upward past the first row: the last (NEXT ROUND)
      {3, 1, 4, 0},   // downward past the last: the first
      {1, -1, 4, 0}, {1, 1, 4, 2}, {2, 0, 4, 2}, {0, -1, 1, 0}, {0, 1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MoveRoundSelection(c.selection, c.direction, c.rows), c.moved) << c.selection << " " << c.direction;
}

TEST(RoundMenu, TheDpadComesFirstThenAChangeOfTheSticksVerticalDirection) {
  struct Case {
    uint32_t pressed;
    int stick;
    int previous;
    int direction;
  } cases[] = {
      {kPadUp, 2, 0, -1},
      {kPadDown, -2, 0, 1},
      {0x4, 0, 0, 0},  // left: not a menu move
      {0, 2, 0, 1},
      {0, -2, 0, -1},
      {0, 2, 2, 0},    // held: no change, no move
      {0, -2, 2, -1},  // swung through
      {0, 1, 0, 0},    // the first axis does not move the menu
      {0, 0, 2, 0},    // back to the middle
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundMenuDirection(c.pressed, c.stick, c.previous), c.direction)
        << c.pressed << " " << c.stick << " " << c.previous;
}

}  // namespace
}  // namespace vesk::rollback

namespace vesk::rollback {
namespace {

constexpr uint32_t kRewind = 0x200;

TEST(RewindHold, AShortPressWithoutARoundButtonReachesTheHost) {
  RewindHold hold;
  const uint32_t pressed[4] = {0, kRewind, 0, 0};
  const uint32_t none[4] = {};
  EXPECT_EQ(FollowRewindHold(hold, pressed, 4, kRewind), -1);
  EXPECT_EQ(FollowRewindHold(hold, pressed, 4, kRewind), -1);
  EXPECT_EQ(FollowRewindHold(hold, none, 4, kRewind), 1);  // released: back into pad 1's record
  EXPECT_EQ(FollowRewindHold(hold, none, 4, kRewind), -1);  // once

  uint32_t record[2] = {0x1, 0x10};
  PutBackRewind(record, kRewind);
  EXPECT_EQ(record[0], 0x1u | kRewind);
  EXPECT_EQ(record[1], 0x10u | kRewind);
}

TEST(RewindHold, APressThatSkippedOrOpenedTheMenuStaysWithUs) {
  RewindHold hold;
  const uint32_t pad2[4] = {0, 0, kRewind | 0x2000, 0};
  const uint32_t both[4] = {kRewind, 0, kRewind, 0};
  const uint32_t none[4] = {};
  FollowRewindHold(hold, pad2, 4, kRewind);
  hold.acted = true;  // next round pressed meanwhile
  FollowRewindHold(hold, both, 4, kRewind);
  EXPECT_EQ(hold.pad, 2);  // the first pad holding it stays the one
  EXPECT_EQ(FollowRewindHold(hold, none, 4, kRewind), -1);
  // A new hold starts without the old action.
  FollowRewindHold(hold, both, 4, kRewind);
  EXPECT_FALSE(hold.acted);
  EXPECT_EQ(FollowRewindHold(hold, none, 4, kRewind), 0);
}

}  // namespace
}  // namespace vesk::rollback
