// The VF guests' rules through D1Tick: the user key ([StatefulCostumesVF] Key, from a
// settings file of the test's own) and the idle-time guard on recorded-input frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/rules/event_rules.h"
#include "tests/extra_costume_rules/rules_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// This key is written to the settings file, and the fake key state reports it as down.
constexpr uint32_t kKey = 0x70;

// These are globals because the captureless lambdas given to UseVfKeyInputForTests read them.
bool g_foregroundOurs = true;
bool g_keyDown = false;

class VfKey : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // A settings file of the test's own lives in the temp directory. TearDown detaches it and
    // deletes it.
    path_ = (std::filesystem::temp_directory_path() / "vesk_rules_vf_test.ini").string();
    WriteKey(kKey);
    StateCostumes::UseSettingsFileForTests(path_.c_str());
    g_foregroundOurs = true;
    g_keyDown = false;
    UseVfKeyInputForTests({[] { return g_foregroundOurs; }, [](uint32_t key) { return g_keyDown && key == kKey; }});
    // The online trial seam answers yes in every VfKey test.
    CostumeEventSeamTable.admitOnlineTrial = [] { return true; };
  }
  void TearDown() override {
    StateCostumes::UseSettingsFileForTests(nullptr);
    std::filesystem::remove(path_);
    RulesTest::TearDown();
  }
  // Rewrites the whole file, so each call replaces the key.
  void WriteKey(uint32_t key) const { std::ofstream(path_) << "[StatefulCostumesVF]\nKey=" << key << "\n"; }
  // One tick with the key down, one with it up.
  static void Press() {
    g_keyDown = true;
    D1Tick();
    g_keyDown = false;
    D1Tick();
  }
  bool Toggled() const { return StateCostumes::IsTransformed(fighters_[0]->Pointer()); }

  std::string path_;
};

// Holding the key over two ticks gives one edge and one toggle. After a release tick, Press
// toggles back.
TEST_F(VfKey, APressTogglesAVfGuestsSchoolgirlFormOnce) {
  Fighter(0, schoolgirl_, NativeNodes(24), 41);
  g_keyDown = true;
  D1Tick();
  D1Tick();  // held: no new edge
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(Count(Pushed(), "VF touche bascule character=41"), 1u);
  EXPECT_EQ(Sounds().size(), 1u);
  EXPECT_EQ(Bursts().size(), 1u);
  g_keyDown = false;
  D1Tick();
  Press();
  EXPECT_FALSE(Toggled());
}

struct Refusal {
  const char* what;
  uint32_t character;
  bool foregroundOurs;
  bool online;
};

// Side 0 is re-created for each row. Character 30 is refused, 31 has another program in front, and
// 33 is online. None may log a VF key line or play a sound.
TEST_F(VfKey, NothingHappensForAnotherCharacterAnotherProgramInFrontOrOnline) {
  const Refusal refusals[] = {
      {"another character", 30, true, false},
      {"another program in front", 31, false, false},
      {"online", 33, true, true},
  };
  for (const Refusal& r : refusals) {
    Fighter(0, schoolgirl_, NativeNodes(24), r.character);
    g_foregroundOurs = r.foregroundOurs;
    SetHostOnline(r.online);
    Press();
    EXPECT_FALSE(Toggled()) << r.what;
    EXPECT_EQ(CountPrefix(Pushed(), "VF touche"), 0u) << r.what;
    EXPECT_TRUE(Sounds().empty()) << r.what;
  }
}

// The key is read at the first tick. Zero is written afterwards, but a press 2000 ms later still
// toggles on 0x70. After 2001 ms more the file is read again, the key is 0, and Press leaves the
// form as it is.
TEST_F(VfKey, TheKeyIsReadAtTheFirstTickThenAgainAfter2001ms) {
  Fighter(0, schoolgirl_, NativeNodes(24), 32);
  D1Tick();  // reads 0x70
  WriteKey(0);
  Advance(2000);
  Press();
  EXPECT_TRUE(Toggled());
  Advance(2001);
  Press();  // reads 0: off
  EXPECT_TRUE(Toggled());
}

class VfGuard : public RulesTest {
 protected:
  // The recorded frame starts at 1000 with script 0 launched. The first tick only starts the guard
  // watching, so Idle counts from there.
  void SetUp() override {
    RulesTest::SetUp();
    Fighter(0, schoolgirl_, NativeNodes(24), 32);
    frame_ = 1000;
    SetRecordedFrame(frame_);
    ScriptStart(0, 0);
    D1Tick();  // the guard starts watching
  }
  // Idle frames in steps of at most 10, one tick each.
  void Idle(uint32_t frames) {
    while (frames != 0) {
      // Steps are capped at 10 because a jump of 11 frames adds nothing, as
      // ARecordedFrameJumpOf11AndFramesOutOfIdleAddNothing shows.
      const uint32_t step = frames < 10 ? frames : 10;
      frame_ += step;
      frames -= step;
      SetRecordedFrame(frame_);
      D1Tick();
    }
  }
  bool Toggled() const { return StateCostumes::IsTransformed(fighters_[0]->Pointer()); }

  uint32_t frame_ = 0;
};

// 288 idle frames toggle the form on. 525 more, 813 in all, toggle it back. Each toggle plays one
// sound and one burst.
TEST_F(VfGuard, TogglesAt288And813IdleFrames) {
  Idle(287);
  EXPECT_FALSE(Toggled());
  Idle(1);
  EXPECT_TRUE(Toggled());
  EXPECT_EQ(Count(Pushed(), "VF garde bascule side=0 character=32"), 1u);
  Idle(524);
  EXPECT_TRUE(Toggled());
  Idle(1);
  EXPECT_FALSE(Toggled());
  EXPECT_EQ(Sounds().size(), 2u);
  EXPECT_EQ(Bursts().size(), 2u);
}

// Neither the 11-frame jump nor the 100 frames with action 5 count. Only the 288 idle frames after
// them toggle.
TEST_F(VfGuard, ARecordedFrameJumpOf11AndFramesOutOfIdleAddNothing) {
  frame_ += 11;
  SetRecordedFrame(frame_);
  D1Tick();
  SetAction(0, 5, 0);
  Idle(100);
  SetAction(0, 0, 0);
  Idle(287);
  EXPECT_FALSE(Toggled());
  Idle(1);
  EXPECT_TRUE(Toggled());
}

// Script 40 stops the guard. After script 0 starts again, the first idle tick only restarts
// watching, and a fresh 288 frames are needed.
TEST_F(VfGuard, AnotherScriptStopsTheGuardAndItStartsAgainFromZero) {
  Idle(200);
  ScriptStart(0, 40);
  Idle(50);
  ScriptStart(0, 0);
  Idle(1);  // watching again: this tick only starts it
  Idle(287);
  EXPECT_FALSE(Toggled());
  Idle(1);
  EXPECT_TRUE(Toggled());
}

TEST_F(VfGuard, The61stDiagnosticLineIsNotWritten) {
  // Drains earlier lines so only this loop's lines are counted.
  Pushed();
  for (uint32_t i = 0; i < 70; ++i) {
    // Actions alternate between 1 and 2 while the frame stays at 1000. Diagnostics stop at 60
    // lines, and 30 of those are for action 1.
    SetAction(0, 1 + i % 2, 0);
    D1Tick();
  }
  const auto lines = Pushed();
  EXPECT_EQ(CountPrefix(lines, "VF garde diag "), 60u);
  EXPECT_EQ(Count(lines, "VF garde diag side=0 action=1 horloge=1000 ok=1"), 30u);
}

}  // namespace
}  // namespace vesk::test
