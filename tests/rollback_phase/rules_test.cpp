// The per-step core's rules against values worked out by hand: fights and rounds, the
// arming conditions, the order of steps, the barrier and its stable window, and the
// speed factors a restore puts back.
#include <gtest/gtest.h>

#include "rollback/phase/arming/prepare_photos.h"
#include "rollback/phase/step/step_rules.h"

namespace vesk::rollback {
namespace {

// Cases as (seen, frame, lastSeen, expected). A first step of all always starts a fight. After
// that, only a frame more than 60 below the last one seen does: 439 after 500 is 61 back and
// starts one, 440 is 60 back and does not. A frame equal to or after the last one never does. 0
// after 61 starting a fight while 0 after 60 does not shows the distance is taken without wrapping
// at zero.
TEST(PhaseRules, AReplayJumpingBackMoreThanSixtyFramesStartsANewFight) {
  const struct {
    bool seen;
    uint32_t frame;
    uint32_t lastSeen;
    bool expected;
  } cases[] = {
      {false, 500, 0, true},   // the first step of all
      {true, 500, 499, false}, {true, 500, 500, false},
      {true, 439, 500, true},   // 61 back
      {true, 440, 500, false},  // 60 back
      {true, 0, 61, true},      {true, 0, 60, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartsNewFight(c.seen, c.frame, c.lastSeen), c.expected) << c.frame << " after " << c.lastSeen;
}

// A new round needs the byte at least three above the stored one: 4 over 1 and 3 over 0 count, 3
// over 1 and 2 over 0 do not. 255 over 252 counts at the top of the range. A fall such as 0 from
// 200 never counts, even though it would read as a rise of 56 if the byte wrapped.
TEST(PhaseRules, ARoundByteRisingByThreeStartsANewRound) {
  const struct {
    uint8_t now;
    uint8_t stored;
    bool expected;
  } cases[] = {{4, 1, true}, {3, 1, false}, {1, 1, false}, {3, 0, true}, {2, 0, false}, {0, 200, false}, {255, 252, true}};
  for (const auto& c : cases) EXPECT_EQ(StartsNewRound(c.now, c.stored), c.expected) << +c.now << " " << +c.stored;
}

TEST(PhaseRules, ArmingWaitsForASteadyRound) {
  // Every count here sits exactly at its minimum: 60 steps in the round, 30 steady zone steps, 5
  // steady state steps. So each case below that lowers one of them by one must fail.
  const ArmingView steady{60, 30, 5, false, 700, 0};
  EXPECT_TRUE(ArmingAllowed(steady));
  // Each case names the single field it changes from the steady view and the verdict expected.
  const struct {
    const char* name;
    void (*change)(ArmingView&);
    bool expected;
  } cases[] = {
      {"59 steps in the round", [](ArmingView& v) { v.stepsInRound = 59; }, false},
      {"zone steady 29 steps", [](ArmingView& v) { v.stableZoneSteps = 29; }, false},
      {"state steady 4 steps", [](ArmingView& v) { v.stableStateSteps = 4; }, false},
      {"state unsteady but 90 steps", [](ArmingView& v) { v.stableStateSteps = 0, v.stepsInRound = 90; }, true},
      {"state unsteady at 89 steps", [](ArmingView& v) { v.stableStateSteps = 0, v.stepsInRound = 89; }, false},
      {"round over", [](ArmingView& v) { v.roundOver = true; }, false},
      {"before the retry frame", [](ArmingView& v) { v.retryFrame = 701; }, false},
      {"at the retry frame", [](ArmingView& v) { v.retryFrame = 700; }, true},
      {"no retry left", [](ArmingView& v) { v.retryFrame = 0xFFFFFFFF; }, false},
  };
  // The steady view is copied for each case, so only one condition differs and a failure points at
  // that condition alone.
  for (const auto& c : cases) {
    ArmingView view = steady;
    c.change(view);
    EXPECT_EQ(ArmingAllowed(view), c.expected) << c.name;
  }
}

// Arguments as the cases use them: the step's frame, the expected next frame, the current frame
// and a flag. Only a frame equal to the expected next one is Expected. A frame equal to the
// current one is a Repeat unless the flag is set. A skip forward (102) and a step further back
// (99) are both Broken.
TEST(PhaseRules, AnArmedStepIsTheNextFrameTheSameOneAgainOrABreak) {
  EXPECT_EQ(OrderOf(101, 101, 100, false), FrameOrder::Expected);
  EXPECT_EQ(OrderOf(100, 101, 100, false), FrameOrder::Repeat);
  EXPECT_EQ(OrderOf(100, 101, 100, true), FrameOrder::Broken);
  EXPECT_EQ(OrderOf(102, 101, 100, false), FrameOrder::Broken);  // a skipped frame
  EXPECT_EQ(OrderOf(99, 101, 100, false), FrameOrder::Broken);
}

TEST(PhaseRules, SteadyCountsRestartOnEveryChange) {
  // The counter starts holding 255 with no steps, so a first 255 already counts as steady and
  // three of them make 3. The change to 1 stores the new value and restarts at 0, not 1.
  SteadyCounter counter{255, 0};
  for (uint32_t value : {255u, 255u, 255u}) CountSteady(counter, value);
  EXPECT_EQ(counter.steps, 3u);
  CountSteady(counter, 1);
  EXPECT_EQ(counter.value, 1u);
  EXPECT_EQ(counter.steps, 0u);
}

TEST(PhaseRules, TheBarrierRisesBySettleWindowOrMarginAndNeverFalls) {
  StableWindow window{};
  // Reasons 1 and 3: max(frame, NextFrame) + settle.
  EXPECT_EQ(RaiseBarrier(window, 0, kReasonSceneEvent, 100, 101, 600, 0), 701u);
  // Arguments as used here: window, current barrier, reason, frame, NextFrame, settle, margin. The
  // first raise opens the window at frame 100 with its reason.
  EXPECT_TRUE(window.open);
  EXPECT_EQ(window.startFrame, 100u);
  EXPECT_EQ(window.reason, kReasonSceneEvent);
  // The current barrier passed is 0 again, so the result is max(105, 103) + 600 = 705; the earlier
  // 701 is not carried in by the window.
  EXPECT_EQ(RaiseBarrier(window, 0, kReasonNewSceneNodes, 105, 103, 600, 0), 705u);
  // Reason 2: NextFrame + margin; the window stays as it opened, only marked active.
  EXPECT_EQ(RaiseBarrier(window, 0, kReasonStagePointers, 110, 111, 600, 60), 171u);
  EXPECT_EQ(window.startFrame, 100u);
  EXPECT_EQ(window.reason, kReasonSceneEvent);
  EXPECT_EQ(window.lastActiveFrame, 110u);
  // With a current barrier of 900, the reason-2 raise would give 121 + 60 = 181, which is lower,
  // so 900 is returned unchanged.
  EXPECT_EQ(RaiseBarrier(window, 900, kReasonStagePointers, 120, 121, 600, 60), 900u);
}

// A step with nothing going on: NextFrame one past the frame, no reasons, no event now or pending,
// a quiet length of 30, ambient reasons ignored, and the barrier allowed to drop when the window
// closes. Each test flips only the fields it checks.
WindowStep Quiet(uint32_t frame, uint32_t barrier) {
  return {frame, frame + 1, barrier, 0, false, false, 30, true, true};
}

// Trace: opened at 100 with a barrier of 101 + 600 = 701. Frames 101 to 129 are 29 quiet frames,
// so the window stays open at 701. Frame 130 is the 30th and closes it, lowering the barrier to
// that step's NextFrame, 131.
TEST(PhaseRules, TheWindowClosesAfterFenetreStableQuietFramesAndLowersTheBarrier) {
  StableWindow window{};
  uint32_t barrier = RaiseBarrier(window, 0, kReasonSceneEvent, 100, 101, 600, 0);
  for (uint32_t f = 101; f < 130; ++f) barrier = StepWindow(window, Quiet(f, barrier));
  EXPECT_TRUE(window.open) << "29 quiet frames";
  EXPECT_EQ(barrier, 701u);
  barrier = StepWindow(window, Quiet(130, barrier));
  EXPECT_FALSE(window.open);
  EXPECT_EQ(barrier, 131u) << "lowered to NextFrame";
}

// Only frames 120, 149 and 150 are stepped. 149 keeps the window open and 150 closes it, so the
// quiet count is the distance from the last active frame, not the number of calls: 149 - 120 = 29
// and 150 - 120 = 30.
TEST(PhaseRules, ActivityKeepsTheWindowOpen) {
  const struct {
    const char* name;
    void (*change)(WindowStep&);
  } cases[] = {
      {"a change reason", [](WindowStep& s) { s.reasons = 1; }},
      {"a barrier event", [](WindowStep& s) { s.eventNow = true; }},
      {"a pending scene-event frame", [](WindowStep& s) { s.eventPending = true; }},
  };
  for (const auto& c : cases) {
    StableWindow window{};
    uint32_t barrier = RaiseBarrier(window, 0, kReasonSceneEvent, 100, 101, 600, 0);
    WindowStep active = Quiet(120, barrier);
    c.change(active);
    barrier = StepWindow(window, active);
    barrier = StepWindow(window, Quiet(149, barrier));
    EXPECT_TRUE(window.open) << c.name;
    barrier = StepWindow(window, Quiet(150, barrier));
    EXPECT_FALSE(window.open) << c.name;
  }
}

// The window still closes on the 30th quiet frame, but with lowerAtEnd off the barrier stays at
// 701 instead of dropping to 131.
TEST(PhaseRules, TheBarrierStaysWhenTheEndMayNotLowerIt) {
  StableWindow window{};
  uint32_t barrier = RaiseBarrier(window, 0, kReasonSceneEvent, 100, 101, 600, 0);
  WindowStep last = Quiet(130, barrier);
  last.lowerAtEnd = false;
  EXPECT_EQ(StepWindow(window, last), 701u);
  EXPECT_FALSE(window.open);
}

// The barrier is 0 while every NextFrame is above 1000, so each step counts. Bit 0 appears in 30
// of 60 steps, exactly half, and becomes ambient. Bit 1 appears in 29 and does not. Once ambient,
// bit 0 inside the window is ignored, so frames 1101 to 1130 close it as if quiet. With the step's
// ambient flag off, the same bit keeps the second window open through 1240.
TEST(PhaseRules, ReasonsSeenInHalfTheStepsBecomeAmbientAndAreIgnoredInsideWindows) {
  StableWindow window{};
  // Closed and beyond the barrier: 60 counted steps, bit 0 in 30 of them, bit 1 in 29.
  for (uint32_t i = 0; i < 60; ++i) {
    WindowStep step = Quiet(1000 + i, 0);
    step.reasons = (i % 2 == 0 ? 1u : 0u) | (i < 29 ? 2u : 0u);
    StepWindow(window, step);
  }
  EXPECT_EQ(window.counted, 60u);
  EXPECT_EQ(window.ambientMask, 1u);
  uint32_t barrier = RaiseBarrier(window, 0, kReasonSceneEvent, 1100, 1101, 600, 0);
  EXPECT_EQ(window.counted, 0u) << "cleared when it opens";
  for (uint32_t f = 1101; f <= 1130; ++f) {
    WindowStep step = Quiet(f, barrier);
    step.reasons = 1;  // ambient: ignored
    barrier = StepWindow(window, step);
  }
  EXPECT_FALSE(window.open);
  // Without Ambiant the same reason keeps it open.
  barrier = RaiseBarrier(window, 0, kReasonSceneEvent, 1200, 1201, 600, 0);
  for (uint32_t f = 1201; f <= 1240; ++f) {
    WindowStep step = Quiet(f, barrier);
    step.reasons = 1;
    step.ambient = false;
    barrier = StepWindow(window, step);
  }
  EXPECT_TRUE(window.open);
}

// A step is counted only when its NextFrame is strictly above the barrier and no event is
// happening or pending. NextFrame 101 against barrier 101 is not counted, while 102 against 101
// is. The event and pending steps fail even with barrier 0.
TEST(PhaseRules, StepsAreCountedOnlyBeyondTheBarrierWithoutEvents) {
  StableWindow window{};
  StepWindow(window, Quiet(100, 101));  // NextFrame 101 not beyond the barrier 101
  WindowStep event = Quiet(100, 0);
  event.eventNow = true;
  StepWindow(window, event);
  WindowStep pending = Quiet(100, 0);
  pending.eventPending = true;
  StepWindow(window, pending);
  EXPECT_EQ(window.counted, 0u);
  StepWindow(window, Quiet(101, 101));
  EXPECT_EQ(window.counted, 1u);
}

TEST(PhaseRules, SpeedFactorsComeBackOnlyFromOneToOffOne) {
  const struct {
    float saved;
    float live;
    bool expected;
  } cases[] = {
      {0.998f, 0.5f, false},  {1.0f, 0.5f, true},     {1.0f, 1.0f, false},   {1.0f, 0.999f, false},
      {1.0f, 1.001f, false},  {1.0f, 0.9985f, true},  {1.0f, 1.0015f, true}, {0.999f, 0.5f, false},
      {1.001f, 0.5f, false},  {0.9995f, 0.5f, true},  {1.0005f, 2.0f, true},
  };
  for (const auto& c : cases) EXPECT_EQ(ScalarNeedsRestore(c.saved, c.live), c.expected) << c.saved << " " << c.live;
}

// With the flag set, the stored time is ignored and the clock becomes frame / 60, so 3600 gives
// 60. With it clear, the stored 12.5 is returned. A frame of 0xFFFFFFFF gives about 71582788.25.
TEST(PhaseRules, TheClockAtArmingFollowsTheFramesWithHorlogeImageTwo) {
  EXPECT_FLOAT_EQ(ArmingClock(true, 3600, 12.5f), 60.0f);
  EXPECT_FLOAT_EQ(ArmingClock(false, 3600, 12.5f), 12.5f);
  EXPECT_FLOAT_EQ(ArmingClock(true, 0xFFFFFFFF, 0.0f), 4294967295.0f / 60.0f) << "the frame taken unsigned";
}

}  // namespace
}  // namespace vesk::rollback
