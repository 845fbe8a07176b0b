// The frame clock and the stall time, as tables worked out from 60 frames a second and
// a start at 1000 ms.
#include <gtest/gtest.h>

#include <vector>

#include "extra/costume/events/online/frame_clock.h"

namespace vesk::extra::onlinecostume {
namespace {

// Table-drives FrameClock and FollowStall. A FrameClock starts at 1000 ms and adds ceil(frames *
// 1000 / 60) ms as the observed frame counter moves forward. A backward frame is tolerated only
// while rollback is allowed, a step above kMaxFrameStep breaks the clock, and once broken it stays
// broken until Reset. Each Look row is one Observe call together with the reading it must return.
// The stall tests feed advance flags and times to a StallState and check its accumulated stall
// time.
struct Look {
  uint32_t frame;
  bool rollbackAllowed;
  bool ok;
  bool advanced;
  uint32_t ms;
};

struct ClockCase {
  const char* name;
  std::vector<Look> looks;
};

TEST(FrameClock, ObservationsAsTables) {
  const ClockCase cases[] = {
      {"the first frame starts it; one frame is 1017 ms",
       {{500, false, true, false, 1000}, {501, false, true, true, 1017}}},
      {"back with rollback allowed keeps the last frame and stays usable",
       {{1000, true, true, false, 1000},
        {995, true, true, false, 1000},
        {999, true, true, false, 1000},
        {1000, true, true, false, 1000},
        {1001, false, true, true, 1017}}},
      {"back without rollback breaks it, for good",
       {{1000, false, true, false, 1000},
        {995, false, false, false, 1000},
        {1001, false, false, false, 1000},
        {995, true, false, false, 1000}}},
      {"step 0 does not advance", {{7, false, true, false, 1000}, {7, false, true, false, 1000}}},
      {"120 frames advance, 121 break",
       {{0, false, true, false, 1000}, {120, false, true, true, 3000}, {241, false, false, false, 3000}}},
      {"60 frames give 2000 ms", {{10, false, true, false, 1000}, {70, false, true, true, 2000}}},
      {"the total rounds up",
       {{0, false, true, false, 1000}, {2, false, true, true, 1034}, {3, false, true, true, 1050}}},
  };
  // Every case uses a fresh clock, so the first look of each case is the starting frame, which
  // never advances.
  for (const ClockCase& c : cases) {
    FrameClock clock;
    for (size_t i = 0; i < c.looks.size(); ++i) {
      const Look& look = c.looks[i];
      // The milliseconds field also holds the last good value on a failed reading. In the "breaks
      // for good" case it therefore stays 1000 after the break.
      const ClockReading r = clock.Observe(look.frame, look.rollbackAllowed);
      EXPECT_EQ(r.ok, look.ok) << c.name << " look " << i;
      EXPECT_EQ(r.advanced, look.advanced) << c.name << " look " << i;
      EXPECT_EQ(r.milliseconds, look.ms) << c.name << " look " << i;
    }
  }
}

// Break forces the broken state even after a normal observation. Reset returns the clock to 1000
// ms, the next frame (3) becomes a new start, and 60 frames later it reads 2000.
TEST(FrameClock, BrokenUntilTheResetThenStartsAgain) {
  FrameClock clock;
  clock.Observe(10, false);
  clock.Break();
  EXPECT_FALSE(clock.Observe(11, false).ok);
  clock.Reset();
  EXPECT_EQ(clock.Milliseconds(), 1000u);
  const ClockReading first = clock.Observe(3, false);
  EXPECT_TRUE(first.ok);
  EXPECT_FALSE(first.advanced);
  EXPECT_EQ(clock.Observe(63, false).milliseconds, 2000u);
}

TEST(FrameClock, ATotalPastThirtyTwoBitsBreaks) {
  // 1000 + ceil(total * 1000 / 60) passes 0xFFFFFFFF once total reaches 257,697,978.
  FrameClock clock;
  uint32_t frame = 0;
  clock.Observe(frame, false);
  constexpr uint32_t kLastFitting = 257697977;  // 1000 + 4294966284 = 4294967284
  // The loop walks in maximal legal steps, so no single observation breaks the clock before the
  // test reaches the boundary.
  while (frame + kMaxFrameStep <= kLastFitting) {
    frame += kMaxFrameStep;
    ASSERT_TRUE(clock.Observe(frame, false).ok) << frame;
  }
  const ClockReading fitting = clock.Observe(kLastFitting, false);
  ASSERT_TRUE(fitting.ok);
  EXPECT_EQ(fitting.milliseconds, 4294967284u);
  // One frame past the last fitting total would overflow 32 bits. The reading fails but reports
  // the last fitting total, and the clock stays broken for the next frame too.
  const ClockReading past = clock.Observe(kLastFitting + 1, false);
  EXPECT_FALSE(past.ok);
  EXPECT_EQ(past.milliseconds, 4294967284u);
  EXPECT_FALSE(clock.Observe(kLastFitting + 2, false).ok);
}

struct StallLook {
  uint64_t at;
  bool advanced;
  uint32_t stallMs;
};

// The grace period is 100 ms after the last advance. In case three, 7000 - 5000 - 100 = 1900 is
// capped at 1000; the next 300 ms then count in full, because the grace is not granted again
// without an advance. In case four, the advance at 5400 moves the grace end to 5500, so 5600 adds
// only 100.
TEST(Stall, OnlyTheTimePastTheGraceCountsAndOneStepAddsAtMostASecond) {
  const std::vector<StallLook> cases[] = {
      // 350 ms still: the first 100 do not count.
      {{5000, true, 0}, {5350, false, 250}},
      // 100 ms still: nothing; 101: one.
      {{5000, true, 0}, {5100, false, 0}, {5101, false, 1}},
      // One long step adds 1000, the next step counts from the last one.
      {{5000, true, 0}, {7000, false, 1000}, {7300, false, 1300}},
      // An advance starts the grace again; the stall time stays.
      {{5000, true, 0}, {5350, false, 250}, {5400, true, 250}, {5450, false, 250}, {5600, false, 350}},
      // The first look knows no advance: it is one.
      {{9000, false, 0}, {9050, false, 0}, {9200, false, 100}},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    // Each case starts from a default StallState, which the last case relies on: its first look
    // counts as an advance at 9000.
    StallState state;
    for (const StallLook& look : cases[c]) {
      FollowStall(state, look.advanced, look.at);
      EXPECT_EQ(state.stallMs, look.stallMs) << "case " << c << " at " << look.at;
    }
  }
}

}  // namespace
}  // namespace vesk::extra::onlinecostume
