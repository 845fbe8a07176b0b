// The per-step core's state machine in the fake host, through the stand-in match: fights
// and rounds, arming, the order of frames in a phase, the barrier carried into a phase,
// and rollback requests it does not carry out.
#include "match_driver.h"
#include "rollback/phase/step/fight_step.h"
#include "rollback/scene/scene_state.h"

namespace vesk::rollback {
namespace {

using test::FightHost;

class CoreSteps : public PhaseTest {
 protected:
  // Images until the phase is armed (at most limit).
  static void RunUntilArmed(MatchDriver& match, uint32_t limit = 200) {
    // Stops at the first image that leaves the phase armed, or after limit images, so callers must
    // check PhaseArmed themselves.
    for (uint32_t i = 0; i < limit && PhaseArmed.load() == 0; ++i) match.RunImage();
  }
};

// Images 1 to 59 leave it unarmed and the 60th arms it. The first photo is of frame 60, and both
// NextFrame and the expected next frame move to 61.
TEST_F(CoreSteps, AnOnlineFightIsArmedAtItsSixtiethSteadyStep) {
  FightHost fight;
  MatchDriver match(fight);
  for (uint32_t i = 0; i < 59; ++i) match.RunImage();
  EXPECT_EQ(PhaseArmed.load(), 0);
  match.RunImage();
  ASSERT_NE(PhaseArmed.load(), 0);
  EXPECT_EQ(PhaseStartFrame, 60u);
  EXPECT_TRUE(RingHoldsFrame(60)) << "the first photo";
  EXPECT_EQ(NextFrame, 61u);
  EXPECT_EQ(Core.expectedNext, 61u);
}

// With the online phase off, all 120 images still count as steps of one round in a seen fight, but
// arming never happens.
TEST_F(CoreSteps, NoPhaseIsArmedOutsideAnOnlinePhase) {
  FightHost fight;
  MatchDriver match(fight);
  PhaseActive.store(0);
  for (uint32_t i = 0; i < 120; ++i) match.RunImage();
  EXPECT_EQ(PhaseArmed.load(), 0);
  EXPECT_TRUE(Core.fightSeen);
  EXPECT_EQ(Core.stepsInRound, 120u);
}

// Stepping again while the reader is still on the same frame is a repeat: the phase stays armed
// and nothing advances. Moving the reader two frames ahead skips one and ends the phase.
TEST_F(CoreSteps, TheSameFrameTwiceChangesNothingAndASkippedFrameEndsThePhase) {
  FightHost fight;
  MatchDriver match(fight);
  RunUntilArmed(match);
  for (uint32_t i = 0; i < 5; ++i) match.RunImage();
  const uint32_t frame = CurrentFrame;
  FightStepRollback(fight.Reader());
  EXPECT_NE(PhaseArmed.load(), 0);
  EXPECT_EQ(CurrentFrame, frame);
  EXPECT_EQ(Core.expectedNext, frame + 1);
  fight.SetFrame(frame + 2);
  FightStepRollback(fight.Reader());
  EXPECT_EQ(PhaseArmed.load(), 0);
}

// With the phase off, after 100 images the reader is moved back. At 61 back the round restarts at
// 1 step; at 60 back the same fight continues to 101. ResetCore clears the fight for the next
// pass.
TEST_F(CoreSteps, AReplayGoingBackSixtyOneFramesStartsANewFightSixtyDoesNot) {
  for (uint32_t back : {60u, 61u}) {
    FightHost fight;
    MatchDriver match(fight);
    PhaseActive.store(0);
    for (uint32_t i = 0; i < 100; ++i) match.RunImage();
    fight.SetFrame(100 - back);
    FightStepRollback(fight.Reader());
    EXPECT_EQ(Core.stepsInRound, back == 61 ? 1u : 101u) << back;
    ResetCore();
  }
}

// A rise of 2 keeps the phase armed and counts no round. A rise of 5 from the original byte is at
// least three above whichever value was stored: one round is counted, the round's step count
// restarts at 1, and the armed phase ends.
TEST_F(CoreSteps, ARoundByteRisingByThreeStartsANewRoundTwoDoesNot) {
  FightHost fight;
  MatchDriver match(fight);
  RunUntilArmed(match);
  const uint8_t round = test::Host(kGameRoundByte)[0];
  test::Host(kGameRoundByte)[0] = static_cast<uint8_t>(round + 2);
  match.RunImage();
  EXPECT_NE(PhaseArmed.load(), 0);
  EXPECT_EQ(Core.rounds, 0u);
  test::Host(kGameRoundByte)[0] = static_cast<uint8_t>(round + 5);
  match.RunImage();
  EXPECT_EQ(PhaseArmed.load(), 0);
  EXPECT_EQ(Core.rounds, 1u);
  EXPECT_EQ(Core.stepsInRound, 1u);
}

// The barrier event at frame 41 sets the barrier to 41 + 600 = 641, which still stands when arming
// happens at 60. The flag is consumed back to 0.
TEST_F(CoreSteps, ABarrierEventBeforeTheArmingKeepsPredictionOffForTheSettleWindow) {
  FightHost fight;
  MatchDriver match(fight);
  for (uint32_t i = 0; i < 40; ++i) match.RunImage();
  EventPassed.store(1);
  match.RunImage();  // frame 41
  RunUntilArmed(match);
  ASSERT_NE(PhaseArmed.load(), 0);
  EXPECT_EQ(RollbackBarrier, 41u + 600u);
  EXPECT_EQ(EventPassed.load(), 0u);
}

// StepsThisUpdate at 1 marks the second step of an image. The request is neither carried out nor
// counted as done or not done.
TEST_F(CoreSteps, ARollbackRequestInTheSecondStepOfAnImageIsNotCarriedOut) {
  FightHost fight;
  MatchDriver match(fight);
  RunUntilArmed(match);
  for (uint32_t i = 0; i < 5; ++i) match.RunImage();
  RestoreTarget = CurrentFrame - 2;
  RestoreScheduled = 1;
  StepsThisUpdate = 1;
  match.Step();
  EXPECT_EQ(Resimulating, 0);
  EXPECT_EQ(Core.rollbacksDone + Core.rollbacksNotDone, 0u);
  EXPECT_EQ(RestoreScheduled, 1) << "left for the next decision to count";
}

// Photo slots are reused every 32 frames, so frame + 1 - 32 shares its slot with frame + 1. The
// request is counted as not done, the phase stays armed, and the step still advances to frame + 1
// and changes the rows.
TEST_F(CoreSteps, ARollbackToAFrameWhoseSlotHoldsAnotherRestoresNothing) {
  FightHost fight;
  MatchDriver match(fight);
  RunUntilArmed(match);
  for (uint32_t i = 0; i < 40; ++i) match.RunImage();
  const uint32_t frame = CurrentFrame;
  const std::vector<uint8_t> before = MatchDriver::Rows();
  RestoreTarget = frame + 1 - 32;  // its slot now holds frame + 1
  RestoreScheduled = 1;
  StepsThisUpdate = 0;
  match.Step();
  EXPECT_EQ(Core.rollbacksNotDone, 1u);
  EXPECT_EQ(Resimulating, 0);
  EXPECT_NE(PhaseArmed.load(), 0);
  EXPECT_EQ(CurrentFrame, frame + 1);
  EXPECT_FALSE(before == MatchDriver::Rows()) << "the step itself ran";
}

// Flipping the low bit of the reader's first word ends the phase both ways: inside a normal image,
// and through the check made before the scene. State is reset between the two passes.
TEST_F(CoreSteps, AGuardedWordThatChangesEndsThePhaseInTheStepOrBeforeTheScene) {
  for (bool beforeScene : {false, true}) {
    FightHost fight;
    MatchDriver match(fight);
    RunUntilArmed(match);
    ASSERT_NE(PhaseArmed.load(), 0);
    test::PokeU32(fight.Reader(), test::PeekWord(fight.Reader()) ^ 1);  // the reader's guarded header
    if (beforeScene) {
      StepGuardCheck("avant la scene", CurrentFrame + 1);
    } else {
      match.RunImage();
    }
    EXPECT_EQ(PhaseArmed.load(), 0) << beforeScene;
    ResetLoopState();
    DecisionRan = 0;
    ResetCore();
  }
}

// The scene's sequence ring starts as a head pointing at itself. A node linked in after the head
// on the next image raises the barrier for new scene nodes and opens the window.
TEST_F(CoreSteps, ANewSceneEventNodeRaisesTheBarrier) {
  FightHost fight;
  MatchDriver match(fight);
  const uint32_t scene = fight.Allocate(0x40);
  const uint32_t head = fight.Allocate(0x60);
  test::PokeU32(head, head);
  test::PokeU32(scene + 0x10, head);
  test::WriteHostU32(kGameSceneWord, scene);
  RunUntilArmed(match);
  match.RunImage();
  EXPECT_EQ(RollbackBarrier, 0u);
  const uint32_t node = fight.Allocate(0x60);
  test::PokeU32(node, head);
  test::PokeU32(head, node);
  match.RunImage();
  EXPECT_EQ(RollbackBarrier, CurrentFrame + 600) << "max(f, NextFrame) + the settle window";
  EXPECT_TRUE(Core.window.open);
  EXPECT_EQ(Core.window.reason, kReasonNewSceneNodes);
  test::WriteHostU32(kGameSceneWord, 0);
}

// Both hook flags are consumed in one image: the block count drops to 0, and the same frame is
// recorded as the first blocked KO and the first withheld event. A second withheld event does not
// move that recorded frame forward.
TEST_F(CoreSteps, EventFlagsOfTheSceneHooksMarkTheirFirstFrame) {
  FightHost fight;
  MatchDriver match(fight);
  RunUntilArmed(match);
  match.RunImage();
  const uint32_t first = CurrentFrame + 1;
  KoBlockCount.store(2);
  EventWithheld.store(1);
  match.RunImage();
  EXPECT_EQ(KoBlockCount.load(), 0u);
  EXPECT_EQ(FirstBlockedKoFrame.load(), first);
  EXPECT_EQ(FirstWithheldEventFrame.load(), first);
  EXPECT_EQ(RollbackBarrier, first + 600) << "a pending scene-event frame";
  EventWithheld.store(1);
  match.RunImage();
  EXPECT_EQ(FirstWithheldEventFrame.load(), first) << "the earliest is kept";
}

}  // namespace
}  // namespace vesk::rollback
