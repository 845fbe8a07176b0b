// The cliffhanger rule through D1Tick: character 20's console cliffhanger script 850
// toggles at motion frame 40. The motion clock words are written at their host offsets;
// rollback tracking is the laboratory flag, so the toggle is recorded in the event ring.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/cliff_rule.h"
#include "extra/costume/events/rules/cliff_state.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "tests/extra_costume_rules/rules_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

constexpr uint32_t kCharacter = 20;
constexpr uint32_t kScript = 850;
constexpr uint32_t kOtherAction = 80;
// The recorded frame. The arming event carries it, as checked against recorded.frame.
constexpr uint32_t kLaunchFrame = 500;
// The expected arming line from Arm's second tick: frame 40 and clock 2.0 on side 0.
constexpr char kArm[] = "Cliff D1 arm side=0 character=20 script=850 frame=40 PS4frame=40 clock=2.000";

class Cliff : public RulesTest {
 protected:
  // Fighter 0 is a 227-node nyotengu model for character 20, in the cliff action and mode. Its
  // clock starts at 0 and script 850 is started. Laboratory tracking is turned on so arming writes
  // an event to the ring.
  void SetUp() override {
    RulesTest::SetUp();
    SetLaboratoryTracking(true);
    Fighter(0, nyotengu_, NativeNodes(227), kCharacter);
    SetAction(0, kCliffAction, kCliffMode);
    SetClock(0, 0.0f, 0);
    SetRecordedFrame(kLaunchFrame);
    ScriptStart(0, kScript);
  }
  void TearDown() override {
    // Transitions are re-enabled because the refusal test turns them off.
    StateCostumes::SetTransitionEnabled(true, true);
    SetLaboratoryTracking(false);
    RulesTest::TearDown();
  }

