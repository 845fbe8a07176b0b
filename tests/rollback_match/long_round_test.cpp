// A round of the online match longer than the 8192 frames that the input packet's
// abandon word can tell apart: an abandon asked for more than 8200 frames into the phase
// ends the round at the same frame on both sides, and the states agree up to there.
#include <gtest/gtest.h>

#include <string>

#include "match_fixture.h"

namespace vesk::test {
namespace {

// Frames of the phase before the abandon is asked for.
constexpr uint32_t kFramesBeforeAbandon = 8200;
// Images enough for the phase to start and pass the abandon's frame; the loops are
// stopped once both sides logged it.
constexpr uint32_t kImages = 12000;
constexpr uint32_t kPhaseImageMs = 2;

class LongRound : public Match {};

TEST_F(LongRound, AnAbandonPast8192FramesOfThePhaseEndsTheRoundAtTheSameFrameOnBothSides) {
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Play(kImages, kPhaseImageMs);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const auto start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(WhileFramesAdvance(a_, [&] { return StatsOf(a_).frame > start + kFramesBeforeAbandon; }));
  ASSERT_TRUE(a_.Ok("act abandon"));
  const std::string abandoned = "Reseau : abandon du joueur 1 a l'image ";
  ASSERT_TRUE(WhileFramesAdvance(a_, [&] { return Count(a_.Log(), abandoned) == 1; })) << a_.Log();
  ASSERT_TRUE(WhileFramesAdvance(b_, [&] { return Count(b_.Log(), abandoned) == 1; })) << b_.Log();
  const long frame = AbandonFrame(a_.Log());
  RecordProperty("phaseStart", static_cast<int>(start));
  RecordProperty("abandonFrameA", static_cast<int>(frame));
  RecordProperty("abandonFrameB", static_cast<int>(AbandonFrame(b_.Log())));
  EXPECT_GT(frame, static_cast<long>(start + kFramesBeforeAbandon));
  EXPECT_EQ(AbandonFrame(b_.Log()), frame) << a_.Log() << b_.Log();
  // The decided round ends the rollback: frames still open then are not re-run, so the
  // states compare up to a ring's length before the abandon.
  EXPECT_GE(CompareConfirmed(static_cast<uint32_t>(frame) - 32 + kOpenFrames), 270);
  a_.Stop();
  b_.Stop();
}

}  // namespace
}  // namespace vesk::test
