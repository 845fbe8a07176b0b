// D1Tick with a fighter of character 19 in a Schoolgirl costume: the console scripts of
// that character carry 0xD1 in script 199 at position 0 and in script 200 at position
// 98 (passed once an ended script reached 74).
#include <gtest/gtest.h>

#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "tests/extra_costume_events/events_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// The character whose console scripts the header describes.
constexpr uint32_t kCharacter = 19;

// Each test starts with side 0 holding a fighter of that character in the Schoolgirl costume.
class D1 : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    actor_ = &Fighter(0, schoolgirl_, NativeNodes(24), kCharacter);
  }
  // A launch and interpreter steps at the positions given (from the first one on).
  static void Run(uint32_t script, std::initializer_list<uint32_t> positions) {
    ScriptStart(0, script);
    for (uint32_t p : positions) {
      // Each step first sets side 0's interpreter position word, so the script's position is the
      // step's value less the first one.
      SetInterpreterPosition(0, p);
      InterpStep(0);
    }
  }
  bool Toggled() const { return StateCostumes::IsTransformed(actor_->Pointer()); }

  FakeActor* actor_ = nullptr;
};

TEST_F(D1, ARowAtPositionZeroFiresAtTheFirstStepAndTogglesAfterTheDelay) {
  // Script 199's row sits at position 0, so its first step reaches it whatever its absolute value.
  Run(199, {500});
  D1Tick();
  EXPECT_EQ(Count(Pushed(), "PS4 0xD1 (script 199 octet 0) side=0 character=19 schoolgirl=1"), 1u);
  EXPECT_EQ(PendingOf(0).count, 1u);
  // The toggle is due 167 ms after it is queued: after 166 it is still pending, and after one more
  // it fires and empties the queue.
  Advance(166);
  D1Tick();
  EXPECT_FALSE(Toggled());
  Advance(1);
  D1Tick();
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(PendingOf(0).count, 0u);
  D1Tick();  // fired once per launch
  EXPECT_TRUE(Toggled());
}

TEST_F(D1, AScriptNeverSteppedFiresNeitherLiveNorAtItsEnd) {
  Run(199, {});
  D1Tick();
  // Script 199 never stepped, so neither D1Tick nor the end check at the launch of script 300
  // finds the row.
  Run(300, {});
  D1Tick();
  Advance(1000);
  D1Tick();
  EXPECT_TRUE(Pushed().empty());
  EXPECT_EQ(PendingOf(0).count, 0u);
  EXPECT_FALSE(Toggled());
}

TEST_F(D1, AnEndedScriptThatPassedTheRowTogglesAtOnce) {
  Run(200, {1000, 1040, 1080});  // maxPosition 80: past 74, short of 98
  D1Tick();
  EXPECT_TRUE(Pushed().empty());
  // Launching another script ends script 200, whose end check sees it passed 74. The row is logged
  // as seen at the end and the toggle comes on the next D1Tick with no wait.
  Run(300, {});
  D1Tick();
  EXPECT_EQ(Count(Pushed(), "PS4 0xD1 (script 200 octet 98, vu a la fin) side=0 character=19 schoolgirl=1"), 1u);
  D1Tick();
  EXPECT_TRUE(Toggled());
}

TEST_F(D1, TwoLaunchesInOneFrameSkipTheEndOfScriptCheck) {
  Run(200, {1000, 1080});
  D1Tick();
  Run(300, {});
  // Two launches before one D1Tick leave script 200 unchecked, so even a second later nothing is
  // logged or toggled.
  Run(301, {});
  D1Tick();
  Advance(1000);
  D1Tick();
  EXPECT_TRUE(Pushed().empty());
  EXPECT_FALSE(Toggled());
}

TEST_F(D1, AnEndedScriptShortOfTheEndPositionTogglesNothing) {
  // Reaching only 73 stays below the 74 the end check needs.
  Run(200, {1000, 1073});
  D1Tick();
  Run(300, {});
  D1Tick();
  EXPECT_TRUE(Pushed().empty());
}

TEST_F(D1, TheSixtyFifthQueuedCommandIsDeclined) {
  for (int i = 0; i < 64; ++i) {
    Run(199, {500});
    D1Tick();
  }
  EXPECT_EQ(PendingOf(0).count, 64u);
  // Empties the log so that only the refusal line is counted below.
  Pushed();
  Run(199, {500});
  D1Tick();
  EXPECT_EQ(PendingOf(0).count, 64u);
  EXPECT_EQ(Count(Pushed(), "D1 pending queue full: new command declined."), 1u);
}

TEST_F(D1, AToggleQueuedBeforeAHostResetIsDropped) {
  Run(199, {500});
  D1Tick();
  // A host reset observed between queuing and the due time removes the queued toggle, so nothing
  // fires even at 200 ms.
  ResetObserverBefore(0x809BEF);
  ResetObserverAfter(0x809BEF);
  Advance(200);
  D1Tick();
  EXPECT_FALSE(Toggled());
  EXPECT_EQ(PendingOf(0).count, 0u);
}

TEST_F(D1, ALiveToggleDuringThePowerBlowIgnoreTimeIsAbsorbed) {
  // The seam reports an ignore time far past the test clock, so the live toggle is logged as
  // absorbed and never queued.
  CostumeEventSeamTable.powerBlowIgnoreTime = [](uint32_t) { return uint64_t{0xFFFFFFFFFFFF}; };
  Run(199, {500});
  D1Tick();
  const auto lines = Pushed();
  EXPECT_EQ(Count(lines, "PS4 0xD1 pendant le Power Blow : absorbee (transformation School Girl deja faite)."), 1u);
  EXPECT_EQ(PendingOf(0).count, 0u);
}

TEST_F(D1, AGameModeOfThreeKeepsTheStateAndAnyOtherClearsTheCliffhanger) {
  // A capture-less lambda is needed to fill the seam, so the count lives in a static that is reset
  // on every run.
  static int clears = 0;
  clears = 0;
  CostumeEventSeamTable.clearCliffState = [] { ++clears; };
  Run(199, {500});
  // In mode 3, D1Tick neither queues the launch nor clears the cliff state. Mode 5 clears it once,
  // and mode 4 then queues the launch still held.
  SetGameMode(3);
  D1Tick();
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(PendingOf(0).count, 0u);
  SetGameMode(5);
  D1Tick();
  EXPECT_EQ(clears, 1);
  SetGameMode(4);
  D1Tick();
  EXPECT_EQ(PendingOf(0).count, 1u);  // the launch was kept through both
}

TEST_F(D1, ScriptLaunchesOfBothSidesGoIntoTheLaunchRing) {
  uint32_t seen[3] = {};
  size_t n = 0;
  // Empties the ring first so that only the three launches below are seen.
  ScriptLaunches().Drain([](uint32_t) {});
  ScriptStart(1, 0x54321);
  ScriptStart(0, 7);
  ScriptStart(2, 9);  // ignored
  // 0x54321 from side 1 comes out as 0x14321 and 7 from side 0 as 7, in launch order.
  ScriptLaunches().Drain([&](uint32_t entry) { seen[n++] = entry; });
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(seen[0], 0x14321u);
  EXPECT_EQ(seen[1], 7u);
}

}  // namespace
}  // namespace vesk::test
