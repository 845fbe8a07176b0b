// The rounds in the running takeover (fake host, a replay playing): the FIGHT moment at
// a fight step, the bank cleared at a restart, a failed instant jump run instead, a
// round jump's catch-up ending without a take, the round skip and menu by pad, and the
// round table forgotten once no replay plays.
#include <gtest/gtest.h>

#include "rollback/loop/state/host_view.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/panels/takeover_panels.h"
#include "rollback/takeover/rounds/round_bank.h"
#include "rollback/takeover/rounds/round_menu_rules.h"
#include "rollback/takeover/rounds/round_runs.h"
#include "rollback/takeover/rounds/takeover_rounds.h"
#include "testsupport/fake_stages.h"
#include "tests/rollback_takeover/takeover_fixture.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kPunch = 0x40000;
constexpr int32_t kStarts[] = {300, 2000, 4000};

void Nothing() {}

class RoundWiringTest : public TakeoverTest {
 protected:
  void SetUp() override {
    TakeoverTest::SetUp();
    test::stages::PlantHostFunction(GameFightPause, reinterpret_cast<const void*>(&Nothing));
    test::stages::PlantHostFunction(GameFightResume, reinterpret_cast<const void*>(&Nothing));
    test::WriteHost(kGameFightLive, {0});
    Takeover = TakeoverSettings{};
    ClearRoundBank("test");
    CheckpointParts.recordedSteps = 0;
  }
  void TearDown() override { ClearRoundBank("test"); }

  // One fight step's look at the FIGHT byte at frame (the manager left out).
  void FightStep(uint32_t frame, bool fight) {
    SetFrame(frame);
    test::WriteHost(kGameFightLive, {static_cast<uint8_t>(fight ? 1 : 0)});
    RoundStepBeforeManager();
  }
  void KnowThreeRounds() {
    for (const int32_t start : kStarts) ASSERT_TRUE(AddRoundStart(RoundTable, start));
  }
  uint32_t HostWord(uint32_t record, uint32_t word) {
    return ReadHostU32(GamePadWords + kPadRecordBytes * record + 4 * word);
  }
};

TEST_F(RoundWiringTest, TheFightMomentRecordsTheStartAndItsCheckpointBecomesTheRoundsOnce) {
  FightStep(250, true);  // a fight first seen under way: no FIGHT moment
  EXPECT_EQ(RoundTable.count, 0u);
  EXPECT_EQ(CheckpointRequested.load(), 0u);
  FightStep(299, false);
  FightStep(300, true);
  ASSERT_EQ(RoundTable.count, 1u);
  EXPECT_EQ(RoundTable.start[0], 300);
  EXPECT_EQ(CheckpointRequested.load(), 1u);
  // The manager set the checkpoint at this step.
  const uint32_t before = CheckpointCount.load();
  CheckpointCount.fetch_add(1);
  CheckpointRequested.store(0);
  RoundStepAfterManager(before, ReturnCount.load());
  EXPECT_EQ(CurrentBankRound.load(), 0);
  EXPECT_EQ(FromBank, 0);
  // Still set: no new moment. Set again 100 frames on: the same round.
  FightStep(301, true);
  FightStep(400, false);
  FightStep(400, true);
  EXPECT_EQ(RoundTable.count, 1u);
}

TEST_F(RoundWiringTest, WithoutRoundPointsOrInControlNoRoundCheckpointIsAsked) {
  Takeover.roundPoints = 0;
  FightStep(299, false);
  FightStep(300, true);
  EXPECT_EQ(RoundTable.count, 1u);
  EXPECT_EQ(CheckpointRequested.load(), 0u);
  Takeover.roundPoints = 2;
  TakeFighterOne();
  CheckpointRequested.store(0);
  FightStep(2000, false);
  FightStep(2000, true);
  EXPECT_EQ(RoundTable.count, 2u);
  EXPECT_EQ(CheckpointRequested.load(), 0u);
}

TEST_F(RoundWiringTest, ARunToTheNextRoundEndsAtTheNextFightOrWhenTheReplayEndsFirst) {
  ASSERT_TRUE(AddRoundStart(RoundTable, 300));
  SetFrame(500);
  ASSERT_TRUE(SkipToNextRound(0));
  EXPECT_EQ(RoundJump.load(), kRoundJumpToNext);
  EXPECT_EQ(CatchUpTarget.load(), kRunUntilNextStart);
  FightStep(1899, false);
  FightStep(1900, true);
  EXPECT_EQ(RoundJump.load(), kRoundJumpNone);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 0u);
  EXPECT_EQ(RoundTable.count, 2u);
  // From the last known round again; the replay stops before any FIGHT.
  SetFrame(2500);
  ASSERT_TRUE(SkipToNextRound(0));
  fight_.SetManagerState(0);
  FightStep(2600, false);
  EXPECT_EQ(RoundJump.load(), kRoundJumpNone);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
}

