// The takeover in the host's fight loop and fight step: the replay restarted for a
// return and the catch-up that follows it, a restart abandoned outside a replay fight
// or after 5000 ms, the fight frozen while the player choice is open, control handed
// back when the replay went elsewhere, and the work of each image and step.
#include <gtest/gtest.h>

#include <thread>

#include "rollback/loop/state/loop_state.h"
#include "testsupport/fake_stages.h"
#include "tests/rollback_takeover/takeover_fixture.h"

namespace vesk::rollback {
namespace {

using test::stages::PlantHostFunction;

int g_pauses = 0;
int g_resumes = 0;
int g_sceneUpdates = 0;
float g_sceneStep = 0;
void Pause() { ++g_pauses; }
void Resume() { ++g_resumes; }
void SceneUpdate(float dt) {
  ++g_sceneUpdates;
  g_sceneStep = dt;
}

class FightLoopTest : public TakeoverTest {
 protected:
  void SetUp() override {
    TakeoverTest::SetUp();
    PlantHostFunction(GameFightPause, reinterpret_cast<const void*>(&Pause));
    PlantHostFunction(GameFightResume, reinterpret_cast<const void*>(&Resume));
    PlantHostFunction(kGameSceneUpdate, reinterpret_cast<const void*>(&SceneUpdate));
    g_pauses = g_resumes = g_sceneUpdates = 0;
  }
  // A return asked for at frame 160 after a take at 100.
  void AskForReturn() {
    TakeFighterOne();
    SetFrame(160);
    TakeOrReturn("Select");
  }
  bool RestartAsked() { return ReadHostU32(kReplayRestartWord) == 1 && test::Host(kReplayRestartByte)[0] == 1; }
  // The host restarted the replay: it clears its byte and plays from the start.
  void HostRestarts() {
    test::WriteHost(kReplayRestartByte, {0});
    SetFrame(0);
  }
  // A knock-out while in control of the first fighter, control given back (no return
  // once the round is over), then the next round begun at frame 400.
  void KnockOutInControlReleasedAndNextRound() {
    TakeFighterOne();
    fight_.SetLife(1, 0);
    FightLoopBeforeAt(0);
    ReturnBarred.store(1);
    ReleaseOrCancel("F6");
    ASSERT_EQ(TakeoverPlayer.load(), kNobody);
    ASSERT_EQ(CatchUpTarget.load(), kNoTarget);
    FightLoopBeforeAt(0);
    fight_.SetLife(1, 100);
    SetFrame(400);
    FightLoopBeforeAt(0);
    ReturnBarred.store(0);
  }
  // One fight step of the replay from frame: the fight loop, then the reader.
  void Step(uint32_t frame, DWORD now = 0) {
    FightLoopBeforeAt(now);
    SetFrame(frame);
    ReaderAfter();
  }
};

TEST_F(FightLoopTest, AReturnRestartsTheReplayAndTheCatchUpGivesControlBackAtTheTake) {
  AskForReturn();
  FightLoopBeforeAt(1000);
  EXPECT_TRUE(RestartAsked());
  EXPECT_EQ(RestartInProgress.load(), 1u);
  EXPECT_EQ(RestartPending.load(), 0u);
  EXPECT_EQ(RestartFrame.load(), 160);
  EXPECT_FALSE(CatchUpRunning());
  HostRestarts();
  Step(1);
  EXPECT_EQ(RestartInProgress.load(), 0u);
  EXPECT_TRUE(CatchUpRunning());
  EXPECT_EQ(BackSeen.load(), 1u);
  Step(99);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  Step(100);  // the frame of the take reached: the next step is the user's
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(CheckpointRequested.load(), 1u);
}

TEST_F(FightLoopTest, GivingBackEndsTheCatchUpWithTheReplayPlayingByItself) {
  TakeFighterOne();
  ReleaseOrCancel("Start");
  FightLoopBeforeAt(0);
  HostRestarts();
  for (uint32_t frame = 1; frame <= 100; ++frame) Step(frame);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 0u);
}

TEST_F(FightLoopTest, ACatchUpSeesTheRestartByAFrameBelowTheOneItWasAskedAt) {
  AskForReturn();
  FightLoopBeforeAt(0);
  HostRestarts();
  FightLoopBeforeAt(0);
  // The host restarted between two reads, and the first frame seen is past the target
  // already but below the frame of the request: the restart happened.
  SetFrame(120);
  ReaderAfter();
  EXPECT_EQ(BackSeen.load(), 1u);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  ReaderAfter();
  EXPECT_EQ(TakeoverPlayer.load(), 0);
}

struct RestartCase {
  uint32_t mode;
  uint32_t kind;
  bool asked;
};

TEST_F(FightLoopTest, ARestartIsAskedOnlyInAReplayFightAndAbandonedElsewhere) {
  const RestartCase cases[] = {
      {4, 1, true}, {4, 3, true}, {4, 0, false}, {4, 2, false}, {4, 4, false}, {3, 1, false},
  };
  for (const RestartCase& c : cases) {
    SetUp();
    WriteHostU32(kGameMode, c.mode);
    WriteHostU32(kFightKindWord, c.kind);
    AskForReturn();
    FightLoopBeforeAt(0);
    EXPECT_EQ(RestartAsked(), c.asked) << c.mode << " " << c.kind;
    EXPECT_EQ(RestartInProgress.load(), c.asked ? 1u : 0u);
    EXPECT_EQ(CatchUpTarget.load(), c.asked ? 100 : kNoTarget);
    EXPECT_EQ(RestartPending.load(), 0u);
  }
  WriteHostU32(kGameMode, 4);
}

TEST_F(FightLoopTest, AHostThatDoesNotRestartWithin5000MsHasTheReturnAbandoned) {
  AskForReturn();
  FightLoopBeforeAt(10000);
  FightLoopBeforeAt(10000 + kRestartWaitMs - 1);
  EXPECT_EQ(RestartInProgress.load(), 1u);
  EXPECT_TRUE(RestartAsked());
  FightLoopBeforeAt(10000 + kRestartWaitMs);
  EXPECT_EQ(RestartInProgress.load(), 0u);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(ReadHostU32(kReplayRestartWord), 0u);
  EXPECT_EQ(test::Host(kReplayRestartByte)[0], 0);
  // Nobody is in control and nothing runs: the replay goes on by itself.
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_FALSE(CatchUpRunning());
}

TEST_F(FightLoopTest, TheFightersAreMadePeopleAgainAfterTheRestart) {
  SetFighters(kPersonFighting, kCpuFighting);
  FightLoopBeforeAt(0);  // saved while the replay plays by itself
  AskForReturn();
  FightLoopBeforeAt(0);
  SetFighters(kCpuFighting, kCpuFighting);  // the host's restart made both CPUs
  HostRestarts();
  FightLoopBeforeAt(0);
  EXPECT_EQ(ReadHostU32(kGamePlayerBlocks), kPersonFighting);
  EXPECT_EQ(ReadHostU32(kGamePlayerBlocks + kPlayerBlockSize), kCpuFighting);
}

TEST_F(FightLoopTest, TheFightFreezesWhileTheChoiceIsOpenUnlessTheHostPausedItAlready) {
  SetFighters(kPersonFighting, kPersonFighting);
  TakeOrReturn("F5");
  FightLoopBeforeAt(0);
  EXPECT_EQ(g_pauses, 1);
  ReleaseOrCancel("Echap");
  FightLoopBeforeAt(0);
  EXPECT_EQ(g_resumes, 1);

  test::WriteHost(kGamePauseByte, {1});
  TakeOrReturn("F5");
  FightLoopBeforeAt(0);
  ReleaseOrCancel("Echap");
  FightLoopBeforeAt(0);
  EXPECT_EQ(g_pauses, 1);
  EXPECT_EQ(g_resumes, 1);
}

TEST_F(FightLoopTest, ControlGoesBackToTheReplayWhenItStopsOrIsRestartedByTheHost) {
  TakeFighterOne();
  SetFrame(99);  // one before the take: not a restart
  FightLoopBeforeAt(0);
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  SetFrame(98);
  FightLoopBeforeAt(0);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);

