// The checkpoint manager over a playing replay in the fake host: when a take sets its
// checkpoint, what keeps or drops it, when the return is barred, and the instant
// return's answers.
#include "checkpoint_fixture.h"
#include "rollback/frame/shared_state.h"
#include "rollback/takeover/hooks/fight_loop.h"

namespace vesk::rollback::test {
namespace {

using CheckpointManagerTest = CheckpointTest;

void Take() { CheckpointRequested.store(1); }

bool Ready() { return CheckpointReady.load() != 0; }

// A take at frame 0 or while a stage sequence runs waits for the first later step where
// neither holds.
TEST_F(CheckpointManagerTest, ATakeIsSetAtTheFirstStepOutsideFrameZeroAndSequences) {
  const struct {
    const char* name;
    uint32_t frames[3];
    uint32_t sequenceWord[3];  // which of the two words is set at each step (0: none)
    uint32_t setAt;
  } cases[] = {
      {"frame 0", {0, 1, 2}, {0, 0, 0}, 1},
      {"first word", {5, 6, 7}, {1, 0, 0}, 6},
      {"second word", {5, 6, 7}, {2, 2, 0}, 7},
      {"frame 0 then a sequence", {0, 1, 2}, {0, 1, 0}, 2},
  };
  for (const auto& c : cases) {
    ForgetCheckpoints();
    Take();
    for (int i = 0; i < 3; ++i) {
      WriteHostU32(kSequenceTable, c.sequenceWord[i] == 1 ? 1 : 0);
      WriteHostU32(kSequenceTable + 4, c.sequenceWord[i] == 2 ? 0x40 : 0);
      Step(c.frames[i]);
      const bool expected = c.frames[i] >= c.setAt;
      EXPECT_EQ(Ready(), expected) << c.name << " frame " << c.frames[i];
      EXPECT_EQ(CheckpointRequested.load(), expected ? 0u : 1u) << c.name;
    }
    EXPECT_EQ(CheckpointReadyFrame.load(), static_cast<int32_t>(c.setAt)) << c.name;
    EXPECT_EQ(CheckpointCount.load(), 1u) << c.name;
    EXPECT_EQ(CheckpointStep, 3u) << c.name;
  }
}

// Without banked rounds a KO or a new round drops the checkpoint and bars the return;
// with them the checkpoint outlives both.
TEST_F(CheckpointManagerTest, RoundEndsDropAndBarUnlessRoundsAreBanked) {
  const struct {
    const char* name;
    bool banked;
    bool knockOut;
    bool nextRound;
    bool kept;
  } cases[] = {
      {"KO", false, true, false, false},
      {"new round", false, false, true, false},
      {"KO banked", true, true, false, true},
      {"new round banked", true, false, true, true},
  };
  for (const auto& c : cases) {
    ForgetCheckpoints();
    fight_.SetLife(1, 100);
    *vesk::test::Host(kRoundByteAt) = 1;
    Take();
    Step(10);
    ASSERT_TRUE(Ready()) << c.name;
    RoundsBanked.store(c.banked ? 1 : 0);
    if (c.knockOut) fight_.SetLife(1, 0);
    if (c.nextRound) *vesk::test::Host(kRoundByteAt) = 2;
    Step(11);
    EXPECT_EQ(Ready(), c.kept) << c.name;
    EXPECT_EQ(ReturnBarred.load(), c.kept ? 0u : 1u) << c.name;
    fight_.SetLife(1, 100);
  }
  *vesk::test::Host(kRoundByteAt) = 1;
}

TEST_F(CheckpointManagerTest, GoingBackDropsWithoutBarringAndANewTakeSetsAgain) {
  Take();
  Step(40);
  Step(41);
  ASSERT_TRUE(Ready());
  Step(39);
  EXPECT_FALSE(Ready());
  EXPECT_EQ(ReturnBarred.load(), 0u);
  EXPECT_EQ(CheckpointData(), nullptr);
  Take();
  Step(45);
  EXPECT_TRUE(Ready());
  EXPECT_EQ(CheckpointReadyFrame.load(), 45);
  EXPECT_EQ(CheckpointCount.load(), 2u);
}

// GameMode leaving 4 drops and bars, unless rounds are banked and the reader is still
// the checkpoint's; a pending take is forgotten either way.
TEST_F(CheckpointManagerTest, LeavingTheFightModeDropsAndBars) {
  const struct {
    const char* name;
    bool banked;
    bool kept;
  } cases[] = {{"not banked", false, false}, {"banked", true, true}};
  const uint32_t mode = ReadHostU32(kGameModeWord);
  for (const auto& c : cases) {
    ForgetCheckpoints();
    Take();
    Step(10);
    ASSERT_TRUE(Ready());
    RoundsBanked.store(c.banked ? 1 : 0);
    WriteHostU32(kGameModeWord, 3);
    Take();
    Step(11);
    EXPECT_EQ(Ready(), c.kept) << c.name;
    EXPECT_EQ(ReturnBarred.load(), c.kept ? 0u : 1u) << c.name;
    EXPECT_EQ(CheckpointRequested.load(), 0u) << c.name;
    WriteHostU32(kGameModeWord, mode);
  }
}

TEST_F(CheckpointManagerTest, AnotherReaderDropsWithoutBarring) {
  Take();
  Step(10);
  ASSERT_TRUE(Ready());
  const uint32_t other = fight_.Allocate(0x94);
  std::memcpy(vesk::test::At(other), vesk::test::At(fight_.Reader()), 0x94);
  PokeU32(fight_.Manager() + 12, other);
  PokeU32(other + 0x2C, 11);
  PokeU32(fight_.Manager() + 0x1C, 11);
  CheckpointManager(other);
  EXPECT_FALSE(Ready());
  EXPECT_EQ(ReturnBarred.load(), 0u);
  PokeU32(fight_.Manager() + 12, fight_.Reader());
}

// The manager's frame behind the reader's: nothing but the step counter moves.
TEST_F(CheckpointManagerTest, AStepWhoseFramesDisagreeIsLeftAlone) {
  Take();
  fight_.SetFrame(10);
  PokeU32(fight_.Manager() + 0x1C, 9);
  CheckpointManager(fight_.Reader());
  EXPECT_FALSE(Ready());
  EXPECT_EQ(CheckpointRequested.load(), 1u);
  EXPECT_EQ(CheckpointStep, 1u);
}

TEST_F(CheckpointManagerTest, AnInstantReturnWithoutACheckpointAnswersTwo) {
  Step(10);
  InstantReturnRequested.store(1);
  Step(11);
  EXPECT_EQ(ReturnResult.load(), kReturnImpossible);
  EXPECT_EQ(InstantReturnRequested.load(), 0u);
  EXPECT_EQ(CheckpointRequested.load(), 0u);
  EXPECT_EQ(ReturnCount.load(), 0u);
  // Out of the fight the answer is the same.
  InstantReturnRequested.store(1);
  fight_.SetManagerState(1);
  Step(12);
  EXPECT_EQ(ReturnResult.load(), kReturnImpossible);
  EXPECT_EQ(InstantReturnRequested.load(), 0u);
}

// The rows go back to the point, the replay's previous frame with them; the checkpoint
// stays for the next return.
TEST_F(CheckpointManagerTest, AnInstantReturnWritesTheRowsBackAndKeepsTheCheckpoint) {
  const uint32_t players = FightHost::HostAddress(FightHost::kPlayerBlocks);
  PokeU32(players + 0x100, 0x1234);
  Take();
  Step(20);
  ASSERT_TRUE(Ready());
  for (uint32_t frame = 21; frame <= 30; ++frame) Step(frame);
  for (int round = 0; round < 3; ++round) {
    PokeU32(players + 0x100, 0x5678u + round);
    InstantReturnRequested.store(1);
    Step(30 + round);
    EXPECT_EQ(ReturnResult.exchange(0), kReturnDone);
    EXPECT_EQ(PeekWord(players + 0x100), 0x1234u);
    EXPECT_EQ(ReturnCount.load(), static_cast<uint32_t>(round + 1));
    EXPECT_EQ(PreviousFrame, 20u);
    EXPECT_TRUE(Ready());
  }
}

// A layout that no longer fits the fight is not written: the answer is 2 and the
// checkpoint stays.
TEST_F(CheckpointManagerTest, AReturnIsRefusedWhileTheLayoutNoLongerFits) {
  Take();
  Step(20);
  ASSERT_TRUE(Ready());
  const uint32_t players = FightHost::HostAddress(FightHost::kPlayerBlocks);
  PokeU32(players + 0x100, 0x9999);
  const uint32_t ownerWord = fight_.Owner(0) + 0x18;
  const uint32_t saved = PeekWord(ownerWord);
  PokeU32(ownerWord, saved + 4);
  InstantReturnRequested.store(1);
  Step(21);
  EXPECT_EQ(ReturnResult.exchange(0), kReturnImpossible);
  EXPECT_TRUE(Ready());
  EXPECT_EQ(PeekWord(players + 0x100), 0x9999u);
  PokeU32(ownerWord, saved);

  fight_.Protect(fight_.PoseArray(0), 0x400, PAGE_READONLY);
  InstantReturnRequested.store(1);
  Step(22);
  EXPECT_EQ(ReturnResult.exchange(0), kReturnImpossible);
  EXPECT_TRUE(Ready());
  EXPECT_EQ(PeekWord(players + 0x100), 0x9999u);
}

// The takeover's fight step runs the manager with the reader the host last called, and
// tells it that rounds are banked only with two round points while nobody plays.
TEST_F(CheckpointManagerTest, TheTakeoversFightStepRunsTheManagerAndSaysWhetherRoundsAreBanked) {
  TakeoverActive.store(1);
  ReplayReader.store(fight_.Reader());
  const struct {
    uint32_t roundPoints;
    int32_t player;
    uint32_t banked;
  } cases[] = {{2, kNobody, 1}, {2, 0, 0}, {1, kNobody, 0}, {0, 1, 0}};
  uint32_t frame = 10;
  for (const auto& c : cases) {
    Takeover.roundPoints = c.roundPoints;
    TakeoverPlayer.store(c.player);
    fight_.SetFrame(++frame);
    TakeoverFightStep();
    EXPECT_EQ(RoundsBanked.load(), c.banked) << c.roundPoints << " " << c.player;
  }
  Take();
  fight_.SetFrame(++frame);
  TakeoverFightStep();
  EXPECT_TRUE(Ready());
  EXPECT_EQ(CheckpointReadyFrame.load(), static_cast<int32_t>(frame));
  EXPECT_EQ(CheckpointStep, 5u);
  TakeoverActive.store(0);
}

// While an online phase runs the takeover sleeps: a take asked for is not set and the
// manager does not run.
TEST_F(CheckpointManagerTest, NoCheckpointIsBuiltWhileAnOnlinePhaseRuns) {
  TakeoverActive.store(1);
  ReplayReader.store(fight_.Reader());
  PhaseActive.store(1);
  Take();
  for (uint32_t frame = 10; frame < 20; ++frame) {
    fight_.SetFrame(frame);
    TakeoverFightStep();
  }
  PhaseActive.store(0);
  TakeoverActive.store(0);
  EXPECT_FALSE(Ready());
  EXPECT_EQ(CheckpointCount.load(), 0u);
  EXPECT_EQ(CheckpointStep, 0u);
  EXPECT_EQ(CheckpointData(), nullptr);
}

}  // namespace
}  // namespace vesk::rollback::test