  // The side's motion clock and its long frame word, the flag clear.
  static void SetClock(uint32_t side, float clock, uint32_t frame) {
    // Each side's words sit kCliffClockStride apart. The clock is stored as raw float bits.
    WriteHostU32(GameCliffClock + kCliffClockStride * side, std::bit_cast<uint32_t>(clock));
    WriteHostU32(GameCliffFrame + kCliffClockStride * side, frame);
    SetFlag(side, 0, 0, 0);
  }
  static void SetFlag(uint32_t side, int16_t word, uint8_t byte, int16_t shortFrame) {
    const auto w = static_cast<uint16_t>(word);
    const auto f = static_cast<uint16_t>(shortFrame);
    // The flag word and short frame are written low byte first. For example, shortFrame -1 becomes
    // FF FF and 41 becomes 29 00.
    WriteHost(GameCliffFlagWord + 2 * side, {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    WriteHost(GameCliffFlagByte + side, {byte});
    WriteHost(GameCliffShortFrame + 2 * side, {static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)});
  }
  static void Tick(float clock, uint32_t frame) {
    SetClock(0, clock, frame);
    D1Tick();
  }
  // Armed at frame 40 with the clock at 2.0.
  void Arm() {
    Tick(1.0f, 39);
    Tick(2.0f, 40);
    ASSERT_EQ(CliffStateOf(0).armed, 1);
  }
  // True when fighter 0 is in the transformed state.
  bool Toggled() const { return StateCostumes::IsTransformed(fighters_[0]->Pointer()); }
};

TEST_F(Cliff, Character20ArmsAtFrame40AndAppliesOnceTenUnitsLater) {
  Tick(1.0f, 39);
  EXPECT_EQ(CliffStateOf(0).armed, 0);
  EXPECT_TRUE(Sounds().empty());
  Tick(2.0f, 40);
  auto lines = Pushed();
  EXPECT_EQ(Count(lines, kArm), 1u);
  ASSERT_EQ(Sounds().size(), 1u);
  EXPECT_EQ(Sounds()[0].actor, fighters_[0]->Address());
  EXPECT_EQ(Bursts().size(), 1u);
  const EventSlot slot = {CliffStateOf(0).eventIndex, CliffStateOf(0).eventSequence};
  ASSERT_GE(slot.index, 0);
  const CostumeEvent recorded = CostumeEvents().At(static_cast<uint32_t>(slot.index));
  EXPECT_EQ(recorded.kind, 2u);
  EXPECT_EQ(recorded.script, kScript);
  EXPECT_EQ(recorded.frame, kLaunchFrame);

  // The apply needs 10 units after the arming clock of 2.0. A clock of 11.999 gives 9.999 and
  // waits; 12.0 gives elapsed=10.000 and applies.
  Tick(11.999f, 44);
  EXPECT_FALSE(Toggled());
  Tick(12.0f, 45);
  lines = Pushed();
  EXPECT_EQ(Count(lines, "Cliff D1 apply side=0 character=20 frame=45 clock=12.000 elapsed=10.000 transformed=1"), 1u);
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(CostumeEvents().At(static_cast<uint32_t>(slot.index)).applied, 1);

  // The rest of the action: nothing more.
  Tick(30.0f, 60);
  Tick(40.0f, 70);
  EXPECT_TRUE(Toggled());
  // After the apply, later ticks in the same action add no lines and no second sound.
  EXPECT_EQ(CountPrefix(Pushed(), "Cliff D1"), 0u);
  EXPECT_EQ(Sounds().size(), 1u);
}

TEST_F(Cliff, TheFlagMovesTheFrameToItsShortWordAndOneLater) {
  struct Case {
    int16_t flagWord;
    uint8_t flagByte;
    int16_t shortFrame;
    uint32_t longFrame;
    bool armed;
  };
  // The short frame is used only when both the flag word and the flag byte are nonzero, and then
  // arming needs 41 rather than 40. With only one of them set, the long word decides. For example,
  // {0,1,41,40} arms and {1,0,41,39} does not.
  const Case cases[] = {
      {0, 0, 0, 39, false}, {0, 0, 0, 40, true},   {1, 1, 40, 99, false},
      {1, 1, 41, 0, true},  {0, 1, 41, 40, true},  {1, 0, 41, 39, false},  // half a flag: the long word
  };
  for (const Case& c : cases) {
    // State and ring are cleared on each case so an earlier arming cannot carry over.
    ClearCliffState();
    ResetCostumeEventRing();
    SetClock(0, 2.0f, c.longFrame);
    SetFlag(0, c.flagWord, c.flagByte, c.shortFrame);
    D1Tick();
    EXPECT_EQ(CliffStateOf(0).armed, c.armed ? 1 : 0) << c.flagWord << " " << int{c.flagByte} << " " << c.longFrame;
  }
}

TEST_F(Cliff, ARollbackThatDropsTheEventBeforeTheApplyTogglesNothing) {
  Arm();
  // Dropping the ring removes the event recorded at arming. The next tick abandons with the
  // rollback reason and toggles nothing.
  ResetCostumeEventRing();  // the rollback took the arming frame back
  Tick(12.0f, 45);
  EXPECT_EQ(Count(Pushed(), "Cliff D1 abandon side=0 raison=rollback-image-predite action=321 mode=13"), 1u);
  EXPECT_FALSE(Toggled());
  Tick(20.0f, 50);
  EXPECT_FALSE(Toggled());
}

TEST_F(Cliff, AReplayedEpisodeOfTheSameLaunchDeclines) {
  Arm();
  Tick(12.0f, 45);
  ASSERT_TRUE(Toggled());
  Pushed();
  // The re-simulation starts the action again: a new episode meets the live event.
  SetAction(0, 0, 0);
  D1Tick();
  SetAction(0, kCliffAction, kCliffMode);
  Tick(2.0f, 40);
  EXPECT_EQ(CliffStateOf(0).declined, 1);
  EXPECT_EQ(CliffStateOf(0).armed, 0);
  Tick(12.0f, 45);
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(Sounds().size(), 1u);
  EXPECT_EQ(CountPrefix(Pushed(), "Cliff D1 arm"), 0u);
}

TEST_F(Cliff, APowerBlowThatTogglesStandsTheArmedEpisodeDown) {
  Arm();
  // The Power Blow answer makes the tick at 41 toggle on its own and disarm the episode. No cliff
  // apply follows.
  Answers().powerBlow[0] = 1;
  Tick(3.0f, 41);
  ASSERT_TRUE(Toggled());  // the Power Blow's own toggle
  EXPECT_EQ(CliffStateOf(0).armed, 0);
  Tick(12.0f, 45);
  Tick(20.0f, 50);
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(CountPrefix(Pushed(), "Cliff D1 apply"), 0u);
  EXPECT_EQ(Sounds().size(), 2u);  // arming, then the Power Blow
}

TEST_F(Cliff, LeavingTheActionIsFollowedForFiveSeconds) {
  struct Case {
    uint64_t after;
    bool abandoned;
  };
  // Arming is followed for five seconds after the action is left. Leaving after 5000 keeps it
  // armed; after 6000 it abandons with reason delai.
  for (const Case c : {Case{5000, false}, Case{6000, true}}) {
    ClearCliffState();
    ResetCostumeEventRing();
    // The action is set again because the previous case left kOtherAction.
    SetAction(0, kCliffAction, kCliffMode);
    Arm();
    Pushed();
    Advance(c.after);
    SetAction(0, kOtherAction, 0);
    Tick(2.0f, 40);
    EXPECT_EQ(Count(Pushed(), "Cliff D1 abandon side=0 raison=delai action=80 mode=0 cumul=0.000"),
              c.abandoned ? 1u : 0u)
        << c.after;
    EXPECT_EQ(CliffStateOf(0).armed, c.abandoned ? 0 : 1) << c.after;
  }
  EXPECT_FALSE(Toggled());
}

TEST_F(Cliff, AfterTheActionEndsTheClockCumulatesAndARestartCountsWhole) {
  Arm();
  SetAction(0, kOtherAction, 0);
  // After the action changes, the clock rises from 2.0 to 8.0, adding 6.0. A clock lower than the
  // last one counts whole: 3.0 gives 9.0, then 4.0 adds 1.0 for 10.0 and applies. The apply clears
  // tracking and the event index.
  Tick(8.0f, 50);  // 6.0
  Tick(3.0f, 3);   // started again lower: 3.0 counts whole, 9.0
  EXPECT_FALSE(Toggled());
  Tick(4.0f, 4);  // 10.0
  EXPECT_EQ(Count(Pushed(),
                  "Cliff D1 apply (apres changement d'action) side=0 character=20 action=80 cumul=10.000 transformed=1"),
            1u);
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(CliffStateOf(0).tracking, 0);
  EXPECT_EQ(CliffStateOf(0).eventIndex, -1);
}

TEST_F(Cliff, ARefusalIsLoggedOnceAndTheToggleSucceedsAtALaterTick) {
  Arm();
  SetAction(0, kOtherAction, 0);
  // The second argument turns the transition off, so the apply is refused. The refusal is logged
  // once over two ticks, and the next tick after re-enabling applies with cumul 10.000.
  StateCostumes::SetTransitionEnabled(true, false);
  Tick(12.0f, 50);
  Tick(12.0f, 50);
  auto lines = Pushed();
  EXPECT_EQ(Count(lines, "Cliff D1 refus OnToggleSchoolgirl side=0 action=80 (nouvel essai)"), 1u);
  EXPECT_EQ(CountPrefix(lines, "Cliff D1 apply"), 0u);
  StateCostumes::SetTransitionEnabled(true, true);
  Tick(12.0f, 50);
  EXPECT_EQ(Count(Pushed(),
                  "Cliff D1 apply (apres changement d'action) side=0 character=20 action=80 cumul=10.000 transformed=1"),
            1u);
  EXPECT_TRUE(Toggled());
}

TEST_F(Cliff, AnUnreadableClockWhileArmedStandsTheEpisodeDown) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float clock;
    uint32_t frame;
  };
  // Three cases are unreadable: a NaN clock, a clock of 100001, and a frame of 100000. Each
  // abandons with reason horloge-script, and a readable tick afterwards in the same episode still
  // toggles nothing.
  for (const Case c : {Case{nan, 45}, Case{100001.0f, 45}, Case{12.0f, 100000}}) {
    ClearCliffState();
    ResetCostumeEventRing();
    Arm();
    Pushed();
    Tick(c.clock, c.frame);
    EXPECT_EQ(Count(Pushed(), "Cliff D1 abandon side=0 raison=horloge-script action=321 mode=13"), 1u) << c.frame;
    Tick(20.0f, 60);  // readable again, the same episode: suppressed
    EXPECT_FALSE(Toggled()) << c.frame;
  }
}

