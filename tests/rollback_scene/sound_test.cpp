// The sound de-duplication: what the first run of a frame plays is recorded; its
// re-simulation drops the same request from the same caller, except the ninth of a run
// of identical requests and the caller that always plays; a full record drops nothing
// more. The filter acts only on the fight thread of an armed phase.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <thread>

#include "rollback/scene/sound_dedup.h"
#include "scene_fixture.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kAlways = 0x63C84C + 0x400000;
constexpr uint32_t kCaller = 0x5A0001;
constexpr uint32_t kOtherCaller = 0x5A0101;

class SoundDedup : public ::testing::Test {
 protected:
  bool FirstRun(uint32_t frame, uint32_t request, uint32_t caller) {
    return SoundDedupDecide(*state_, frame, false, request, caller, kAlways);
  }
  bool Resimulated(uint32_t frame, uint32_t request, uint32_t caller) {
    return SoundDedupDecide(*state_, frame, true, request, caller, kAlways);
  }
  std::unique_ptr<SoundDedupState> state_ = std::make_unique<SoundDedupState>();
};

TEST_F(SoundDedup, ResimulatedFramePlaysOnlyWhatItDidNotPlayBefore) {
  EXPECT_FALSE(FirstRun(5, 0x10001, kCaller));
  EXPECT_FALSE(FirstRun(5, 0x10001, kCaller));  // the first run plays everything
  EXPECT_FALSE(FirstRun(5, 0x10002, kCaller));
  EXPECT_TRUE(Resimulated(5, 0x10001, kCaller));
  EXPECT_TRUE(Resimulated(5, 0x10002, kCaller));
  EXPECT_FALSE(Resimulated(5, 0x10003, kCaller));       // another request
  EXPECT_FALSE(Resimulated(5, 0x10001, kOtherCaller));  // another caller
  EXPECT_FALSE(Resimulated(6, 0x10001, kCaller));       // another frame
}

TEST_F(SoundDedup, NinthIdenticalRequestPlays) {
  FirstRun(7, 0x20, kCaller);
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(Resimulated(7, 0x20, kCaller)) << i;
  EXPECT_FALSE(Resimulated(7, 0x20, kCaller));
  EXPECT_FALSE(Resimulated(7, 0x20, kCaller));
  // Another pair starts a new run.
  FirstRun(7, 0x21, kCaller);
  EXPECT_TRUE(Resimulated(7, 0x21, kCaller));
  EXPECT_TRUE(Resimulated(7, 0x20, kCaller));
}

TEST_F(SoundDedup, AlwaysPlayedCaller) {
  FirstRun(9, 0x30, kAlways);
  EXPECT_FALSE(Resimulated(9, 0x30, kAlways));
  EXPECT_FALSE(Resimulated(9, 0x30, kAlways));
}

TEST_F(SoundDedup, FullRecordDropsNothingMore) {
  for (uint32_t i = 0; i < kSoundPairs + 1; ++i) FirstRun(11, 0x40 + i, kCaller);
  EXPECT_TRUE(Resimulated(11, 0x40 + kSoundPairs - 1, kCaller));
  EXPECT_FALSE(Resimulated(11, 0x40 + kSoundPairs, kCaller));
  EXPECT_FALSE(Resimulated(11, 0x40 + kSoundPairs, kCaller));
}

TEST_F(SoundDedup, FramesShareARecordEvery128) {
  FirstRun(12, 0x50, kCaller);
  FirstRun(12 + kSoundRecords, 0x51, kCaller);
  EXPECT_FALSE(Resimulated(12, 0x50, kCaller));
}

class SoundFilter : public SceneTest {};

TEST_F(SoundFilter, ActsOnlyOnTheFightThreadOfAnArmedPhase) {
  FightThreadId.store(GetCurrentThreadId());
  PhaseArmed.store(1);
  StepFrame.store(3000);
  // The host's own caller that always plays, as the filter sees it in this host.
  const auto always = static_cast<uint32_t>(HostAt(kAlwaysPlayedCaller));
  EXPECT_EQ(SoundDedupFilter(0x60, kCaller), 0u);
  EXPECT_EQ(SoundDedupFilter(0x61, always), 0u);
  Resimulating = 1;
  EXPECT_EQ(SoundDedupFilter(0x60, kCaller), 1u);
  EXPECT_EQ(SoundDedupFilter(0x61, always), 0u);
  uint32_t fromOtherThread = 2;
  std::thread([&] { fromOtherThread = SoundDedupFilter(0x60, kCaller); }).join();
  EXPECT_EQ(fromOtherThread, 0u);
  PhaseArmed.store(0);
  EXPECT_EQ(SoundDedupFilter(0x60, kCaller), 0u);
  PhaseArmed.store(1);
  Seams.coreActive = [] { return false; };
  EXPECT_EQ(SoundDedupFilter(0x60, kCaller), 0u);
  Seams.coreActive = [] { return true; };
  EXPECT_EQ(SoundDedupFilter(0x60, kCaller), 1u);
  FightThreadId.store(0);
}

}  // namespace
}  // namespace vesk::rollback
