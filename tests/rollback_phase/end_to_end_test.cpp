// Whole rollbacks of the stand-in fight step in the fake host: after every rollback the
// photographed rows hold what a run that never mispredicted holds at the same frame;
// a restore that cannot write a row ends the phase before the extra steps run.
#include <random>

#include "match_driver.h"

namespace vesk::rollback {
namespace {

using test::FightHost;
using test::StandinGame;

constexpr uint32_t kImages = 300;

class EndToEnd : public PhaseTest {
 protected:
  // The stand-in's state as at the start of the fight, and the plug-in's as at start-up.
  static void Restart(FightHost& fight) {
    for (int player = 0; player < 2; ++player)
      for (uint32_t field : {StandinGame::kPlayerPosition, StandinGame::kPlayerSpeed})
        test::WriteHostU32(StandinGame::kPlayerBlocks + player * StandinGame::kPlayerBlockBytes + field, 0);
    test::WriteHostU32(StandinGame::kRandomState, 0x1234567);
    test::WriteHostU32(StandinGame::kLogicMix, 0);
    StandinGame::WritePads(0, 0);
    fight.SetFrame(0);
    EndRollbackPhase("test");
    ResetLoopState();
    DecisionRan = 0;
    ResetCore();
    ClearPhotoRetry();
    FightStepCounter = 0;
  }
};

TEST_F(EndToEnd, EveryRollbackBringsBackTheRowsOfARunThatNeverMispredicted) {
  FightHost fight;
  std::map<uint32_t, std::vector<uint8_t>> reference;
  Restart(fight);
  {
    MatchDriver match(fight);
    for (uint32_t i = 0; i < kImages; ++i) {
      match.RunImage();
      if (PhaseArmed.load() != 0) reference[CurrentFrame] = MatchDriver::Rows();
    }
  }
  ASSERT_EQ(Core.rollbacksDone, 0u);
  ASSERT_GT(reference.size(), 200u) << "the phase was armed early and stayed armed";

  Restart(fight);
  MatchDriver match(fight);
  std::mt19937 random(23);
  std::uniform_int_distribution<uint32_t> frames(70, kImages - 10);
  for (int i = 0; i < 25; ++i) match.mispredicted.insert(frames(random));
  uint32_t checked = 0;
  for (uint32_t i = 0; i < kImages; ++i) {
    const uint32_t before = Core.rollbacksDone;
    match.RunImage();
    ASSERT_TRUE(PhaseArmed.load() != 0 || reference.count(CurrentFrame) == 0) << "image " << i;
    if (Core.rollbacksDone == before || reference.count(CurrentFrame) == 0) continue;
    ASSERT_EQ(Resimulating, 0) << "the re-simulation reached the present";
    ASSERT_TRUE(MatchDriver::Rows() == reference[CurrentFrame]) << "frame " << CurrentFrame;
    ++checked;
  }
  EXPECT_GE(checked, 15u);
  EXPECT_EQ(Core.rollbacksNotDone, 0u);
}

TEST_F(EndToEnd, ARowThatCannotBeWrittenEndsThePhaseBeforeTheExtraSteps) {
  FightHost fight;
  Restart(fight);
  MatchDriver match(fight);
  match.mispredicted = {100};
  bool protectedRow = false;
  match.beforeSteps = [&] {
    if (RestoreScheduled == 0 || protectedRow) return;
    fight.Protect(fight.PoseArray(0), 0x400, PAGE_READONLY);
    protectedRow = true;
  };
  uint32_t frameBefore = 0;
  uint32_t steps = 0;
  for (uint32_t i = 0; i < kImages && !protectedRow; ++i) {
    frameBefore = CurrentFrame;
    steps = match.RunImage();
  }
  ASSERT_TRUE(protectedRow);
  EXPECT_EQ(steps, 1u) << "only the step before the restore ran";
  EXPECT_EQ(PhaseArmed.load(), 0);
  EXPECT_EQ(Resimulating, 0);
  EXPECT_EQ(test::PeekWord(fight.Manager() + 0x1C), frameBefore + 1);
  EXPECT_EQ(Core.rollbacksDone, 0u);
}

}  // namespace
}  // namespace vesk::rollback
