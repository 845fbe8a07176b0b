// The Power Blow rule through D1Tick. Character 19's console scripts carry a 0xD1 in
// script 199 at position 0, which stands here for the Power Blow script's own command.
#include <gtest/gtest.h>

#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/rules/cliff_rule.h"
#include "extra/costume/events/rules/cliff_state.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_rules.h"
#include "extra/costume/glue/costume_seams.h"
#include "tests/extra_costume_rules/rules_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

constexpr uint32_t kCharacter = 19;
constexpr uint32_t kScript = 199;
constexpr char kStartLine[] =
    "Power Blow d'un modele a bascule (DLCU console, invites VF) : forme basculee au debut ; 0xD1 du script Power "
    "Blow ignorees 12 s.";
constexpr char kAbsorbed[] = "PS4 0xD1 pendant le Power Blow : absorbee (transformation School Girl deja faite).";

class PowerBlow : public RulesTest {
 protected:
  // A launch of the script and one interpreter step at position 0 of the row.
  static void Launch(uint32_t side, uint32_t script) {
    ScriptStart(side, script);
    SetInterpreterPosition(side, 500);
    InterpStep(side);
  }
  static void SetPowerBlow(uint32_t side, bool on) { Answers().powerBlow[side] = on ? 1 : 0; }
  bool Toggled() const { return StateCostumes::IsTransformed(fighters_[0]->Pointer()); }
};

uint32_t HostDrawStandIn(uintptr_t, uintptr_t, uintptr_t) { return 0; }

TEST_F(PowerBlow, ArmingTheRendererHookPutsTheRulesInTheEventsTable) {
  CostumeEventSeamTable = DefaultCostumeEventSeams();
  CostumeSeams table = CostumeSeamTable;
  UseCostumeEvents(table);
  table.rendererHook(reinterpret_cast<uintptr_t>(&HostDrawStandIn));
  const CostumeEventSeams& seams = CostumeEventSeamTable;
  EXPECT_EQ(seams.powerBlowRule, &PowerBlowRule);
  EXPECT_EQ(seams.koRule, &KoRule);
  EXPECT_EQ(seams.vfKeyRule, &VfKeyRule);
  EXPECT_EQ(seams.vfGuardRule, &VfGuardRule);
  EXPECT_EQ(seams.powerBlowIgnoreTime, &PowerBlowIgnoreTime);
  EXPECT_EQ(seams.powerBlowScriptWindow, &PowerBlowScriptWindow);
  EXPECT_EQ(seams.resetRuleWindows, &ResetRuleWindows);
  EXPECT_EQ(seams.cliffRule, &CliffRule);
  EXPECT_EQ(seams.cliffAlreadyApplied, &CliffAlreadyApplied);
  EXPECT_EQ(seams.clearCliffState, &ClearCliffState);
}

TEST_F(PowerBlow, AToggleModelTogglesOnceAtItsStartAndItsScriptsD1IsAbsorbedFor12s) {
  Fighter(0, nyotengu_, NativeNodes(227), kCharacter);
  PendingOf(0).count = 1;  // a 0xD1 toggle still waiting from before
  PendingOf(0).entries[0].eventIndex = 5;
  CliffStateOf(0).armed = 1;
  CostumeEventSeamTable.cliffRule = [](uint64_t) {};  // the episode as the Power Blow left it
  SetPowerBlow(0, true);
  D1Tick();
  EXPECT_TRUE(Toggled());
  ASSERT_EQ(Sounds().size(), 1u);
  EXPECT_EQ(Sounds()[0].actor, fighters_[0]->Address());
  ASSERT_EQ(Bursts().size(), 1u);
  EXPECT_EQ(Bursts()[0].side, 0u);
  EXPECT_EQ(Count(Pushed(), kStartLine), 1u);
  EXPECT_EQ(PendingOf(0).count, 0u);
  EXPECT_EQ(PendingOf(0).entries[0].eventIndex, -1);
  EXPECT_EQ(CliffStateOf(0).armed, 0);
  EXPECT_EQ(CliffStateOf(0).suppressed, 1);
  const uint64_t start = 100000;
  EXPECT_EQ(PowerBlowIgnoreTime(0), start + 12000);

  // The Power Blow script's 0xD1 while it lasts: absorbed, no second toggle, no effect.
  Launch(0, kScript);
  D1Tick();
  EXPECT_EQ(Count(Pushed(), kAbsorbed), 1u);
  SetPowerBlow(0, false);
  Advance(11999);
  Launch(0, kScript);
  D1Tick();
  EXPECT_EQ(Count(Pushed(), kAbsorbed), 1u);
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(Sounds().size(), 1u);
  EXPECT_EQ(Bursts().size(), 1u);

  // 12 s after the start the same command toggles again, after the console's delay.
  Advance(1);
  Launch(0, kScript);
  D1Tick();
  EXPECT_EQ(PowerBlowIgnoreTime(0), 0u);
  Advance(kD1ToggleDelayMs);
  D1Tick();
  EXPECT_FALSE(Toggled());
}

