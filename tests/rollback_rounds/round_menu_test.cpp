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
