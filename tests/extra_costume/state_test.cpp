// Forms written into the host's node block offline: events, toggles, reverts, resets.
#include <gtest/gtest.h>

#include <memory>

#include "tests/extra_costume/costume_fixture.h"

namespace vesk::test {
namespace {

// SCHOOL_DLCU_002.
std::vector<uint8_t> Uniform() { return With(NativeNodes(24), {{2, 0}, {4, 1}}); }
// SCHOOL_DLCU_002's form-1 values: op {2,0,1} gives node 2 the value 1, and op {4,1,0} gives node
// 4 the value 0.
std::vector<uint8_t> Battle() { return With(NativeNodes(24), {{2, 1}, {4, 0}}); }

class CostumeStates : public CostumeTest {
 protected:
  // Turns both transition options back on before the common teardown, since
  // ToggleFollowsTheTransformationOption turns one of them off.
  void TearDown() override {
    StateCostumes::SetTransitionEnabled(false, true);
    StateCostumes::SetTransitionEnabled(true, true);
    CostumeTest::TearDown();
  }
};

// The first render writes the intact form, and the hit writes the broken form. ResetActor puts
// back the bytes saved before the first write and logs the state it leaves.
TEST_F(CostumeStates, FormWriteAndItsRevertByteForByte) {
  FakeActor actor(destruction_, NativeNodes(40));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Intact());
  ASSERT_TRUE(StateCostumes::OnConfirmedHit(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Broken());
  EXPECT_TRUE(StateCostumes::IsTransformed(actor.Pointer()));
  StateCostumes::ResetActor(actor.Pointer());
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
  EXPECT_FALSE(StateCostumes::IsTransformed(actor.Pointer()));

  EXPECT_EQ(CountLines(" DEST_DLCU_001 state=intact reason=initialize"), 1u);
  EXPECT_EQ(CountLines(" DEST_DLCU_001 state=broken reason=confirmed-victim-hit"), 1u);
  EXPECT_EQ(CountLines(" DEST_DLCU_001 state=broken reason=reset-native-baseline"), 1u);
  // Each entry is the node, its native byte in hex and its form-0 op value. Node 7 shows 13/2
  // because the value 2 means the host's byte is kept.
  EXPECT_EQ(CountLines("StateCostumes native DEST_DLCU_001: n3=13/1 n5=11/0 n7=13/2 n9=11/1"), 1u);
  // The 40 native bytes cycle through 0x10 to 0x13, so each value occurs ten times.
  EXPECT_EQ(CountLines("StateCostumes native histogram DEST_DLCU_001 (40 noeuds): 10:10 11:10 12:10 13:10"), 1u);
}

// OnNewConfirmedHit returns true only when the form changes now, while OnConfirmedHit returns true
// again on an actor that is already broken and logs a second time.
TEST_F(CostumeStates, OnlyTheNewEventsTellWhetherTheFormChangedNow) {
  FakeActor once(destruction_, NativeNodes(40), 0x100);
  FakeActor twice(destruction_, NativeNodes(40), 0x200);
  FakeActor schoolgirl(schoolgirl_, NativeNodes(24), 0x300);
  EXPECT_TRUE(StateCostumes::OnNewConfirmedHit(once.Pointer()));
  EXPECT_FALSE(StateCostumes::OnNewConfirmedHit(once.Pointer()));
  EXPECT_TRUE(StateCostumes::OnConfirmedHit(twice.Pointer()));
  EXPECT_TRUE(StateCostumes::OnConfirmedHit(twice.Pointer()));
  EXPECT_EQ(twice.Nodes(), Broken());
  EXPECT_EQ(CountLines("reason=confirmed-victim-hit"), 2u);

  // Each event belongs to one kind.
  EXPECT_FALSE(StateCostumes::OnConfirmedHit(schoolgirl.Pointer()));
  // A taunt applies only to the transformation kind, just as a confirmed hit applies only to the
  // destruction kind.
  EXPECT_FALSE(StateCostumes::OnTaunt(once.Pointer()));
  EXPECT_TRUE(StateCostumes::OnNewSchoolgirlTransform(schoolgirl.Pointer()));
  EXPECT_FALSE(StateCostumes::OnNewSchoolgirlTransform(schoolgirl.Pointer()));
  EXPECT_TRUE(StateCostumes::OnTaunt(schoolgirl.Pointer()));
  EXPECT_EQ(schoolgirl.Nodes(), Battle());
  EXPECT_TRUE(StateCostumes::IsSchoolgirl(schoolgirl.Pointer()));
  EXPECT_FALSE(StateCostumes::IsSchoolgirl(once.Pointer()));
  EXPECT_STREQ(StateCostumes::ModelName(schoolgirl.Pointer()), "SCHOOL_DLCU_002");
}

// Three toggles give battle, uniform, battle, so the transform reason is logged twice and the
// revert once.
TEST_F(CostumeStates, ToggleFollowsTheTransformationOption) {
  FakeActor actor(schoolgirl_, NativeNodes(24));
  ASSERT_TRUE(StateCostumes::OnToggleSchoolgirl(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Battle());
  ASSERT_TRUE(StateCostumes::OnToggleSchoolgirl(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Uniform());
  ASSERT_TRUE(StateCostumes::OnToggleSchoolgirl(actor.Pointer()));
  EXPECT_EQ(CountLines("state=battle reason=ps4-d1-transform"), 2u);
  EXPECT_EQ(CountLines("state=uniform reason=ps4-d1-revert"), 1u);

  // The first argument picks the transition, and the second turns it off, leaving the other one
  // enabled.
  StateCostumes::SetTransitionEnabled(true, false);
  EXPECT_FALSE(StateCostumes::IsTransitionEnabled(true));
  EXPECT_TRUE(StateCostumes::IsTransitionEnabled(false));
  // With the transition off the toggle is refused and the bytes keep the battle form, until the
  // next render writes the uniform.
  EXPECT_FALSE(StateCostumes::OnToggleSchoolgirl(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Battle());
  // The next write puts the battle form back to the uniform.
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Uniform());
  EXPECT_FALSE(StateCostumes::IsTransformed(actor.Pointer()));
}

// Three reverts log only two lines: the third asks for the intact form the actor already has, so
// nothing is logged for it.
TEST_F(CostumeStates, RevertPutsTheGivenFormBackWhateverTheKind) {
  FakeActor actor(destruction_, NativeNodes(40));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  ASSERT_TRUE(StateCostumes::RevertForm(actor.Pointer(), true));
  EXPECT_EQ(actor.Nodes(), Broken());
  ASSERT_TRUE(StateCostumes::RevertForm(actor.Pointer(), false));
  EXPECT_EQ(actor.Nodes(), Intact());
  ASSERT_TRUE(StateCostumes::RevertForm(actor.Pointer(), false));
  EXPECT_EQ(CountLines("reason=rollback-revert"), 2u);
}

// ResetForRound(true) keeps the destruction costume broken but returns the untouched schoolgirl to
// its native bytes.
TEST_F(CostumeStates, RoundResetKeepsBrokenCostumesOnlyWhenAsked) {
  FakeActor broken(destruction_, NativeNodes(40), 0x100);
  FakeActor intact(schoolgirl_, NativeNodes(24), 0x200);
  ASSERT_TRUE(StateCostumes::OnConfirmedHit(broken.Pointer()));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(intact.Pointer()));

  ASSERT_TRUE(StateCostumes::ResetForRound(true));
  EXPECT_EQ(broken.Nodes(), Broken());
  EXPECT_EQ(intact.Nodes(), NativeNodes(24));
  EXPECT_EQ(CountLines("DEST_DLCU_001 state=broken reason=keep-broken-next-round"), 1u);
  // The host lays out the next round from its own bytes; the next draw breaks it again.
  for (size_t node = 0; node < 40; ++node) broken.Node(node) = NativeNodes(40)[node];
  // The host has laid the native bytes back over the broken form, and the next render writes the
  // broken form again.
  ASSERT_TRUE(StateCostumes::OnBeforeRender(broken.Pointer()));
  EXPECT_EQ(broken.Nodes(), Broken());

  // Without the keep flag the broken actor returns to its native bytes and is no longer
  // transformed.
  ASSERT_TRUE(StateCostumes::ResetForRound(false));
  EXPECT_EQ(broken.Nodes(), NativeNodes(40));
  EXPECT_FALSE(StateCostumes::IsTransformed(broken.Pointer()));
}

// A new node block resets the actor's state. The form is taken from the fresh bytes as intact, so
// node 7 keeps 0x40 in the result.
TEST_F(CostumeStates, AnActorWithANewNodeBlockStartsAgainFromItsBytes) {
  FakeActor actor(destruction_, NativeNodes(40));
  ASSERT_TRUE(StateCostumes::OnConfirmedHit(actor.Pointer()));
  const std::vector<uint8_t> fresh(40, 0x40);
  actor.MoveNodes(fresh);
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), With(fresh, {{3, 1}, {5, 0}, {9, 1}}));
  EXPECT_FALSE(StateCostumes::IsTransformed(actor.Pointer()));
}

// Node 190 has no op in kNyotengu, yet it is written as 0 in form 0 and 1 in form 1.
TEST_F(CostumeStates, NyotenguNode190FollowsTheForm) {
  const std::vector<uint8_t> native = NativeNodes(227);
  FakeActor actor(nyotengu_, native);
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), With(native, {{190, 0}, {192, 1}, {225, 1}, {226, 0}}));
  ASSERT_TRUE(StateCostumes::OnToggleSchoolgirl(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), With(native, {{190, 1}, {192, 0}, {225, 0}, {226, 1}}));
  StateCostumes::ResetActor(actor.Pointer());
  EXPECT_EQ(actor.Nodes(), native);

  SetOnline(true);
  StateCostumes::RenderScope scope{};
  ASSERT_TRUE(StateCostumes::BeginRenderScope(actor.Pointer(), scope));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  // Online, node 190 is written inside the scope like the op nodes, and the scope's end restores
  // its native byte.
  EXPECT_EQ(actor.Node(190), 0);
  ASSERT_TRUE(StateCostumes::EndRenderScope(scope));
  EXPECT_EQ(actor.Nodes(), native);
}