TEST_F(RoundWiringTest, ARoundJumpsCatchUpEndsWithoutTakingControl) {
  ChosenPlayer.store(0);
  RoundJump.store(kRoundJumpToStart);
  GiveBackAfterCatchUp.store(1);
  CatchUpTarget.store(2000);
  BackSeen.store(1);
  SetFrame(2000);
  ReaderAfter();
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(RoundJump.load(), kRoundJumpNone);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(CheckpointRequested.load(), 0u);
}

TEST_F(RoundWiringTest, ABankBlockThatCannotBeLoadedRestartsAndRunsToTheRoundsStart) {
  KnowThreeRounds();
  BankBlock* block = NewBankBlock(0);
  ASSERT_NE(block, nullptr);
  block->valid = 1;  // at the round's start, but without data: it cannot be loaded
  block->frame = 305;
  SetFrame(2500);
  ASSERT_TRUE(RoundPointAvailable(0));
  ASSERT_TRUE(JumpToRound(0, true, 0));
  EXPECT_EQ(BankLoadRequest.load(), 0);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  FightStep(2501, false);
  EXPECT_EQ(BankLoadRequest.load(), kNoRound);
  EXPECT_EQ(ReturnResult.load(), kReturnImpossible);
  FightLoopBeforeAt(0);
  EXPECT_EQ(RoundJumpReissue.load(), 0u);
  EXPECT_EQ(RoundJump.load(), kRoundJumpToStart);
  EXPECT_EQ(CatchUpTarget.load(), 300);
  EXPECT_EQ(RestartInProgress.load(), 1u);  // asked of the host at once
  EXPECT_EQ(ReadHostU32(kReplayRestartWord), 1u);
  block->valid = 0;
}

TEST_F(RoundWiringTest, ARoundJumpWhoseRestartTheHostIgnoredEndsAndTheMenuOpensAgain) {
  KnowThreeRounds();
  SetFrame(2500);
  ASSERT_TRUE(JumpToRound(0, false, 0));
  FightLoopBeforeAt(10000);
  ASSERT_EQ(RestartInProgress.load(), 1u);
  FightLoopBeforeAt(10000 + kRestartWaitMs);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  EXPECT_EQ(RoundJump.load(), kRoundJumpNone);
  InputImage(Takeover.rewindButton);
  InputImage(Takeover.rewindButton | Takeover.previousRoundButton);
  EXPECT_EQ(RoundMenu.open.load(), 1u);
}

TEST_F(RoundWiringTest, ARoundJumpsImageRunsRoundStepsFightStepsAndAReturnsCatchUpSteps) {
  // The host's own count this image: one step (step record 0, mode 0 adding none).
  WriteHostU32(kGameStepCounter, 2);
  WriteHostU32(kGameStepRecords, 0);
  WriteHostU32(kGameStepRecords + kStepRecordSteps, 1);
  WriteHostU32(kGameStepModes, 0);
  CatchUpTarget.store(4000);
  RoundJump.store(kRoundJumpToStart);
  EXPECT_EQ(CatchUpExtraSteps(), Takeover.roundSteps - 1);
  RoundJump.store(kRoundJumpNone);
  EXPECT_EQ(CatchUpExtraSteps(), Takeover.catchUpSteps - 1);
}

TEST_F(RoundWiringTest, ARestartClearsTheBank) {
  BankBlock* block = NewBankBlock(1);
  ASSERT_NE(block, nullptr);
  block->valid = 1;
  CurrentBankRound = 1;
  FromBank = 1;
  RestartInProgress.store(1);
  FightStep(0, false);
  EXPECT_EQ(block->valid, 0);
  EXPECT_EQ(CurrentBankRound.load(), kNoRound);
  EXPECT_EQ(FromBank, 0);
}

