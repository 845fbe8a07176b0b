// The break rules (danger words and command 0xCF) and the costume event ring.
#include <gtest/gtest.h>

#include <thread>

#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/glue/runtime_glue.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume_events/events_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// Tests the danger-word break rule and its hit-kind remap, command 0xCF, actor snapshots and the
// costume event ring. The pure decision functions are checked by tables of cases. Fixture tests
// drive DangerCheckEntry and OnScriptCommandCF against fake fighters and check node forms and the
// exact log lines. Ring tests append records directly and run D1Tick with online-tracking seams
// reporting a chosen frame. Events on frames taken back are then cancelled or undone, while a
// break made off the rendering thread is recorded with the recorder's frame and not repeated.
TEST(DangerRule, WhichLookAtTheDangerWordsBreaks) {
  struct Case {
    uint8_t kind;
    uint32_t state;
    uint8_t lastKind;
    uint32_t lastState;
    const char* reason;
  };
  // Kinds 1, 4, 5 and 6 give "C" when the kind changes, and kinds 2 and 7 never break. A state
  // turning 4 gives "A", which wins when both apply ({4,4,0,0}). An unchanged pair gives nullptr.
  const Case cases[] = {
      {1, 0, 0, 0, "C"},  {4, 4, 0, 0, "A"},  {5, 0, 4, 0, "C"},  {6, 2, 5, 0, "C"},
      {1, 0, 1, 0, nullptr},  // the same kind again
      {4, 0, 1, 0, "C"},      // 1 -> 4 breaks again
      {2, 0, 0, 0, nullptr},  {7, 0, 0, 0, nullptr}, {0, 4, 0, 0, "A"}, {0, 4, 0, 4, nullptr},
      {1, 4, 1, 0, "A"},      // the kind stays, the state turns 4
      {1, 4, 1, 4, nullptr},
  };
  for (const Case& c : cases) {
    const char* reason = DangerDecision(c.kind, c.state, c.lastKind, c.lastState);
    EXPECT_STREQ(reason, c.reason) << int(c.kind) << " " << c.state << " " << int(c.lastKind) << " " << c.lastState;
  }
}

TEST(DangerRule, TheHitKindSevenRemapsKindsOneFourAndSeven) {
  struct Case {
    uint8_t kind;
    bool gate;
    uint32_t answer;
    uint8_t remapped;
  };
  // With the gate on and a hit kind of 7, kind 1 becomes 5 and kinds 4 and 7 become 6, while 5 and
  // 6 stay. Answer 6, answer 0 or a closed gate leaves the kind as it is.
  const Case cases[] = {{1, true, 7, 5}, {4, true, 7, 6}, {7, true, 7, 6}, {5, true, 7, 5}, {6, true, 7, 6},
                        {1, true, 6, 1}, {1, false, 7, 1}, {7, true, 0, 7}, {2, true, 7, 2}};
  for (const Case& c : cases) EXPECT_EQ(RemapDangerKind(c.kind, c.gate, c.answer), c.remapped) << int(c.kind);
}

class BreakRules : public EventsTest {};

TEST_F(BreakRules, ASteadyDangerKindBreaksOnceAndAChangeFromOneToFourAgain) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  SetAction(0, 300, 2);
  SetDanger(0, 1, 0);
  // Four checks with the same kind 1 give one break and one line.
  for (int i = 0; i < 4; ++i) DangerCheckEntry();
  EXPECT_EQ(actor.Nodes(), Broken());
  auto lines = Pushed();
  EXPECT_EQ(Count(lines, "PS4 regle casse (C C=1 A=0) side=0 character=5 action=300 mode=2 broken=1"), 1u);
  EXPECT_EQ(lines.size(), 1u);

  // Moving from kind 1 to 4 breaks again. The second line reports broken=0.
  SetDanger(0, 4, 0);
  DangerCheckEntry();
  DangerCheckEntry();
  lines = Pushed();
  EXPECT_EQ(Count(lines, "PS4 regle casse (C C=4 A=0) side=0 character=5 action=300 mode=2 broken=0"), 1u);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(BreakRules, ADangerStateOfFourBreaksOnceUntilItChanges) {
  Fighter(1, destruction_, NativeNodes(40), 6);
  SetDanger(1, 0, 4);
  DangerCheckEntry();
  DangerCheckEntry();
  // State 4 falls to 0 and rises again, so two breaks are logged: broken=1, then broken=0.
  SetDanger(1, 0, 0);
  DangerCheckEntry();
  SetDanger(1, 0, 4);
  DangerCheckEntry();
  const auto lines = Pushed();
  EXPECT_EQ(Count(lines, "PS4 regle casse (A C=0 A=4) side=1 character=6 action=0 mode=0 broken=1"), 1u);
  EXPECT_EQ(Count(lines, "PS4 regle casse (A C=0 A=4) side=1 character=6 action=0 mode=0 broken=0"), 1u);
}