TEST_F(Cliff, ReadCliffClockTakesItsLimitsOnBothSides) {
  struct Case {
    float clock;
    uint32_t longFrame;
    int16_t flag;
    int16_t shortFrame;
    bool ok;
    int32_t frame;
  };
  const float infinity = std::numeric_limits<float>::infinity();
  // Clock and frame limits: a clock of 100000 with frame 99999 passes, while 100001, -1, infinity
  // and frame 100000 fail. With the flag set, short frame 12 becomes the frame and -1 fails.
  const Case cases[] = {
      {100000.0f, 99999, 0, 0, true, 99999}, {100001.0f, 5, 0, 0, false, 0}, {-1.0f, 5, 0, 0, false, 0},
      {0.0f, 100000, 0, 0, false, 0},        {infinity, 5, 0, 0, false, 0},  {3.5f, 7, 1, 12, true, 12},
      {3.5f, 7, 1, -1, false, 0},
  };
  for (const Case& c : cases) {
    SetClock(1, c.clock, c.longFrame);
    SetFlag(1, c.flag, c.flag != 0 ? 1 : 0, c.shortFrame);
    // The outputs are preset to values the read would not produce. The read must write all three
    // on success.
    int32_t frame = -7;
    float clock = 0;
    uint8_t flag = 9;
    EXPECT_EQ(ReadCliffClock(1, &frame, &clock, &flag), c.ok) << c.clock << " " << c.longFrame;
    if (!c.ok) continue;
    EXPECT_EQ(frame, c.frame);
    EXPECT_EQ(clock, c.clock);
    EXPECT_EQ(flag, c.flag != 0 ? 1 : 0);
  }
  int32_t frame = 0;
  float clock = 0;
  uint8_t flag = 0;
  // Side 2 is refused.
  EXPECT_FALSE(ReadCliffClock(2, &frame, &clock, &flag));
}

