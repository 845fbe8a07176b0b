// The small rules of the frame loop, each against values worked out by hand: speeds,
// stage classes, the settle window, the end of a round, the prediction barrier, the
// image clock, the step count, the in-step scene time step and the binding retry.
#include <gtest/gtest.h>

#include <climits>

#include "loop_fixture.h"
#include "rollback/loop/decision/predicates.h"
#include "rollback/loop/hooks/step_hooks.h"
#include "rollback/loop/hooks/update_hook.h"

namespace vesk::rollback {
namespace {

using Rules = LoopTest;

// The cases put the bound between 0.0005 and 0.0015 away from 1, on either side. A zero speed also
// counts as off-speed.
TEST_F(Rules, OffSpeedBeyondOneThousandthOnEitherSide) {
  EXPECT_FALSE(IsOffSpeed(1.0f, 1.0f));
  EXPECT_FALSE(IsOffSpeed(0.9995f, 1.0005f));
  EXPECT_TRUE(IsOffSpeed(0.9985f, 1.0f));
  EXPECT_TRUE(IsOffSpeed(1.0f, 1.0015f));
  EXPECT_TRUE(IsOffSpeed(0.0f, 1.0f));
}

// The first two checks use the loaded settings. Clearing PredictionHotZone and PredictionCourHome
// turns off the first two classes but not 0xBF48D0, which needs PredictionHautFlow. ResetLoopState
// doesn't touch these settings, so the test sets them back to 1 at the end.
TEST_F(Rules, StagePredictionOffFollowsEachStagesSetting) {
  EXPECT_FALSE(StagePredictionOff(0xBEC570u));
  EXPECT_FALSE(StagePredictionOff(0u));
  PredictionHotZone = 0;
  PredictionCourHome = 0;
  EXPECT_TRUE(StagePredictionOff(0xBEC570u));
  EXPECT_TRUE(StagePredictionOff(0xBF3090u));
  EXPECT_FALSE(StagePredictionOff(0xBF48D0u));
  PredictionHautFlow = 0;
  EXPECT_TRUE(StagePredictionOff(0xBF48D0u));
  EXPECT_FALSE(StagePredictionOff(0x9AFD64u));
  PredictionHotZone = PredictionCourHome = PredictionHautFlow = 1;
}

TEST_F(Rules, SettleWindow) {
  EXPECT_EQ(SettleWindow(0x9AFD64u), 0u);
  EXPECT_EQ(SettleWindow(0x97ABACu), 0u);
  EXPECT_EQ(SettleWindow(0xBFC2E8u), 0u);  // in the permanent-test list only
  // Four above a class with a zero window still gets 600, so the match on class is exact.
  EXPECT_EQ(SettleWindow(0x9AFD68u), 600u);
  EXPECT_EQ(SettleWindow(0u), 600u);
}

TEST_F(Rules, RoundOver) {
  // RoundOver is false only when all three values are positive. A zero or a negative in any place
  // ends the round.
  EXPECT_FALSE(RoundOver(1, 1, 1));
  EXPECT_TRUE(RoundOver(0, 1, 1));
  EXPECT_TRUE(RoundOver(1, -3, 1));
  EXPECT_TRUE(RoundOver(1, 1, 0));
}

// prepare may change both the view and global state. markAfter is the SequenceMarkFrame expected
// after the call, because PredictionBarred can set or clear that mark as well as deciding.
struct BarrierCase {
  const char* name;
  void (*prepare)(HostView&);
  uint32_t frame;
  bool barred;
  uint32_t markAfter;
};

// Every case checks frame 500. An off-speed frame of 410 is 90 back and still bars, while 409 (91
// back) doesn't. On 0x977EA0 the same edge falls between 30 and 31. A mark at 1100 is kept, but
// 1101 with MargeFinSequence 1000 is cleared to 0.
TEST_F(Rules, PredictionBarred) {
  const BarrierCase cases[] = {
      {"calm", [](HostView&) {}, 500, false, 0},
      {"slowed down", [](HostView& view) { view.speedB = 0.5f; }, 500, true, 0},
      {"slowed down before a sequence is seen",
       [](HostView& view) {
         view.speedA = 2.0f;
         g_world.sequenceStage = g_world.sequenceRunning = true;
       },
       500, true, 0},
      {"sequence running, sequences predicted",
       [](HostView&) { g_world.sequenceStage = g_world.sequenceRunning = true; }, 500, false, 500},
      {"sequence running, sequences not predicted",
       [](HostView&) {
         g_world.sequenceStage = g_world.sequenceRunning = true;
         PredictionSequences = 0;
       },
       500, true, 500},
      {"sequence running on a stage without stage sequences", [](HostView&) { g_world.sequenceRunning = true; }, 500,
       false, 0},
      {"sequence on a permanent-test stage",
       [](HostView& view) {
         view.stageClass = 0xBFC2E8;
         g_world.sequenceRunning = true;
         PredictionSequences = 0;
       },
       500, true, 500},
      {"not on the two permanent-test stages without stage sequences",
       [](HostView& view) {
         view.stageClass = 0xBF7A24;
         g_world.sequenceRunning = true;
         PredictionSequences = 0;
       },
       500, false, 0},
      {"frame of the last sequence", [](HostView&) { SequenceMarkFrame = 500; }, 500, true, 500},
      {"frame after the last sequence", [](HostView&) { SequenceMarkFrame = 499; }, 500, false, 499},
      {"mark of an earlier fight",
       [](HostView&) {
         SequenceMarkFrame = 1101;
         MargeFinSequence = 1000;
       },
       500, false, 0},
      {"mark 600 frames ahead kept", [](HostView&) { SequenceMarkFrame = 1100; }, 500, true, 1100},
      {"physics moving", [](HostView&) { g_world.physicsMoving = true; }, 500, true, 0},
      {"90 frames after a slow-down", [](HostView&) { LastOffSpeedFrame = 410; }, 500, true, 0},
      {"91 frames after a slow-down", [](HostView&) { LastOffSpeedFrame = 409; }, 500, false, 0},
      {"30 frames after a slow-down on a short-margin stage",
       [](HostView& view) {
         view.stageClass = 0x977EA0;
         LastOffSpeedFrame = 470;
       },
       500, true, 0},
      {"31 frames after a slow-down on a short-margin stage",
       [](HostView& view) {
         view.stageClass = 0x977EA0;
         LastOffSpeedFrame = 469;
       },
       500, false, 0},
  };
  for (const BarrierCase& c : cases) {
    // SetUp restarts the loop state and the world for each case. PredictionSequences and
    // MargeFinSequence lie outside ResetLoopState, so they are set here and set again after the
    // loop for later tests.
    SetUp();
    PredictionSequences = 1;
    MargeFinSequence = 0;
    HostView view;
    c.prepare(view);
    EXPECT_EQ(PredictionBarred(c.frame, view), c.barred) << c.name;
    EXPECT_EQ(SequenceMarkFrame, c.markAfter) << c.name;
  }
  PredictionSequences = 1;
  MargeFinSequence = 0;
}

// When the second argument is true the clock counts from frame 0 at 60 per second: 120 gives 2.0.
// Otherwise it counts from the given base: frame 130 against base 100 at 5.0 s gives 5.5, and
// frame 70 goes back to 4.5.
TEST_F(Rules, ImageClockSeconds) {
  EXPECT_FLOAT_EQ(ImageClockSeconds(120, true, 0, 0.0f), 2.0f);
  EXPECT_FLOAT_EQ(ImageClockSeconds(4000000000u, true, 0, 0.0f), 4000000000.0f / 60.0f);
  EXPECT_FLOAT_EQ(ImageClockSeconds(130, false, 100, 5.0f), 5.5f);
  EXPECT_FLOAT_EQ(ImageClockSeconds(70, false, 100, 5.0f), 4.5f);
}

// Catch-up steps are added only offline: host 1 plus 3 gives 4 offline but 1 online. With
// kHoldOneStep the catch-up is not added and one step comes off the host count, floored at zero: 2
// gives 1, while 1 and 0 give 0. 0x7FFFFFFF plus 4 stops at INT32_MAX.
TEST_F(Rules, StepCountAddsTheExtraStepsAndNeverGoesBelowZero) {
  struct Case {
    uint32_t host;
    int32_t rollback;
    uint32_t catchUp;
    bool online;
    int32_t steps;
  };
  const Case cases[] = {
      {1, 0, 0, false, 1},  {1, 4, 0, true, 5},   {1, kHoldOneStep, 0, true, 0}, {0, kHoldOneStep, 0, true, 0},
      {0, kHoldOneStep, 3, false, 0}, {2, kHoldOneStep, 3, false, 1}, {1, 0, 3, false, 4}, {1, 0, 3, true, 1},
      {1, 2, 3, false, 6},  {0x7FFFFFFF, 4, 0, false, INT32_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StepCountFor(c.host, c.rollback, c.catchUp, c.online), c.steps)
        << c.host << " " << c.rollback << " " << c.catchUp << " " << c.online;
}

// With a third argument of 0, the two factors multiply: 0.5×2 is 1 and 4×4 is 16. A factor above 4
// or a negative one counts as 1, so 4.5×2 gives 2 and -1×4.5 gives 1.
TEST_F(Rules, SceneTimeStep) {
  EXPECT_FLOAT_EQ(SceneStepDt(1.0f, 1.0f, 0), 1.0f);
  EXPECT_FLOAT_EQ(SceneStepDt(0.5f, 2.0f, 0), 1.0f);
  EXPECT_FLOAT_EQ(SceneStepDt(4.0f, 4.0f, 0), 16.0f);
  EXPECT_FLOAT_EQ(SceneStepDt(4.5f, 2.0f, 0), 2.0f);
  EXPECT_FLOAT_EQ(SceneStepDt(0.0f, 0.0f, 0), 0.0f);  // a stopped second factor is kept, a stopped first is not
  EXPECT_FLOAT_EQ(SceneStepDt(-1.0f, 4.5f, 0), 1.0f);
  EXPECT_FLOAT_EQ(SceneStepDt(1.0f, 0.5f, 4), 2.0f);
  EXPECT_FLOAT_EQ(SceneStepDt(1.0f, 0.5f, 5), 0.5f);
  EXPECT_FLOAT_EQ(SceneStepDt(2.0f, 1.0f, 1), 2.0f);
}

// An unbound step is always due. Otherwise the check is unsigned now − last ≥ 2000. 2999−1000 =
// 1999 is not due, while 3000 is. Across the wrap, 2000 − 0xFFFFFF00 becomes 2256 and is due,
// while 1000 gives 1256 and is not.
TEST_F(Rules, ImageStepBindingRetriesEveryTwoSeconds) {
  EXPECT_TRUE(BindingDue(false, 0, 5, 2000));
  EXPECT_FALSE(BindingDue(true, 1000, 2999, 2000));
  EXPECT_TRUE(BindingDue(true, 1000, 3000, 2000));
  EXPECT_TRUE(BindingDue(true, 0xFFFFFF00u, 2000, 2000));  // across the tick counter's wrap
  EXPECT_FALSE(BindingDue(true, 0xFFFFFF00u, 1000, 2000));
}

}  // namespace
}  // namespace vesk::rollback