  SetFrame(100);
  TakeFighterOne();
  fight_.SetManagerState(0);
  FightLoopBeforeAt(0);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
}

TEST_F(FightLoopTest, AfterARoundEndedInControlTheNextRoundPlaysByItself) {
  TakeFighterOne();
  fight_.SetLife(1, 0);
  FightLoopBeforeAt(0);
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  fight_.SetLife(1, 100);
  FightLoopBeforeAt(0);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
}

// The round ends in control and control is given back (no return once the round is
// over); a take in the next round is the user's: the round end seen before is not that
// take's.
TEST_F(FightLoopTest, AKnockOutInControlThenReleasedLeavesATakeInTheNextRoundTaken) {
  KnockOutInControlReleasedAndNextRound();
  TakeFighterOne();
  for (int pass = 0; pass < 3; ++pass) FightLoopBeforeAt(0);
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  EXPECT_EQ(CheckpointFrame.load(), 400);
}

// The fight loop reads the remembered round end on its own thread, without the lock: a
// pass of it run on another thread just before a new take shows, or the very moment it
// does, after a knock-out in control and a release, leaves that take to the user. Just
// before, the round end is forgotten already and the take not shown yet.
struct MomentSeen {
  int passes = 0;
  uint32_t roundEndRemembered = 1;
  int32_t player = 0;
};
TakeMoment g_passMoment = TakeMoment::Shown;
MomentSeen g_moment;
void FightLoopPassOnAnotherThread(TakeMoment moment) {
  if (moment != g_passMoment) return;
  g_moment.roundEndRemembered = RoundEndRemembered.load();
  g_moment.player = TakeoverPlayer.load();
  std::thread([] { FightLoopBeforeAt(0); }).join();
  ++g_moment.passes;
}