TEST_F(Cliff, AModelOutsideTheFortySevenResetsAndIsNamedOnlyWhenArmed) {
  // A 24-node schoolgirl model in the cliff action neither logs nor sounds. It is named in an
  // abandon line only when it replaces the model of an armed episode.
  Fighter(0, schoolgirl_, NativeNodes(24), kCharacter);
  SetAction(0, kCliffAction, kCliffMode);
  Tick(2.0f, 40);
  EXPECT_EQ(CountPrefix(Pushed(), "Cliff D1"), 0u);
  EXPECT_TRUE(Sounds().empty());

  Fighter(0, nyotengu_, NativeNodes(227), kCharacter);
  SetAction(0, kCliffAction, kCliffMode);
  Arm();
  Pushed();
  Fighter(0, schoolgirl_, NativeNodes(24), kCharacter);
  SetAction(0, kCliffAction, kCliffMode);
  Tick(12.0f, 45);
  EXPECT_EQ(Count(Pushed(), "Cliff D1 abandon side=0 raison=modele-321 action=321 mode=13"), 1u);
  EXPECT_EQ(CliffStateOf(0).tracking, 0);
  EXPECT_EQ(CliffStateOf(0).eventIndex, -1);
}

TEST_F(Cliff, ACharacterWithoutARowIsSilent) {
  // Character 17 has no row, so the rule stays silent and never starts tracking.
  Fighter(0, nyotengu_, NativeNodes(227), 17);
  SetAction(0, kCliffAction, kCliffMode);
  Tick(2.0f, 40);
  Tick(12.0f, 45);
  EXPECT_EQ(CountPrefix(Pushed(), "Cliff D1"), 0u);
  EXPECT_TRUE(Sounds().empty());
  EXPECT_FALSE(Toggled());
  EXPECT_EQ(CliffStateOf(0).tracking, 0);
}