TEST_F(BreakRules, TheHostsHitKindRemapsTheKindThatBreaks) {
  Fighter(0, destruction_, NativeNodes(40), 5);
  // With the gate on and hit kind 7, kind 1 is remapped to 5, so the line reads C=5.
  WriteHostU32(GameHitKindGate, 1);
  Answers().hitKind = 7;
  SetDanger(0, 1, 0);
  DangerCheckEntry();
  EXPECT_EQ(Count(Pushed(), "PS4 regle casse (C C=5 A=0) side=0 character=5 action=0 mode=0 broken=1"), 1u);
}

TEST_F(BreakRules, NothingBreaksWithoutControlOrOutsideAFight) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  SetDanger(0, 1, 0);
  // Control off, and then game mode 3, each stop the check: no line, and the nodes stay native.
  SetControlActiveForTests(false);
  DangerCheckEntry();
  SetControlActiveForTests(true);
  SetGameMode(3);
  DangerCheckEntry();
  EXPECT_TRUE(Pushed().empty());
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
}

TEST_F(BreakRules, OnlineNothingBreaksUnlessTheTrialAdmitsTheFrame) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  SetHostOnline(true);
  SetDanger(0, 1, 0);
  DangerCheckEntry();
  // Not opted in, no lobby session, no recorder: the trial refuses, and says so once.
  EXPECT_EQ(Pushed(), std::vector<std::string>{"ONLINE TRIAL native-only REFUSED: opt=0 lobby=0 clockReadable=0 stable=0 "
                                               "rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0; peer state "
                                               "unverified"});
  EXPECT_FALSE(StateCostumes::IsTransformed(actor.Pointer()));
}

// Command 0xCF breaks the given actor whatever its danger words, here on side 1.
TEST_F(BreakRules, CommandCFBreaksTheActorsCostume) {
  FakeActor& actor = Fighter(1, destruction_, NativeNodes(40), 6);
  OnScriptCommandCF(actor.Address());
  EXPECT_EQ(actor.Nodes(), Broken());
  EXPECT_EQ(Count(Pushed(), "PS4 regle casse (script 0xCF C=0 A=0) side=1 character=6 action=0 mode=0 broken=1"), 1u);
}

TEST_F(BreakRules, CommandCFWithAnInactiveActorOrSideTwoDoesNothing) {
  FakeActor& actor = Fighter(1, destruction_, NativeNodes(40), 6);
  uint8_t* a = static_cast<uint8_t*>(actor.Pointer());
  // A value of 2 in the active word, and then side 2, each make the command do nothing.
  a[kActorActiveWord] = 2;
  OnScriptCommandCF(actor.Address());
  a[kActorActiveWord] = 1;
  a[kActorSide] = 2;
  OnScriptCommandCF(actor.Address());
  EXPECT_TRUE(Pushed().empty());
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
}