TEST_F(FightLoopTest, AFightLoopPassOnAnotherThreadAsATakeBecomesVisibleNeverHandsItBack) {
  for (const TakeMoment moment : {TakeMoment::AboutToShow, TakeMoment::Shown}) {
    SCOPED_TRACE(moment == TakeMoment::Shown ? "shown" : "about to show");
    SetUp();
    KnockOutInControlReleasedAndNextRound();
    ASSERT_EQ(RoundEndRemembered.load(), 1u);
    g_passMoment = moment;
    g_moment = {};
    SetTakeMomentsForTests(&FightLoopPassOnAnotherThread);
    TakeOrReturn("F5");
    SetTakeMomentsForTests(nullptr);
    ASSERT_EQ(g_moment.passes, 1);
    EXPECT_EQ(g_moment.roundEndRemembered, 0u);
    EXPECT_EQ(g_moment.player, moment == TakeMoment::Shown ? 0 : kNobody);
    EXPECT_EQ(TakeoverPlayer.load(), 0);
    FightLoopBeforeAt(0);
    EXPECT_EQ(TakeoverPlayer.load(), 0);
  }
}

TEST_F(FightLoopTest, AnImpossibleInstantReturnFallsBackToARestart) {
  TakeFighterOne();
  ResumeAfterReturn.store(1);
  ReturnResult.store(kReturnImpossible);
  FightLoopBeforeAt(0);
  EXPECT_EQ(ReturnResult.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 1u);
  EXPECT_TRUE(RestartAsked());
}

TEST_F(FightLoopTest, AsleepOrInactiveTheFightLoopChangesNothing) {
  AskForReturn();
  WriteHostU32(kAsleepWordA, 1);
  FightLoopBeforeAt(0);
  EXPECT_EQ(RestartPending.load(), 1u);
  EXPECT_FALSE(RestartAsked());
  WriteHostU32(kAsleepWordA, 0);
  TakeoverActive.store(0);
  FightLoopBeforeAt(0);
  EXPECT_FALSE(RestartAsked());
}

struct ExtraCase {
  bool running;
  uint32_t catchUpSteps;
  uint32_t hostSteps;
  uint32_t extra;
};

TEST(TakeoverCatchUp, ACatchUpImageRunsCatchUpStepsFightStepsInAll) {
  const ExtraCase cases[] = {
      {true, 10, 1, 9}, {true, 10, 2, 8}, {true, 1, 1, 0}, {true, 16, 1, 15},
      {true, 10, 0, 0},  // a paused fight stays paused
      {false, 10, 1, 0}, {true, 10, 12, 0},
  };
  for (const ExtraCase& c : cases)
    EXPECT_EQ(CatchUpExtraFor(c.running, c.catchUpSteps, c.hostSteps), c.extra)
        << c.running << " " << c.catchUpSteps << " " << c.hostSteps;
}