TEST_F(RoundWiringTest, RewindAndPreviousRoundOpenTheMenuWhichWrapsUpwardAndRunsAhead) {
  KnowThreeRounds();
  // The held checkpoint is round 1's, at its start: instant.
  CurrentBankRound = 1;
  CheckpointReady.store(1);
  CheckpointReadyFrame.store(2005);
  SetFrame(2500);
  InputImage(Takeover.rewindButton | kPunch);
  InputImage(Takeover.rewindButton | Takeover.previousRoundButton | kPunch);
  ASSERT_EQ(RoundMenu.open.load(), 1u);
  EXPECT_EQ(RoundMenu.rows.load(), 3);
  EXPECT_EQ(RoundMenu.current.load(), 1);
  EXPECT_EQ(RoundMenu.currentIsLast.load(), 0u);
  EXPECT_EQ(RoundMenu.bankBits.load(), 1u << 1);
  EXPECT_EQ(RoundMenu.selection.load(), 1);
  EXPECT_EQ(ChoiceEventPending.load(), kChoiceEventOpened);
  EXPECT_EQ(HostWord(0, 0), kPunch);  // the round buttons never reach the host
  InputImage(kPadUp);  // not armed yet: ignored, and the records hidden
  EXPECT_EQ(RoundMenu.selection.load(), 1);
  EXPECT_EQ(HostWord(0, 0), 0u);
  InputImage(0);
  InputImage(kPadUp);
  InputImage(0);
  InputImage(kPadUp);
  EXPECT_EQ(RoundMenu.selection.load(), 2);  // from the first row to the last
  InputImage(0);
  InputImage(Takeover.confirmButton);
  EXPECT_EQ(RoundMenu.open.load(), 0u);
  EXPECT_EQ(ChoiceEventPending.load(), kChoiceEventClosed);
  EXPECT_EQ(RoundJump.load(), kRoundJumpToStart);
  EXPECT_EQ(CatchUpTarget.load(), 4000);
  EXPECT_EQ(RestartPending.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
}

TEST_F(RoundWiringTest, AnEarlierRoundWithoutAnInstantPointRestartsAndTheCancelButtonCloses) {
  KnowThreeRounds();
  SetFrame(2500);
  InputImage(Takeover.rewindButton);
  InputImage(Takeover.rewindButton | Takeover.previousRoundButton);
  ASSERT_EQ(RoundMenu.open.load(), 1u);
  EXPECT_EQ(RoundMenu.bankBits.load(), 0u);
  InputImage(0);
  InputImage(Takeover.cancelButton);
  EXPECT_EQ(RoundMenu.open.load(), 0u);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  InputImage(Takeover.rewindButton);
  InputImage(Takeover.rewindButton | Takeover.previousRoundButton);
  InputImage(0);
  InputImage(kPadUp);
  InputImage(0);
  InputImage(Takeover.confirmButton);
  EXPECT_EQ(RoundJump.load(), kRoundJumpToStart);
  EXPECT_EQ(CatchUpTarget.load(), 300);
  EXPECT_EQ(RestartPending.load(), 1u);
}

TEST_F(RoundWiringTest, AShortRewindPressReachesTheHostAndOneThatSkippedDoesNot) {
  KnowThreeRounds();
  SetFrame(2500);
  InputImage(Takeover.rewindButton | kPunch);
  EXPECT_EQ(HostWord(0, 0), kPunch);
  InputImage(kPunch);
  EXPECT_EQ(HostWord(0, 0), Takeover.rewindButton | kPunch);
  EXPECT_EQ(HostWord(0, 1), Takeover.rewindButton);
  EXPECT_EQ(HostWord(4, 0), Takeover.rewindButton);
  EXPECT_EQ(HostWord(4, 1), Takeover.rewindButton);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  // Rewind + next round: a run to round 2's start, and no rewind for the host.
  InputImage(0);
  InputImage(Takeover.rewindButton);
  InputImage(Takeover.rewindButton | Takeover.nextRoundButton);
  EXPECT_EQ(RoundJump.load(), kRoundJumpToStart);
  EXPECT_EQ(CatchUpTarget.load(), 4000);
  InputImage(0);
  EXPECT_EQ(HostWord(0, 0), 0u);
  EXPECT_EQ(HostWord(4, 1), 0u);
}

TEST_F(RoundWiringTest, TheRoundTableIsForgotten1500MsAfterTheReplayStopped) {
  KnowThreeRounds();
  FollowReplaySeen(10000);
  fight_.SetManagerState(0);
  FollowReplaySeen(11499);
  EXPECT_EQ(RoundTable.count, 3u);
  FollowReplaySeen(11500);
  EXPECT_EQ(RoundTable.count, 0u);
}

}  // namespace
}  // namespace vesk::rollback