TEST_F(BreakRules, ASnapshotNeedsThePlayerBlockAndTheHostsActorToAgree) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  ActorSnapshot s{};
  ASSERT_TRUE(TakeActorSnapshot(actor.Address(), &s));
  EXPECT_EQ(s.character, 5u);
  EXPECT_EQ(s.identity, 1u);
  EXPECT_EQ(s.side, 0);
  // Changing a byte of the block's pair makes it disagree with the actor: the snapshot fails and
  // clears s.actor.
  Host(PlayerBlockOffset(0))[kBlockPairA + 1] = 0x23;
  EXPECT_FALSE(TakeActorSnapshot(actor.Address(), &s));
  EXPECT_EQ(s.actor, 0u);
  Host(PlayerBlockOffset(0))[kBlockPairA + 1] = 0x22;
  // With the byte restored, the host's actor table pointing elsewhere also makes the snapshot
  // fail.
  Answers().actors[0] = 0x1234;
  EXPECT_FALSE(TakeActorSnapshot(actor.Address(), &s));
}

class Ring : public EventsTest {
 protected:
  // Kind 4 gets script 0 and is undone by restoring the earlier form (revertByToggle 0). Other
  // kinds get script 199 and are undone by toggling. Each record starts live and awaiting.
  static CostumeEvent Event(uint32_t kind, uint32_t frame, uint32_t actor, bool applied) {
    CostumeEvent e{};
    e.kind = kind;
    e.frame = frame;
    e.actor = actor;
    e.script = kind == 4 ? 0 : 199;
    e.live = 1;
    e.awaiting = 1;
    e.applied = applied ? 1 : 0;
    e.revertByToggle = kind == 4 ? 0 : 1;
    return e;
  }
  // Tracking switches on at the first tick; the next ticks expire.
  static void TrackOnline(uint32_t frame) {
    // Static so the captureless lambdas stored in the seam table can read the chosen frame.
    static uint32_t g_frame;
    g_frame = frame;
    CostumeEventSeamTable.onlineTracking = [] { return true; };
    CostumeEventSeamTable.timelineFrame = [] { return g_frame; };
  }
};

// The ring holds 64 slots. The 65th record reuses slot 0, the first slot is no longer live, and
// sequences keep counting up to first+64.
TEST_F(Ring, SixtyFiveRecordsOverwriteTheOldestAndSequencesRunOn) {
  EventSlot first{};
  for (uint32_t i = 0; i < 65; ++i) {
    const EventSlot slot = CostumeEvents().Append(Event(1, i, 0, false));
    if (i == 0) first = slot;
    EXPECT_EQ(slot.index, static_cast<int32_t>(i % 64));
  }
  EXPECT_FALSE(CostumeEvents().IsLive(first));
  EXPECT_EQ(CostumeEvents().At(0).frame, 64u);
  EXPECT_EQ(CostumeEvents().At(0).sequence, first.sequence + 64);
}

TEST_F(Ring, AnAppliedEventWhoseFrameWasTakenBackIsUndoneOnce) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  ASSERT_TRUE(StateCostumes::OnNewConfirmedHit(actor.Pointer()));
  TrackOnline(12);
  // The first tick turns tracking on and logs that it is armed. Records appended after it are
  // judged on later ticks.
  D1Tick();
  const uint32_t cancelled = CostumeEvents().Cancelled();
  EXPECT_EQ(Count(Pushed(), "ROLLBACK costumes : salon avec rollback actif, suivi des recalculs arme."), 1u);
  CostumeEvents().Append(Event(4, 11, actor.Address(), true));  // 11 + 1 is not behind 12
  // Frame 10 is behind 12 and never applied, so it is cancelled before application without
  // touching the costume.
  CostumeEvents().Append(Event(1, 10, actor.Address(), false));
  D1Tick();
  EXPECT_EQ(actor.Nodes(), Broken());
  auto lines = Pushed();
  EXPECT_EQ(Count(lines, "ROLLBACK annule avant application : genre 1 cote 0 script 199 image 10 (image predite)."), 1u);
  EXPECT_EQ(lines.size(), 1u);

  // At frame 13 the applied break of frame 11 is behind. Two ticks undo it once, restoring the
  // intact form.
  TrackOnline(13);
  D1Tick();
  D1Tick();
  EXPECT_EQ(actor.Nodes(), Intact());
  lines = Pushed();
  EXPECT_EQ(Count(lines, "ROLLBACK casse annulee : genre 4 cote 0 script 0 image 11 n'a pas eu lieu (image predite) ; "
                         "forme d'avant remise=1."),
            1u);
  EXPECT_EQ(CostumeEvents().Cancelled(), cancelled + 2);
}