TEST_F(FightLoopTest, TheCatchUpsHostWordsAreSetWhileItRunsAndPutBackOnce) {
  WriteHostU32(kCatchUpWordA, 7);
  WriteHostU32(kCatchUpWordB, 8);
  CatchUpTarget.store(100);
  TakeoverAfterUpdate();
  EXPECT_EQ(ReadHostU32(kCatchUpWordA), 0u);
  EXPECT_EQ(ReadHostU32(kCatchUpWordB), 1u);
  TakeoverAfterUpdate();
  CatchUpTarget.store(kNoTarget);
  TakeoverAfterUpdate();
  EXPECT_EQ(ReadHostU32(kCatchUpWordA), 7u);
  EXPECT_EQ(ReadHostU32(kCatchUpWordB), 8u);
  WriteHostU32(kCatchUpWordA, 9);
  TakeoverAfterUpdate();
  EXPECT_EQ(ReadHostU32(kCatchUpWordA), 9u);
  // A restart still pending is no catch-up yet.
  CatchUpTarget.store(100);
  RestartPending.store(1);
  TakeoverAfterUpdate();
  EXPECT_EQ(ReadHostU32(kCatchUpWordA), 9u);
}

TEST_F(FightLoopTest, EveryCatchUpStepButTheImagesLastMovesTheScene) {
  WriteHostU32(kGameStepModes, 1);  // the host's own count: one step an image
  TakeoverSceneHook = 1;
  CatchUpTarget.store(100);
  CatchUpCount.store(CatchUpExtraSteps());
  EXPECT_EQ(CatchUpCount.load(), 9u);
  for (int step = 0; step < 10; ++step) TakeoverFightStep();
  EXPECT_EQ(g_sceneUpdates, 9);
  EXPECT_EQ(g_sceneStep, 1.0f);
  // The next image, without a catch-up.
  CatchUpTarget.store(kNoTarget);
  CatchUpCount.store(CatchUpExtraSteps());
  TakeoverFightStep();
  EXPECT_EQ(g_sceneUpdates, 9);
  TakeoverSceneHook = 0;
  CatchUpTarget.store(100);
  CatchUpCount.store(CatchUpExtraSteps());
  TakeoverFightStep();
  EXPECT_EQ(g_sceneUpdates, 9);
  CatchUpCount.store(0);
  WriteHostU32(kGameStepModes, 0);
}

TEST_F(FightLoopTest, ATakeClearsTheTakeRecordUnlessItsFirstWordIs7) {
  std::vector<uint8_t> filled(0x40, 0xEE);
  test::WriteHost(kTakeRecord, filled);
  WriteHostU32(kTakeRecord, 3);
  TakeFighterOne();
  TakeoverFightStep();
  EXPECT_EQ(TakenEvent.load(), 0u);
  const std::vector<uint8_t> record = test::ReadHost(kTakeRecord, 0x40);
  for (uint32_t word : {0x04u, 0x08u, 0x0Cu, 0x10u, 0x14u, 0x18u, 0x1Cu, 0x24u, 0x2Cu, 0x34u})
    EXPECT_EQ(ReadHostU32(kTakeRecord + word), 0u) << word;
  EXPECT_EQ(record[0x28], 0);
  EXPECT_EQ(record[0x3C], 0);
  EXPECT_EQ(ReadHostU32(kTakeRecord + 0x20), 0x3F800000u);  // 1.0f
  EXPECT_EQ(record[0x30], 0xEE);                            // untouched between them
  EXPECT_EQ(ReadHostU32(kTakeRecord), 3u);

  test::WriteHost(kTakeRecord, filled);
  WriteHostU32(kTakeRecord, 7);
  TakenEvent.store(1);
  TakeoverFightStep();
  EXPECT_EQ(test::ReadHost(kTakeRecord + 4, 0x3C), std::vector<uint8_t>(filled.begin() + 4, filled.end()));
}

}  // namespace
}  // namespace vesk::rollback
