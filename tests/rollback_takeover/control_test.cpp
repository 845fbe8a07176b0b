// The takeover's decisions: taking a fighter (at once, or through the player choice),
// returning to the take and giving control back, the keys that make them, and when the
// takeover sleeps.
#include <gtest/gtest.h>

#include "rollback/takeover/control/takeover_keys.h"
#include "tests/rollback_takeover/takeover_fixture.h"

namespace vesk::rollback {
namespace {

using ControlTest = TakeoverTest;

// Person against CPU: F5 takes fighter 0 at once, without opening the choice, and asks for a
// checkpoint at frame 100, the frame these expectations give for the take.
TEST_F(ControlTest, F5TakesTheFirstFighterAtOnceWhenTheSecondIsACpu) {
  SetFighters(kPersonFighting, kCpuFighting);
  ActOnKeys(KeyBit(kKeyF5));
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  EXPECT_EQ(ChoiceOpen.load(), 0u);
  EXPECT_EQ(CheckpointFrame.load(), 100);
  EXPECT_EQ(CheckpointRequested.load(), 1u);
  EXPECT_EQ(TakenEvent.load(), 1u);
}

// With two people, F5 opens the choice on fighter 0 and takes nobody yet; Enter takes the
// highlighted fighter, records it as ChosenPlayer, queues the closed event and stops wanting the
// faces.
TEST_F(ControlTest, WithTwoPeopleTheChoiceOpensAndOnlyMovesToAPersonUntilEnterTakesTheHighlightedFighter) {
  SetFighters(kPersonFighting, kPersonFighting);
  ActOnKeys(KeyBit(kKeyF5));
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(ChoiceOpen.load(), 1u);
  EXPECT_EQ(ChoicePlayer.load(), 0);
  EXPECT_EQ(ChoiceEventPending.load(), kChoiceEventOpened);
  EXPECT_EQ(Faces.wanted.load(), 1u);
  ActOnKeys(KeyBit(kKeyRight));
  EXPECT_EQ(ChoicePlayer.load(), 1);
  // The first fighter turns CPU while the choice is open, so Left finds no person to move to and
  // the highlight stays on 1.
  SetFighters(kCpuFighting, kPersonFighting);
  ActOnKeys(KeyBit(kKeyLeft));
  EXPECT_EQ(ChoicePlayer.load(), 1);  // the first fighter is a CPU now
  ActOnKeys(KeyBit(kKeyEnter));
  EXPECT_EQ(ChoiceOpen.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), 1);
  EXPECT_EQ(ChosenPlayer.load(), 1);
  EXPECT_EQ(ChoiceEventPending.load(), kChoiceEventClosed);
  EXPECT_EQ(Faces.wanted.load(), 0u);
}

// Right before F5 leaves the highlight at 0 because no choice is open; Escape then closes the
// choice and nobody is taken.
TEST_F(ControlTest, EscapeClosesTheChoiceWithoutTakingAndTheArrowsActOnlyWhileItIsOpen) {
  SetFighters(kPersonFighting, kPersonFighting);
  ActOnKeys(KeyBit(kKeyRight));
  EXPECT_EQ(ChoicePlayer.load(), 0);
  ActOnKeys(KeyBit(kKeyF5));
  ActOnKeys(KeyBit(kKeyEscape));
  EXPECT_EQ(ChoiceOpen.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
}

// No take with the reader cleared, and none with the reader back but the manager state at 1; no
// checkpoint is asked for either.
TEST_F(ControlTest, WithoutAReplayOrItsReaderNothingIsTaken) {
  ReplayReader.store(0);
  TakeOrReturn("F5");
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  ReplayReader.store(fight_.Reader());
  fight_.SetManagerState(1);
  TakeOrReturn("F5");
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(CheckpointRequested.load(), 0u);
}

// Without a ready checkpoint, Select at frame 160 gives up control and restarts the replay,
// catching up to the take's frame 100; it neither gives control back nor returns instantly.
TEST_F(ControlTest, ReturningWithoutACheckpointRestartsTheReplayAndCatchesUpToTheTake) {
  TakeFighterOne();
  SetFrame(160);
  TakeOrReturn("Select");
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(CatchUpTarget.load(), 100);
  EXPECT_EQ(RestartPending.load(), 1u);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 0u);
  EXPECT_EQ(InstantReturnRequested.load(), 0u);
}

// A ready checkpoint makes Select an instant return that keeps fighter 0 in control and asks for
// no resume.
TEST_F(ControlTest, AReadyCheckpointReturnsInstantlyButF7WithoutTheZoneSitesRestarts) {
  TakeFighterOne();
  CheckpointReady.store(1);
  TakeOrReturn("Select");
  EXPECT_EQ(InstantReturnRequested.load(), 1u);
  EXPECT_EQ(ResumeAfterReturn.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  // The flags are cleared between steps so that each later expectation sees only what the next key
  // set.
  InstantReturnRequested.store(0);

  TakeoverZoneSitesKnown = 1;
  ActOnKeys(KeyBit(kKeyF7));
  EXPECT_EQ(InstantReturnRequested.load(), 1u);
  EXPECT_EQ(StageResetRequested.load(), 1u);
  InstantReturnRequested.store(0);
  StageResetRequested.store(0);

  // Without known zone sites, F7 falls back to the restart and catch-up to 100 instead of an
  // instant return with a stage reset.
  TakeoverZoneSitesKnown = 0;
  ActOnKeys(KeyBit(kKeyF7));
  EXPECT_EQ(InstantReturnRequested.load(), 0u);
  EXPECT_EQ(StageResetRequested.load(), 0u);
  EXPECT_EQ(RestartPending.load(), 1u);
  EXPECT_EQ(CatchUpTarget.load(), 100);
}

// F6 and F7 need a fighter in control, and F5 takes nothing while a catch-up target is set.
TEST_F(ControlTest, F5DuringACatchUpAndF6OrF7WhileNotInControlDoNothing) {
  ActOnKeys(KeyBit(kKeyF6) | KeyBit(kKeyF7));
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(RestartPending.load(), 0u);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
  CatchUpTarget.store(100);
  ActOnKeys(KeyBit(kKeyF5));
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(CheckpointRequested.load(), 0u);
}

// F6 without a checkpoint first catches up to the take at 100, flagging GiveBackAfterCatchUp so
// the replay then plays by itself.
TEST_F(ControlTest, GivingBackReturnsFirstThenLetsTheReplayPlayByItself) {
  TakeFighterOne();
  ActOnKeys(KeyBit(kKeyF6));
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 1u);
  EXPECT_EQ(CatchUpTarget.load(), 100);
  EXPECT_EQ(RestartPending.load(), 1u);
}

// From a ready checkpoint, F6 returns instantly and flags ResumeAfterReturn; with ReturnBarred
// set, Select does nothing and F6 gives control back with no restart or catch-up.
TEST_F(ControlTest, GivingBackFromAReadyCheckpointIsInstantAndAfterTheRoundEndedIsImmediate) {
  TakeFighterOne();
  CheckpointReady.store(1);
  ReleaseOrCancel("F6");
  EXPECT_EQ(ResumeAfterReturn.load(), 1u);
  EXPECT_EQ(InstantReturnRequested.load(), 1u);
  EXPECT_EQ(RestartPending.load(), 0u);

  CheckpointReady.store(0);
  TakeFighterOne();
  ReturnBarred.store(1);
  TakeOrReturn("Select");  // the round is over: no return
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  ReleaseOrCancel("F6");
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(RestartPending.load(), 0u);
  EXPECT_EQ(CatchUpTarget.load(), kNoTarget);
}

// Key bit masks on the previous and current pass, whether the game's window is in front, and the
// bits expected to count as pressed.
struct KeyCase {
  uint32_t before;
  uint32_t now;
  bool inFront;
  uint32_t pressed;
};

// Only bits set now and not before count, and none when another window is in front: before f5, now
// f5|f6 gives f6.
TEST(TakeoverKeys, AKeyActsOnItsPressOnlyWhileTheGamesWindowIsInFront) {
  const uint32_t f5 = KeyBit(kKeyF5);
  const uint32_t f6 = KeyBit(kKeyF6);
  const KeyCase cases[] = {
      {0, f5, true, f5},            // pressed
      {f5, f5, true, 0},            // held
      {f5, 0, true, 0},             // released
      {0, f5, false, 0},            // pressed in another window
      {f5, f5 | f6, true, f6},      // a second key while the first is held
      {0, f5 | f6, false, 0},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(PressedKeys(c.before, c.now, c.inFront), c.pressed) << c.before << " " << c.now << " " << c.inFront;
}

struct SleepCase {
  bool phase;
  bool driving;
  bool onlineMatch;
  uint32_t wordA;
  uint32_t wordB;
  bool asleep;
};

// Asleep for an online phase, for either host word nonzero, or for netcode driving together with
// an online match; driving alone is a flag left over and does not count.
TEST(TakeoverSleep, ItSleepsOnlineAndWhileTheHostWordsAreSetButNotOnAStaleNetcodeFlag) {
  const SleepCase cases[] = {
      {false, false, false, 0, 0, false},
      {true, false, false, 0, 0, true},   // an online phase
      {false, true, true, 0, 0, true},    // the host's netcode drives a match
      {false, true, false, 0, 0, false},  // the flag left from a match that ended
      {false, false, true, 0, 0, false},
      {false, false, false, 1, 0, true},
      {false, false, false, 0, 2, true},
  };
  for (const SleepCase& c : cases)
    EXPECT_EQ(AsleepFor(c.phase, c.driving, c.onlineMatch, c.wordA, c.wordB), c.asleep)
        << c.phase << c.driving << c.onlineMatch << c.wordA << c.wordB;
}

// TakeoverAsleep follows the host word, and NetcodeDriving alone does not put it to sleep.
TEST_F(ControlTest, TheHostWordsPutItToSleep) {
  EXPECT_FALSE(TakeoverAsleep());
  WriteHostU32(kAsleepWordB, 1);
  EXPECT_TRUE(TakeoverAsleep());
  WriteHostU32(kAsleepWordB, 0);
  NetcodeDriving.store(1);  // no online match runs in this host
  EXPECT_FALSE(TakeoverAsleep());
}

}  // namespace
}  // namespace vesk::rollback