TEST_F(Ring, AnUndoThatFailsIsTriedAgainAtTheNextTick) {
  Fighter(0, destruction_, NativeNodes(40), 5);
  TrackOnline(20);
  D1Tick();
  const uint32_t cancelled = CostumeEvents().Cancelled();
  // Not a costume the state machine knows: the toggle back is refused.
  const EventSlot slot = CostumeEvents().Append(Event(1, 5, 0x1000, true));
  // The undo is refused for an unknown actor, so the record stays live and awaiting for the next
  // tick.
  D1Tick();
  CostumeEvent e = CostumeEvents().At(static_cast<uint32_t>(slot.index));
  EXPECT_EQ(e.live, 1);
  EXPECT_EQ(e.awaiting, 1);
  D1Tick();
  // After the second tick the cancelled counter stands two above its start.
  EXPECT_EQ(CostumeEvents().Cancelled(), cancelled + 2);
}

TEST_F(Ring, ASeenEventIsNeitherExpiredNorUndone) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  ASSERT_TRUE(StateCostumes::OnNewConfirmedHit(actor.Pointer()));
  TrackOnline(30);
  D1Tick();
  const uint32_t cancelled = CostumeEvents().Cancelled();
  CostumeEvents().Append(Event(4, 3, actor.Address(), true));
  // Once marked seen, the break at frame 3 survives a tick at frame 30 and nothing is cancelled.
  CostumeEvents().MarkBreaksSeen(actor.Address());
  D1Tick();
  EXPECT_EQ(actor.Nodes(), Broken());
  EXPECT_EQ(CostumeEvents().Cancelled(), cancelled);
}

TEST_F(Ring, ABreakOnTheLogicThreadIsRecordedWithItsFrameAndNotRepeated) {
  constexpr uint32_t kRecorder = 0x1900000;
  // Points the host's recorder pointer at a fake recorder whose frame word reads 42.
  WriteHostU32(GameRecorderPtr, kBase + kRecorder);
  WriteHostU32(kRecorder + kRecorderFrameOffset, 42);
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  SetLaboratoryTracking(true);
  // This tick runs on the test thread, so the thread that starts a separate std::thread is the
  // rendering one.
  D1Tick();  // this thread renders
  Pushed();
  // The rule runs on a new thread each time and is joined, so the break is made off the rendering
  // thread.
  auto logic = [] { std::thread([] { ApplyPs4BreakRule(0, "A", 0, 4); }).join(); };
  logic();
  EXPECT_EQ(actor.Nodes(), Broken());
  const CostumeEvent e = CostumeEvents().At(0);
  EXPECT_EQ(e.kind, 4u);
  EXPECT_EQ(e.frame, 42u);
  EXPECT_EQ(e.actor, actor.Address());
  EXPECT_EQ(e.applied, 1);
  // The rule "A" with state 4 gives kind 4, undone by restoring the form rather than by toggling.
  EXPECT_EQ(e.revertByToggle, 0);
  // A re-simulation of frame 43 meets the same break: nothing more, nothing logged.
  StateCostumes::ResetAll();
  WriteHostU32(kRecorder + kRecorderFrameOffset, 43);
  logic();
  // The same break met again at frame 43 is not applied: after ResetAll the nodes stay native.
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
  // The one line counted is from the first run; the repeat logs nothing.
  EXPECT_EQ(Count(Pushed(), "PS4 regle casse (A C=0 A=4) side=0 character=5 action=0 mode=0 broken=1"), 1u);
  // Clears the recorder pointer so later tests find no recorder.
  WriteHostU32(GameRecorderPtr, 0);
}

}  // namespace
}  // namespace vesk::test
