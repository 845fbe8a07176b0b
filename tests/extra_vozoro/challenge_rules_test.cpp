// The challenge elements' decisions, worked out by hand: which rows the list shows,
// when the strip, box and flash show and say "cleared", when the exercise's success
// cue plays, and where the flash lands as it zooms and fades.
#include <gtest/gtest.h>

#include "extra/training/vozoro_zudozivu/challenge_overlay.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// ListWindowFor shows at most 12 rows, starting six above the selection and clamped to 0 and to
// count − 12. With 30 rows, selection 10 starts at 4 and selection 29 at 18; with fewer than 12
// rows, all of them show from 0.
TEST(ChallengeList, ShowsTwelveRowsAroundTheSelectionWithinTheList) {
  struct Case {
    int32_t count, selection, first, rows;
  };
  for (const Case c : {Case{30, 0, 0, 12}, Case{30, 10, 4, 12}, Case{30, 29, 18, 12}, Case{5, 4, 0, 5},
                       Case{12, 11, 0, 12}, Case{13, 12, 1, 12}, Case{1, 0, 0, 1}}) {
    const ListWindow window = ListWindowFor(c.count, c.selection);
    EXPECT_EQ(window.first, c.first) << c.count << "/" << c.selection;
    EXPECT_EQ(window.rows, c.rows) << c.count << "/" << c.selection;
  }
}

TEST(ChallengeElements, ShowInTrainingWithTheListClosedWhileAnExerciseOrAClearingIsOn) {
  const uint32_t now = 50000;
  ChallengeState base;
  base.count = 3;
  base.current = 1;
  struct Case {
    const char* what;
    bool training, listOpen, armed, hold;
    int32_t current;
    uint32_t clearedTime;
    bool shown;
  };
  // The fresh clearing is 1299 ms old and the old one 1301. The "| 1" keeps the stamp non-zero,
  // because 0 means no clearing. Being out of training, having the list open or having current
  // equal to count hides the elements whatever else holds.
  for (const Case c : {Case{"armed", true, false, true, false, 1, 0, true},
                       Case{"hold", true, false, false, true, 1, 0, true},
                       Case{"fresh clearing", true, false, false, false, 1, (now - 1299) | 1, true},
                       Case{"old clearing", true, false, false, false, 1, now - 1301, false},
                       Case{"idle", true, false, false, false, 1, 0, false},
                       Case{"out of training", false, false, true, true, 1, 0, false},
                       Case{"list open", true, true, true, true, 1, 0, false},
                       Case{"past the last", true, false, true, true, 3, 0, false}}) {
    ChallengeState state = base;
    state.listOpen = c.listOpen;
    state.successHold = c.hold;
    state.current = c.current;
    state.clearedTime = c.clearedTime;
    EXPECT_EQ(ElementsShown(state, c.training, c.armed, now), c.shown) << c.what;
  }
  // The age is now − clearedTime and must stay under 1300: 2300 − 1001 = 1299 passes, while 2301 −
  // 1001 = 1300 does not.
  EXPECT_FALSE(RecentlyCleared(0, 100));
  EXPECT_TRUE(RecentlyCleared(1001, 2300));
  EXPECT_FALSE(RecentlyCleared(1001, 2301));
}

TEST(ChallengeElements, HighlightNeedsAHoldOrAFreshClearingOfAClearedChallenge) {
  ChallengeState state;
  state.cleared = 1;
  state.successHold = true;
  // Highlight also needs cleared to be non-zero. Without a hold, 9000 − 8001 = 999 ms counts as
  // fresh and 9301 − 8001 = 1300 does not.
  EXPECT_TRUE(Highlight(state, 9000));
  state.cleared = 0;
  EXPECT_FALSE(Highlight(state, 9000));
  state = {};
  state.cleared = 1;
  state.clearedTime = 8001;
  EXPECT_TRUE(Highlight(state, 9000));
  EXPECT_FALSE(Highlight(state, 9301));
}

TEST(SuccessCue, PlaysOnceForABlockOfTheChallengesMoveDuringAnArmedExercise) {
  SuccessWatch watch;
  struct Step {
    const char* what;
    SuccessSignals signals;
    bool cue;
    bool success;
  };
  // The signals are read by position: a new first value starts an exercise and drops success, a
  // rise in the second is a block, and the third is armed. An armed block cues when its fourth
  // value equals the fifth or a non-zero sixth, and only once until the first value changes.
  const Step steps[] = {
      {"an exercise starts", {1, 0, true, 0, 40, 0}, false, false},
      {"its final move is blocked", {1, 1, true, 40, 40, 0}, true, true},
      {"blocked again", {1, 2, true, 40, 40, 0}, false, true},
      {"the next exercise clears it", {2, 2, true, 40, 40, 0}, false, false},
      {"the move the dummy was seen doing is blocked", {2, 3, true, 41, 40, 41}, true, true},
      {"a block while disarmed", {3, 4, false, 40, 40, 0}, false, false},
      {"another move is blocked", {3, 5, true, 39, 40, 41}, false, false},
      {"a start and a block in one frame", {4, 6, true, 40, 40, 0}, true, true},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(UpdateSuccess(watch, step.signals), step.cue) << step.what;
    EXPECT_EQ(watch.success, step.success) << step.what;
  }
}

TEST(ElementPlaces, TheFlashZoomsAboutTheCentreAndTheStripSitsOnTheReference) {
  const ReferenceFrame frame = FrameFor(1920, 1080);
  struct Case {
    uint32_t age;
    float left, top, right, bottom;
    uint32_t opacity;
  };
  // A zoom of 1.35 at age 0 turns 640 × 170 into 864 × 229.5 about (960, 540): 960 − 432 − 0.5 =
  // 527.5 and 540 − 114.75 − 0.5 = 424.75. At 1150 ms the opacity is 255 × 150 / 300, truncated to
  // 127.
  for (const Case c : {Case{0, 527.5f, 424.75f, 1391.5f, 654.25f, 255}, Case{500, 639.5f, 454.5f, 1279.5f, 624.5f, 255},
                       Case{1150, 639.5f, 454.5f, 1279.5f, 624.5f, 127}}) {
    const Quad quad = FlashQuad(frame, 640, 170, c.age);
    EXPECT_FLOAT_EQ(quad.left, c.left) << c.age;
    EXPECT_FLOAT_EQ(quad.top, c.top) << c.age;
    EXPECT_FLOAT_EQ(quad.right, c.right) << c.age;
    EXPECT_FLOAT_EQ(quad.bottom, c.bottom) << c.age;
    EXPECT_EQ(quad.opacity, c.opacity) << c.age;
  }
  // The 2560-wide frame is offset by 320, so reference x 0 lands at 319.5 after the half-pixel
  // shift.
  const Quad strip = ElementQuad(FrameFor(2560, 1080), 0.0, 872.0, 1920, 58);
  EXPECT_FLOAT_EQ(strip.left, 319.5f);
  EXPECT_FLOAT_EQ(strip.top, 871.5f);
  EXPECT_FLOAT_EQ(strip.right, 2239.5f);
  EXPECT_FLOAT_EQ(strip.bottom, 929.5f);
  EXPECT_EQ(strip.opacity, 255u);
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