TEST_F(Cliff, AlreadyAppliedOnlyForTheSameFighterLaunchAndModel) {
  Arm();
  Tick(12.0f, 45);
  ActorSnapshot s{};
  ASSERT_TRUE(TakeSideSnapshot(0, &s));
  // The match needs the same snapshot, the same script and the same second argument: 1 matches, 2
  // does not.
  EXPECT_TRUE(CliffAlreadyApplied(&s, kScript, 1));
  EXPECT_FALSE(CliffAlreadyApplied(&s, kScript, 2));
  EXPECT_FALSE(CliffAlreadyApplied(&s, kScript + 1, 1));
  const CliffHistory written = CliffHistoryOf(0)[0];
  // The model is compared by pointer. Equal text at another address does not match.
  static const char kSameText[] = "NYOTENGU_DLCU_028";  // equal bytes, another pointer
  using Change = void (*)(CliffHistory&);
  const Change changes[] = {
      [](CliffHistory& h) { h.actor ^= 0x10; },     [](CliffHistory& h) { h.character = 21; },
      [](CliffHistory& h) { h.identity ^= 1; },     [](CliffHistory& h) { h.resetCount += 1; },
      [](CliffHistory& h) { h.model = kSameText; }, [](CliffHistory& h) { h.valid = 0; },
  };
  for (const Change change : changes) {
    CliffHistoryOf(0)[0] = written;
    change(CliffHistoryOf(0)[0]);
    EXPECT_FALSE(CliffAlreadyApplied(&s, kScript, 1));
  }
  CliffHistoryOf(0)[0] = written;
  // A full round reset since the write also makes the history stale.
  ResetObserverAfter(kFullResetSiteA);  // a round reset since
  EXPECT_FALSE(CliffAlreadyApplied(&s, kScript, 1));
}

TEST_F(Cliff, TheScriptsOwnD1OfAnAppliedLaunchIsSkipped) {
  // The interpreter positions 500 and 552 put the 0xD1 at octet 52 of script 850.
  constexpr char kLive[] = "PS4 0xD1 (script 850 octet 52) side=0 character=20 schoolgirl=";
  SetInterpreterPosition(0, 500);
  InterpStep(0);
  Arm();
  Tick(12.0f, 45);
  ASSERT_TRUE(Toggled());
  SetInterpreterPosition(0, 552);
  InterpStep(0);
  D1Tick();
  // The launch the cliffhanger already applied has its own 0xD1 skipped, and nothing is left
  // pending.
  EXPECT_EQ(CountPrefix(Pushed(), kLive), 0u);
  EXPECT_EQ(PendingOf(0).count, 0u);

  // A launch the cliffhanger did not see: its 0xD1 goes through.
  SetAction(0, kOtherAction, 0);
  ScriptStart(0, kScript);
  SetInterpreterPosition(0, 600);
  InterpStep(0);
  SetInterpreterPosition(0, 652);
  InterpStep(0);
  D1Tick();
  EXPECT_EQ(CountPrefix(Pushed(), kLive), 1u);
}

}  // namespace
}  // namespace vesk::test
