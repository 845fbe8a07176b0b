// What the restore of the round-win marks writes: sprites only on the display and
// sprites recorded, counts only into the display the host holds now.
#include <gtest/gtest.h>

#include "rollback/takeover/rounds/match_marks.h"

namespace vesk::rollback {
namespace {

constexpr RoundDisplayView kRecorded = {0x5000, 0x6000, 3};

TEST(MatchMarks, OnlyTheDisplayFoundNowIsEverWritten) {
  struct Case {
    const char* name;
    bool valid;
    uint8_t hostRound;
    RoundDisplayView found;
    RoundDisplayView model;
    bool state;
    bool sprites;
    bool counts;
    uint32_t display;
  } cases[] = {
      {"unchanged", true, 1, kRecorded, kRecorded, true, true, true, 0x5000},
      {"sprites moved", true, 1, {0x5000, 0x6100, 3}, kRecorded, true, false, true, 0x5000},
      {"count changed", true, 1, {0x5000, 0x6000, 2}, kRecorded, true, false, true, 0x5000},
      {"model of another display", true, 1, kRecorded, {0x5000, 0x6200, 3}, true, false, true, 0x5000},
      // The recorded object was freed and another made: never written, the new one is.
      {"display replaced", true, 1, {0x7000, 0x6000, 3}, kRecorded, true, false, true, 0x7000},
      {"no display found", true, 1, {0, 0, 0}, kRecorded, true, false, false, 0},
      {"same round", true, 2, kRecorded, kRecorded, false, false, false, 0},
      {"record not valid", false, 1, kRecorded, kRecorded, false, false, false, 0},
  };
  for (const Case& c : cases) {
    const MarksRestorePlan plan = PlanRestoreMatchMarks(c.valid, 2, c.hostRound, kRecorded, c.found, c.model);
    EXPECT_EQ(plan.writeState, c.state) << c.name;
    EXPECT_EQ(plan.restoreSprites, c.sprites) << c.name;
    EXPECT_EQ(plan.writeCounts, c.counts) << c.name;
    EXPECT_EQ(plan.display, c.display) << c.name;
  }
}

}  // namespace
}  // namespace vesk::rollback
