// The rules that debug settings switch on, and the Power Blow script rules, with a
// settings file of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "tests/extra_costume_events/events_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// Tests the rules that a settings file switches on, using a file in the temp directory. R1 in the
// VF section enables the VF move toggle, and ScriptLog in the debug section logs every script
// launch. SetUp writes the file, points StateCostumes at it, advances the clock by the reload
// interval and drains launches queued so far. Run starts a script and steps the interpreter
// through chosen positions, after which D1Tick handles launches, Power Blow script ends and
// relaunches, and toggles applied after kD1ToggleDelayMs and tied to their recorded events.
class Switched : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    path_ = (std::filesystem::temp_directory_path() / "vesk_events_test.ini").string();
    std::ofstream(path_) << "[StatefulCostumesVF]\nR1=1\n[StatefulCostumesDebug]\nScriptLog=1\n";
    StateCostumes::UseSettingsFileForTests(path_.c_str());
    // Advances the fake clock by kScriptLogReloadMs so the new file is due by the first tick.
    Advance(kScriptLogReloadMs);
    // Discards launches queued before the test so each test counts only its own.
    ScriptLaunches().Drain([](uint32_t) {});
  }
  void TearDown() override {
    // Unhooks the settings file before deleting it.
    StateCostumes::UseSettingsFileForTests(nullptr);
    std::filesystem::remove(path_);
    EventsTest::TearDown();
  }
  // Each position is written and then interpreted one step, in the order given.
  static void Run(uint32_t side, uint32_t script, std::initializer_list<uint32_t> positions) {
    ScriptStart(side, script);
    for (uint32_t p : positions) {
      SetInterpreterPosition(side, p);
      InterpStep(side);
    }
  }
  std::string path_;
};

TEST_F(Switched, TheVfMoveTogglesOnceWhenItStartsOffline) {
  FakeActor& actor = Fighter(0, schoolgirl_, NativeNodes(24), 31);
  SetAction(0, kVfMoveAction, 0);
  // Three draws in the move's action toggle once. Leaving the action and entering it again toggles
  // back.
  for (int i = 0; i < 3; ++i) Draw(actor);
  EXPECT_TRUE(StateCostumes::IsTransformed(actor.Pointer()));
  EXPECT_EQ(Count(Pushed(), "VF H+P+K bascule side=0 character=31"), 1u);
  SetAction(0, 0, 0);
  Draw(actor);
  SetAction(0, kVfMoveAction, 0);
  Draw(actor);
  EXPECT_FALSE(StateCostumes::IsTransformed(actor.Pointer()));
}

TEST_F(Switched, TheVfMoveDoesNothingOnlineOrForAnotherCharacter) {
  // The trial is forced to admit, so the online refusal below comes from the move's own rule.
  CostumeEventSeamTable.admitOnlineTrial = [] { return true; };
  FakeActor& other = Fighter(1, schoolgirl_, NativeNodes(24), 30);
  SetAction(1, kVfMoveAction, 0);
  Draw(other);
  EXPECT_FALSE(StateCostumes::IsTransformed(other.Pointer()));
  FakeActor& actor = Fighter(0, schoolgirl_, NativeNodes(24), 41);
  SetHostOnline(true);
  SetAction(0, kVfMoveAction, 0);
  Draw(actor);
  EXPECT_EQ(Count(Pushed(), "VF H+P+K bascule side=0 character=41"), 0u);
}

TEST_F(Switched, ScriptLogWritesEveryLaunchOfBothSides) {
  Fighter(0, schoolgirl_, NativeNodes(24), 19);
  ScriptStart(0, 7);
  ScriptStart(1, 8);
  D1Tick();
  const auto lines = Pushed();
  EXPECT_EQ(Count(lines, "SCRIPT side=0 numero=7"), 1u);
  EXPECT_EQ(Count(lines, "SCRIPT side=1 numero=8"), 1u);
}

TEST_F(Switched, AnEndedPowerBlowScriptIsLoggedOnceWithItsLastPosition) {
  Fighter(0, schoolgirl_, NativeNodes(24), 3);
  // Positions 1000 and 1050 give a maximum of 50. Launching script 300 ends script 1600, and two
  // ticks log the end once.
  Run(0, 1600, {1000, 1050});
  Run(0, 300, {});
  D1Tick();
  D1Tick();
  EXPECT_EQ(Count(Pushed(), "Fin de script 1600 side=0 position max=50"), 1u);
}

TEST_F(Switched, ARelaunchedPowerBlowScriptDoesNotRepeatItsToggle) {
  // The window seam returns the same fixed mask for every script, so both runs fall inside it.
  CostumeEventSeamTable.powerBlowScriptWindow = [](uint32_t) { return uint64_t{1} << 40; };
  Fighter(0, schoolgirl_, NativeNodes(24), 19);
  Run(0, 199, {500});
  D1Tick();
  Run(0, 199, {600});
  D1Tick();
  const auto lines = Pushed();
  EXPECT_EQ(Count(lines, "PS4 0xD1 (script 199 octet 0) side=0 character=19 schoolgirl=1"), 1u);
  EXPECT_EQ(Count(lines, "PS4 0xD1 ignoree : meme script relance (doublon PC), sans son ni effet."), 1u);
  EXPECT_EQ(Count(lines, "PB script lance side=0 numero=199"), 2u);
  // The relaunch is ignored, so only one toggle stays queued.
  EXPECT_EQ(PendingOf(0).count, 1u);
}

TEST_F(Switched, AQueuedToggleOfAReloadedCostumeIsDropped) {
  FakeActor& actor = Fighter(0, schoolgirl_, NativeNodes(24), 19);
  Run(0, 199, {500});
  D1Tick();
  actor.SetIdentity(19, 0x10001);  // still active (low half 1), another identity
  Advance(kD1ToggleDelayMs);
  D1Tick();
  EXPECT_EQ(PendingOf(0).count, 0u);
  // Restoring the identity shows that the dropped toggle never transformed the costume.
  actor.SetIdentity(19, 1);
  EXPECT_FALSE(StateCostumes::IsTransformed(actor.Pointer()));
}

TEST_F(Switched, AnAppliedToggleMarksItsRecordedEvent) {
  // Appends each record to the ring and returns its slot, so the tracker can mark it when the
  // toggle lands.
  CostumeEventSeamTable.recordCostumeEvent = [](uint32_t kind, uint32_t side, uint32_t script, uint32_t command,
                                                uint32_t frame, uint32_t actor, EventSlot* out) {
    CostumeEvent e{};
    e.kind = kind;
    e.side = side;
    e.script = script;
    e.command = command;
    e.frame = frame;
    e.actor = actor;
    e.live = 1;
    e.revertByToggle = 1;
    *out = CostumeEvents().Append(e);
    return true;
  };
  FakeActor& actor = Fighter(0, schoolgirl_, NativeNodes(24), 19);
  Run(0, 199, {500});
  D1Tick();
  const EventSlot slot = TrackOf(0).eventSlot[0];
  ASSERT_GE(slot.index, 0);
  // The toggle is still queued, so its record is not yet applied.
  EXPECT_EQ(CostumeEvents().At(static_cast<uint32_t>(slot.index)).applied, 0);
  Advance(kD1ToggleDelayMs);
  D1Tick();
  EXPECT_TRUE(StateCostumes::IsTransformed(actor.Pointer()));
  const CostumeEvent e = CostumeEvents().At(static_cast<uint32_t>(slot.index));
  EXPECT_EQ(e.applied, 1);
  EXPECT_EQ(e.command, 141u);  // the table row of character 19, script 199
}

}  // namespace
}  // namespace vesk::test