// The debug values come from the settings file: no write at all, or two bytes forced.
TEST_F(CostumeStates, DebugSettingsSkipOrForceNodeBytes) {
  // The settings file is written to the temporary folder and given to StateCostumes by path.
  char folder[MAX_PATH] = {};
  ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string ini = std::string(folder) + "vesk_costume_debug.ini";
  // With SkipApply set, neither render writes a byte or logs an initialize line, and the skip is
  // logged only once.
  WritePrivateProfileStringA("StatefulCostumesDebug", "SkipApply", "1", ini.c_str());
  StateCostumes::UseSettingsFileForTests(ini.c_str());

  FakeActor actor(destruction_, NativeNodes(40));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
  EXPECT_EQ(CountLines("StateCostumes SkipApply: aucune ecriture pour DEST_DLCU_001"), 1u);
  EXPECT_EQ(CountLines("reason=initialize"), 0u);

  WritePrivateProfileStringA("StatefulCostumesDebug", "SkipApply", "0", ini.c_str());
  // ForceAVal 511 writes its low byte 0xFF to node 20. ForceB 40 equals the node count of 40, so
  // it lies out of range and is skipped.
  WritePrivateProfileStringA("StatefulCostumesDebug", "ForceA", "20", ini.c_str());
  WritePrivateProfileStringA("StatefulCostumesDebug", "ForceAVal", "511", ini.c_str());
  WritePrivateProfileStringA("StatefulCostumesDebug", "ForceB", "40", ini.c_str());
  WritePrivateProfileStringA("StatefulCostumesDebug", "ForceBVal", "7", ini.c_str());
  // The path is given again after the new values are written.
  StateCostumes::UseSettingsFileForTests(ini.c_str());
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  // ForceB lies one past the last node: only ForceA is written, its low byte.
  EXPECT_EQ(actor.Nodes(), With(Intact(), {{20, 0xFF}}));
  EXPECT_EQ(CountLines("StateCostumes Force DEST_DLCU_001: A=20:511 B=40:7 skip=0"), 1u);

  // The settings file is detached before it is deleted.
  StateCostumes::UseSettingsFileForTests(nullptr);
  DeleteFileA(ini.c_str());
}

}  // namespace
}  // namespace vesk::test
