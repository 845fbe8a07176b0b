// The PL contact rule: the table of PL moves, and the rule run as the renderer hook (with
// the contact's author) and D1Tick (with null) run it. Character 19's PL starts with
// action 8554 (script 1102) and makes contact with action 8556 in mode 3 (script 1101).
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/pl_contact_allow_list.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/cliff_state.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_rules.h"
#include "extra/costume/events/rules/pl_contact_rule.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/tables/pl_contact_table.h"
#include "extra/costume/events/transition/transition_burst.h"
#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/state_costumes.h"
#include "tests/extra_costume_rules/rules_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// These constants describe the row the tests drive. SetAction with kContactAction and kContactMode
// puts side 0 in the contact step. kContactScript is the script the launch test starts, and it is
// the script= value in the expected toggle line.
constexpr uint32_t kCharacter = 19;
constexpr uint32_t kContactAction = 8556;
constexpr uint8_t kContactMode = 3;
constexpr uint32_t kContactScript = 1101;

// The two sides are compared as multisets, so a (character, contact action) pair listed twice must
// appear twice in both. Every table row must also carry start mode 13.
TEST(PlContactTable, ThirtySevenRowsTheAllowListsPairsAndStartMode13) {
  const auto table = PlContactTable();
  ASSERT_EQ(table.size(), 37u);
  std::multiset<std::pair<uint32_t, uint32_t>> fromTable;
  std::multiset<std::pair<uint32_t, uint32_t>> allowed;
  for (const PlContactTableRow& row : table) {
    fromTable.insert({row.character, row.contactAction});
    EXPECT_EQ(row.startMode, 13u) << row.character;
  }
  for (const PlContactRow& row : PlContactAllowList()) allowed.insert({row.character, row.action});
  EXPECT_EQ(fromTable, allowed);
  // Character 43 has two rows, one for action 8487 and one for 8534. Each must appear exactly
  // once, and Character43IsRecognisedByEitherRow drives both.
  EXPECT_EQ(fromTable.count({43, 8487}) + fromTable.count({43, 8534}), 2u);
}

// The fixture clears PL records, script tracks and D1 state so nothing carries over between tests.
// It installs the PL contact rule on a side 0 fighter of character 19.
class PlContact : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    ClearPlRecords();
    ResetScriptTracks();
    ResetD1State();
    // UsePlContactRule is wrapped by a save and a restore of emitTransitionBurst. This keeps
    // bursts going to the fixture's recorder, so Bursts() still sees them.
    const auto recordedBurst = CostumeEventSeamTable.emitTransitionBurst;
    UsePlContactRule(CostumeEventSeamTable);
    CostumeEventSeamTable.emitTransitionBurst = recordedBurst;
    fighter_ = &Fighter(0, nyotengu_, NativeNodes(227), kCharacter);
    // The host's contact query answers yes. The launch test checks that it is asked only once and
    // for which action.
    Answers().contact = 1;
  }
  void TearDown() override {
    // NullCallsNeverSetContactButCompleteAToggleRefusedAtTheContact turns transitions off
    // mid-test. Re-enabling them here keeps a failed run from leaking that state.
    StateCostumes::SetTransitionEnabled(true, true);
    ClearPlRecords();
    RulesTest::TearDown();
  }

  bool Transformed() const { return StateCostumes::IsTransformed(fighter_->Pointer()); }
  uint32_t Author() const { return fighter_->Address(); }
  ActorSnapshot Snapshot() const {
    ActorSnapshot s{};
    EXPECT_TRUE(TakeActorSnapshot(fighter_->Address(), &s));
    return s;
  }
  // Builds a pending 0xD1 entry for side 0's actor, character and identity, stamped with the
  // current reset count. This lets the rule take it for one of this fighter's own entries.
  D1PendingEntry Entry(uint32_t script, uint32_t launchCount, uint8_t schoolgirl) const {
    const ActorSnapshot s = Snapshot();
    return {s.actor, s.character, s.identity, script, launchCount, CostumeResetCount(), schoolgirl, -1, 0};
  }
  // Builds the exact log line of one toggle. Output repeats the action and side is always 0 in
  // these tests.
  static std::string ToggleLine(uint32_t character, uint32_t action, uint32_t script, bool transformed) {
    return "PL contact toggle side=0 character=" + std::to_string(character) + " action=" +
           std::to_string(action) + " output=" + std::to_string(action) + " script=" + std::to_string(script) +
           " transformed=" + std::to_string(transformed ? 1 : 0);
  }

  FakeActor* fighter_ = nullptr;
};

// Passed to rendererHook as the host draw function. It only returns 0.
uint32_t HostDrawStandIn(uintptr_t, uintptr_t, uintptr_t) { return 0; }

TEST_F(PlContact, ArmingTheRendererHookPutsTheRuleTheRecordsAndTheBurstInTheEventsTable) {
  CostumeEventSeamTable = DefaultCostumeEventSeams();
  CostumeSeams table = CostumeSeamTable;
  UseCostumeEvents(table);
  table.rendererHook(reinterpret_cast<uintptr_t>(&HostDrawStandIn));
  const CostumeEventSeams& seams = CostumeEventSeamTable;
  EXPECT_EQ(seams.plContactRule, &PlContactRule);
  EXPECT_EQ(seams.plStartSatisfied, &PlStartSatisfied);
  EXPECT_EQ(seams.clearPlRecords, &ClearPlRecords);
  EXPECT_EQ(seams.clearPlStartRecords, &ClearPlStartRecords);
  EXPECT_EQ(seams.emitTransitionBurst, &EmitTransitionBurst);
}