TEST_F(PowerBlow, AnotherModelOpensBothWindowsAndTogglesNothing) {
  Fighter(0, schoolgirl_, NativeNodes(24), kCharacter);
  SetPowerBlow(0, true);
  D1Tick();
  EXPECT_FALSE(Toggled());
  EXPECT_TRUE(Sounds().empty());
  EXPECT_TRUE(Bursts().empty());
  EXPECT_EQ(PowerBlowIgnoreTime(0), 0u);
  EXPECT_EQ(PowerBlowScriptWindow(0), 100000u + 7000);
  EXPECT_EQ(Count(Pushed(), kStartLine), 0u);
  // Its relaunched script within the window is logged; the 0xD1 is not absorbed.
  Advance(6999);
  Launch(0, kScript);
  D1Tick();
  const auto lines = Pushed();
  EXPECT_EQ(Count(lines, "PB script lance side=0 numero=199"), 1u);
  EXPECT_EQ(Count(lines, kAbsorbed), 0u);
  EXPECT_EQ(PowerBlowScriptWindow(1), 0u);  // the other side's stays closed
}

TEST_F(PowerBlow, AStartAlreadyRecordedIsNotToggledAgain) {
  Fighter(0, nyotengu_, NativeNodes(227), kCharacter);
  static uint32_t gotKind, gotSide, gotScript, gotFrame, calls;
  calls = 0;
  CostumeEventSeamTable.recordCostumeEvent = [](uint32_t k, uint32_t s, uint32_t sc, uint32_t, uint32_t f, uint32_t,
                                                EventSlot* out) {
    gotKind = k, gotSide = s, gotScript = sc, gotFrame = f, ++calls;
    *out = kNoEventSlot;
    return false;  // a re-simulation of a start the ring holds
  };
  ScriptStart(0, 1600);
  SetPowerBlow(0, true);
  D1Tick();
  ASSERT_EQ(calls, 1u);
  EXPECT_EQ(gotKind, 3u);
  EXPECT_EQ(gotSide, 0u);
  EXPECT_EQ(gotScript, 1600u);
  EXPECT_EQ(gotFrame, 0u);  // no rollback tracking: no launch frame
  EXPECT_FALSE(Toggled());
  EXPECT_TRUE(Sounds().empty());
  EXPECT_EQ(PowerBlowIgnoreTime(0), 0u);
  D1Tick();  // still the same Power Blow: no new start
  EXPECT_EQ(calls, 1u);
}

TEST_F(PowerBlow, ATwentySecondPowerBlowKeepsItsIgnoreTimeThreeSecondsAheadThenLetsItRunOut) {
  Fighter(0, nyotengu_, NativeNodes(227), kCharacter);
  const uint64_t start = 100000;
  SetPowerBlow(0, true);
  for (uint64_t t = 0; t <= 20000; t += 1000) {
    D1Tick();
    const uint64_t now = start + t;
    EXPECT_EQ(PowerBlowIgnoreTime(0), now + 3000 > start + 12000 ? now + 3000 : start + 12000) << t;
    Advance(1000);
  }
  SetPowerBlow(0, false);  // now start + 21000
  D1Tick();
  EXPECT_EQ(PowerBlowIgnoreTime(0), start + 23000);
  Advance(1999);
  D1Tick();
  EXPECT_EQ(PowerBlowIgnoreTime(0), start + 23000);
  Advance(1);
  D1Tick();
  EXPECT_EQ(PowerBlowIgnoreTime(0), 0u);
  EXPECT_TRUE(Toggled());  // one toggle for the whole Power Blow
}

}  // namespace
}  // namespace vesk::test