// The first call absorbs the queued entry whose script and launch count match the launch. It
// toggles without a sound or burst, because that entry's sound already played, and leaves entries
// 500 and 600 in order. The second call asks the host nothing more, so contactQueries stays 1.
TEST_F(PlContact, AContactAfterAQueuedD1OfItsLaunchAbsorbsItTogglesOnceAndPlaysNoSecondSound) {
  SetAction(0, kContactAction, kContactMode);
  ScriptStart(0, kContactScript);
  const uint32_t launch = TrackOf(0).launchCount;
  ASSERT_NE(launch, 0u);
  D1PendingQueue& queue = PendingOf(0);
  queue.entries[0] = Entry(500, launch, 1);
  queue.entries[1] = Entry(kContactScript, launch, 1);  // the launch's own 0xD1, its sound played
  queue.entries[2] = Entry(600, launch, 0);
  queue.count = 3;

  PlContactRule(Author());
  PlContactRule(Author());

  ASSERT_EQ(queue.count, 2u);
  EXPECT_EQ(queue.entries[0].script, 500u);
  EXPECT_EQ(queue.entries[1].script, 600u);
  EXPECT_TRUE(Transformed());
  EXPECT_TRUE(Sounds().empty());
  EXPECT_TRUE(Bursts().empty());
  EXPECT_EQ(CliffStateOf(0).suppressed, 1u);
  EXPECT_EQ(Pushed(), std::vector<std::string>{ToggleLine(kCharacter, kContactAction, kContactScript, true)});
  EXPECT_EQ(Answers().contactQueries, 1u);
  EXPECT_EQ(Answers().contactAction, kContactAction);
}

// Without ScriptStart there is no launch whose 0xD1 could be absorbed. The toggle therefore brings
// its own sound and burst.
TEST_F(PlContact, WithoutALaunchTheContactTogglesWithSoundAndBurst) {
  SetAction(0, kContactAction, kContactMode);
  PlContactRule(Author());
  EXPECT_TRUE(Transformed());
  EXPECT_EQ(Sounds().size(), 1u);
  EXPECT_EQ(Bursts().size(), 1u);
}

// Null calls stand for D1Tick's runs. The final state is compared with the state right after the
// Power Blow, so any toggle the Power Blow rule makes itself is left out. No PL toggle line may
// appear at any point.
TEST_F(PlContact, APowerBlowDuringThePlNeverTogglesIt) {
  SetAction(0, kContactAction, kContactMode);
  PlContactRule(0);
  Answers().powerBlow[0] = 1;
  PowerBlowRule(EventTickCount());
  PlContactRule(0);  // the tick's run sees the Power Blow active
  const bool afterPowerBlow = Transformed();
  Answers().powerBlow[0] = 0;
  PowerBlowRule(EventTickCount());
  PlContactRule(Author());
  PlContactRule(0);
  EXPECT_EQ(Transformed(), afterPowerBlow);
  EXPECT_EQ(CountPrefix(Pushed(), "PL contact toggle"), 0u);
}

// Two null ticks leave the fighter untouched. The call with the author records the contact while
// the state machine refuses the toggle. The next null tick completes the toggle, and a further
// tick does not repeat it.
TEST_F(PlContact, NullCallsNeverSetContactButCompleteAToggleRefusedAtTheContact) {
  SetAction(0, kContactAction, kContactMode);
  D1Tick();
  D1Tick();
  EXPECT_FALSE(Transformed());
  StateCostumes::SetTransitionEnabled(true, false);  // the state machine refuses the toggle
  PlContactRule(Author());
  EXPECT_FALSE(Transformed());
  StateCostumes::SetTransitionEnabled(true, true);
  D1Tick();
  EXPECT_TRUE(Transformed());
  D1Tick();
  EXPECT_TRUE(Transformed());
  EXPECT_EQ(CountPrefix(Pushed(), "PL contact toggle"), 1u);
}

// The same character toggles on at 8487 (script 1111) and back at 8534 (script 1412). Each action
// counts as its own record.
TEST_F(PlContact, Character43IsRecognisedByEitherRow) {
  fighter_ = &Fighter(0, nyotengu_, NativeNodes(227), 43);
  SetAction(0, 8487, 3);
  PlContactRule(Author());
  EXPECT_TRUE(Transformed());
  SetAction(0, 8534, 3);
  PlContactRule(Author());
  EXPECT_FALSE(Transformed());
  EXPECT_EQ(Pushed(), (std::vector<std::string>{ToggleLine(43, 8487, 1111, true), ToggleLine(43, 8534, 1412, false)}));
}

// The second call in the same reset finds its record done. A new reset count from
// ResetObserverAfter opens a fresh record, so the third call toggles back.
TEST_F(PlContact, ANewResetCountStartsANewRecordThatMayToggleAgain) {
  SetAction(0, kContactAction, kContactMode);
  PlContactRule(Author());
  PlContactRule(Author());
  EXPECT_TRUE(Transformed());
  ResetObserverAfter(kKeepResetSiteA);
  PlContactRule(Author());
  EXPECT_FALSE(Transformed());
  EXPECT_EQ(CountPrefix(Pushed(), "PL contact toggle"), 2u);
}

TEST_F(PlContact, AnActionNoRowPerformsClearsTheRecord) {
  SetAction(0, kContactAction, kContactMode);
  PlContactRule(Author());
  EXPECT_EQ(PlContactOf(0).valid, 1u);
  // Mode 2 matches no row, so even a null call clears the record.
  SetAction(0, kContactAction, 2);  // the contact action in another mode
  PlContactRule(0);
  EXPECT_EQ(PlContactOf(0).valid, 0u);
}

}  // namespace
}  // namespace vesk::test
