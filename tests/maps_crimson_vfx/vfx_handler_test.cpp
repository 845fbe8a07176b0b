// The generic handlers' own rules: the ambient share of 655 and 386, the row skip list,
// the special effects' placement and render modes, the switches, wall placement and the
// extras (camera shake, orange and blue lights).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/vfx_ambient.h"
#include "maps/crimson_vfx/vfx_effects.h"
#include "maps/crimson_vfx/vfx_fade.h"
#include "maps/crimson_vfx/vfx_generic.h"
#include "maps/crimson_vfx/vfx_lights.h"
#include "tests/maps_crimson_vfx/vfx_fixture.h"

namespace vfxtest {
namespace {

using namespace TarnMaps::CrimsonVfx;

// Runs events 1 to `events` for effect 386 on one node and returns the numbers of those that
// fired. The table is passed by reference, so a node's state carries over from one call to the
// next on the same table.
std::vector<int> Firing(AmbientTable& table, uintptr_t node, int percent, int events) {
  std::vector<int> fired;
  for (int e = 1; e <= events; ++e) {
    if (table.Fires(node, 386, percent)) fired.push_back(e);
  }
  return fired;
}

// At 75 percent one node's twelve events fire as 1, 3, 4, 5, 7, 8, 9, 11, 12: events 2, 6 and 10
// are the ones dropped, so three of every four fire and the node's first event is among them. The
// second call uses a new node at 1 percent, so its first event fires and the next two do not.
TEST(VfxAmbientTest, SeventyFivePercentFiresThreeInFourStartingWithTheFirst) {
  AmbientTable table;
  EXPECT_EQ(Firing(table, 0x5000, 75, 12), (std::vector<int>{1, 3, 4, 5, 7, 8, 9, 11, 12}));
  EXPECT_EQ(Firing(table, 0x6000, 1, 3), (std::vector<int>{1})) << "a node of its own starts again";
}

// The test relies on the probe region that all ten nodes share holding nine entries. The tenth
// node then finds no slot.
TEST(VfxAmbientTest, ACrowdedProbeRegionStillFiresAndNeverOverwritesAnEntry) {
  AmbientTable table;
  // Nodes 0x800 apart share their first slot.
  std::vector<uintptr_t> nodes;
  for (uintptr_t k = 0; k < 10; ++k) nodes.push_back(0x10000 + k * 0x800);
  for (uintptr_t node : nodes) ASSERT_EQ(AmbientTable::StartSlot(node), AmbientTable::StartSlot(nodes[0]));
  // Each of the first nine nodes takes an entry, and its first event fires even at 50 percent.
  for (size_t i = 0; i < 9; ++i) EXPECT_TRUE(table.Fires(nodes[i], 386, 50)) << i;
  EXPECT_EQ(Firing(table, nodes[9], 50, 4), (std::vector<int>{1, 2, 3, 4})) << "no slot: every event is a first one";
  // At 50 percent a node's second event does not fire. So a false here shows that no entry lost
  // its state to the tenth node.
  for (size_t i = 0; i < 9; ++i) EXPECT_FALSE(table.Fires(nodes[i], 386, 50)) << "entry " << i << " kept its sum";
  EXPECT_TRUE(table.Fires(nodes[0], 655, 50)) << "another effect of the node finds no slot either: a first event";
}

// Installs a recipe table and counts the effects that the generic handler builds, read from the
// fake host's recorders.
class VfxHandlerTest : public VfxHostTest {
 protected:
  // `recipe_` is rebuilt in place, so the table is copied again and reinstalled after each
  // `MakeRecipe`. The table is a member, so the address handed to `SetGenericRecipes` stays valid
  // through the test's handler calls.
  void Recipe(uint32_t id, std::vector<std::pair<uint32_t, std::vector<uint32_t>>> layers) {
    MakeRecipe(recipe_, id, layers);
    table_.recipes = {recipe_.recipe};
    SetGenericRecipes(&table_);
  }
  // Returns how many blocks the recorders logged during these events. The tests read that count as
  // the number of effects built.
  size_t Fire(uint32_t id, int events = 1) {
    const size_t before = Fake().blocks.size();
    for (int e = 0; e < events; ++e) GenericEffectHandler(At(kEvent), id);
    return Fake().blocks.size() - before;
  }
  TestRecipe recipe_;
  RecipeTable table_;
};

// 0 percent builds nothing and 100 percent builds every event. 250 behaves like 100, so values
// above a hundred act as always. The last two steps switch to effect 501 at 0 percent and both
// events are still built: the percentage applies only to 386 and 655.
TEST_F(VfxHandlerTest, AmbientPercentZeroNeverFiresAndAHundredOrMoreAlways) {
  Recipe(386, {{0, {kCtorA}}});
  Settings("[Generic]\r\nAmbientPercent=0\r\n");
  EXPECT_EQ(Fire(386, 5), 0u);
  Settings("[Generic]\r\nAmbientPercent=100\r\n");
  EXPECT_EQ(Fire(386, 5), 5u);
  Settings("[Generic]\r\nAmbientPercent=250\r\n");
  EXPECT_EQ(Fire(386, 5), 5u);
  Settings("[Generic]\r\nAmbientPercent=99\r\n");
  EXPECT_EQ(Fire(386, 2), 1u) << "the first event of the node fires";
  Settings("[Generic]\r\nAmbientPercent=0\r\n");
  Recipe(501, {{0, {kCtorA}}});
  EXPECT_EQ(Fire(501, 2), 2u) << "only 655 and 386 share";
}

// At 75 percent four events of one node build three effects, which matches the first four events
// of the 1, 3, 4, 5 pattern above.
TEST_F(VfxHandlerTest, AmbientPercentSeventyFiveBuildsThreeOfFourEventsOfANode) {
  Recipe(655, {{0, {kCtorA}}});
  Settings("[Generic]\r\nAmbientPercent=75\r\n");
  EXPECT_EQ(Fire(655, 4), 3u);
}

// `E617=0` stops only effect 617, and `Enabled=0` stops every effect and records no shake either.
// Each `Settings` call replaces the whole text, so with only `E501=0` set, 617 is built again.
TEST_F(VfxHandlerTest, TheSwitchesStopAnEffect) {
  Recipe(617, {{0, {kCtorA}}});
  Settings("[Generic]\r\nE617=0\r\n");
  EXPECT_EQ(Fire(617), 0u);
  Settings("[Generic]\r\nEnabled=0\r\n");
  EXPECT_EQ(Fire(617), 0u);
  EXPECT_TRUE(Fake().shakes.empty());
  Settings("[Generic]\r\nE501=0\r\n");
  EXPECT_EQ(Fire(617), 1u);
}

// A 502 recipe sits between the two 501 recipes. Firing 501 builds exactly two effects, A then B,
// in table order, and the 502 constructor is not called. The recorded offset is the recipe's
// constructor minus `kBias`.
TEST_F(VfxHandlerTest, EveryRecipeOfTheIdIsBuiltInFileOrder) {
  TestRecipe second;
  MakeRecipe(recipe_, 501, {{0, {kCtorA}}});
  MakeRecipe(second, 501, {{0, {kCtorB}}});
  TestRecipe other;
  MakeRecipe(other, 502, {{0, {kCtorC}}});
  table_.recipes = {recipe_.recipe, other.recipe, second.recipe};
  SetGenericRecipes(&table_);
  EXPECT_EQ(Fire(501), 2u);
  ASSERT_EQ(Fake().constructors.size(), 2u);
  EXPECT_EQ(Fake().constructors[0].offset, kCtorA - kBias);
  EXPECT_EQ(Fake().constructors[1].offset, kCtorB - kBias);
}

// `SkipRows=38601` names row 1 of effect 386. A 386 recipe whose only layer is row 1 builds
// nothing at all. With rows 1 and 2, only the row 2 constructor (B) runs. Row 1 of 655 is still
// built.
TEST_F(VfxHandlerTest, SkipRowsDropsOnlyThatRowAndAnEffectLeftWithoutALayerIsNotBuilt) {
  // 386 and 655 share their ambient events: every one of them fires at 100 percent.
  Settings("[Generic]\r\nSkipRows=38601\r\nAmbientPercent=100\r\n");
  Recipe(386, {{1, {kCtorA}}});
  EXPECT_EQ(Fire(386), 0u);
  EXPECT_TRUE(Fake().constructed.empty());
  Recipe(386, {{1, {kCtorA}}, {2, {kCtorB}}});
  EXPECT_EQ(Fire(386), 1u);
  ASSERT_EQ(Fake().constructors.size(), 1u);
  EXPECT_EQ(Fake().constructors[0].offset, kCtorB - kBias);
  Recipe(655, {{1, {kCtorC}}});
  EXPECT_EQ(Fire(655), 1u) << "row 1 of another effect stays";
}

// One render-mode case: the recipe id and value byte, whether node fade is on, and the expected
// render mode and node index (-1 for none).
struct ModeCase {
  uint32_t id;
  uint8_t value;
  bool nodeFade;
  uint32_t mode;
  int32_t nodeIndex;
};

// For an ordinary id the byte picks the mode: 0→0, 1→1, 2→3, 3→4, and 4 falls back to 0. With node
// fade on, 251, 950 and 1088 take mode 5 with node index 0, and 659, 1259 and 1086 take mode 5
// with node index 1, whatever the byte. With node fade off, 251 and 659 go back to the byte
// mapping.
TEST(VfxDefinitionTest, RenderModeFromTheByteAndNodeFade) {
  const ModeCase cases[] = {
      {501, 0, true, 0, -1}, {501, 1, true, 1, -1}, {501, 2, true, 3, -1}, {501, 3, true, 4, -1},
      {501, 4, true, 0, -1}, {251, 1, true, 5, 0},  {950, 0, true, 5, 0},  {1088, 2, true, 5, 0},
      {659, 1, true, 5, 1},  {1259, 0, true, 5, 1}, {1086, 3, true, 5, 1}, {251, 1, false, 1, -1},
      {659, 3, false, 4, -1},
  };
  for (const ModeCase& c : cases) {
    TestRecipe recipe;
    MakeRecipe(recipe, c.id, {{0, {kCtorA}}});
    recipe.recipe.value = c.value;
    FixedPlacement point{};
    const std::optional<EffectDefinition> d = GenericDefinition(recipe.recipe, {}, c.nodeFade, 0.0f, &point);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->renderMode, c.mode) << c.id << " byte " << int(c.value);
    EXPECT_EQ(d->nodeIndex, c.nodeIndex) << c.id;
  }
}

// Effect 229 takes its bank from the stage, has no impact position, and takes node orientation
// from the recipe flag. Its fixed position puts the float argument (4.5) in the second coordinate.
// Its matrix has -1, 1, -1 on the diagonal. Its alternative descriptor is the recipe's head.
TEST(VfxDefinitionTest, TheSpecialEffectsPlaceThemselves) {
  TestRecipe recipe;
  MakeRecipe(recipe, 229, {{0, {kCtorA}}});
  recipe.recipe.flag = 1;
  FixedPlacement point{};
  std::optional<EffectDefinition> d = GenericDefinition(recipe.recipe, {}, true, 4.5f, &point);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->bankFromStage);
  EXPECT_FALSE(d->impactPosition);
  EXPECT_TRUE(d->nodeOrientation) << "the recipe's flag";
  ASSERT_NE(d->replacementPosition, nullptr);
  EXPECT_EQ(d->replacementPosition[0], 6.85f);
  EXPECT_EQ(d->replacementPosition[1], 4.5f);
  EXPECT_EQ(d->replacementPosition[2], 15.5f);
  ASSERT_NE(d->replacementMatrix, nullptr);
  EXPECT_EQ(d->replacementMatrix[0], -1.0f);
  EXPECT_EQ(d->replacementMatrix[10], -1.0f);
  EXPECT_EQ(d->replacementMatrix[5], 1.0f);
  EXPECT_EQ(d->bankKey, 0xBA5EBA11u);
  EXPECT_EQ(d->alternativeDescriptor, reinterpret_cast<uintptr_t>(recipe.recipe.head));

  // 295 is placed on the other side: its first coordinate is -6 and its third is 17.85, with a +1
  // first axis.
  MakeRecipe(recipe, 295, {{0, {kCtorA}}});
  d = GenericDefinition(recipe.recipe, {}, true, 4.5f, &point);
  EXPECT_EQ(d->replacementPosition[0], -6.0f);
  EXPECT_EQ(d->replacementPosition[2], 17.85f);
  EXPECT_EQ(d->replacementMatrix[0], 1.0f);

  // 1088 uses the node's bank with a fixed rotation. Its three coordinates are all fixed, so the
  // 4.5 argument is not used for it.
  MakeRecipe(recipe, 1088, {{0, {kCtorA}}});
  d = GenericDefinition(recipe.recipe, {}, true, 4.5f, &point);
  EXPECT_FALSE(d->bankFromStage);
  EXPECT_TRUE(d->fixedRotation);
  EXPECT_FALSE(d->impactPosition);
  EXPECT_EQ(d->replacementPosition[0], 6.622f);
  EXPECT_EQ(d->replacementPosition[1], -39.4f);
  EXPECT_EQ(d->replacementPosition[2], 11.96f);

  // An ordinary effect is placed at the impact and gets no replacement position.
  MakeRecipe(recipe, 501, {{0, {kCtorA}}});
  d = GenericDefinition(recipe.recipe, {}, true, 4.5f, &point);
  EXPECT_TRUE(d->impactPosition);
  EXPECT_EQ(d->replacementPosition, nullptr);
}

// With `WallNode=1` the second node (10, 20, 30) is used, and `WallDZ` raises its third coordinate
// to 30.5. Mode 5 with node index 1 records that node for the fade. The log line shows both the
// first node and the position used.
TEST_F(VfxHandlerTest, WallNodeOneWithWallDzRaisesTheSecondNodesThirdCoordinate) {
  LayEvent(true, false, true);
  Recipe(659, {{0, {kCtorA}}});
  Settings("[Wall]\r\nWallNode=1\r\nWallDZ=0.5\r\n");
  ASSERT_EQ(Fire(659), 1u);
  ASSERT_EQ(Fake().constructors.size(), 1u);
  EXPECT_EQ(Fake().constructors[0].position[0], 10.0f);
  EXPECT_EQ(Fake().constructors[0].position[1], 20.0f);
  EXPECT_EQ(Fake().constructors[0].position[2], 30.5f);
  EXPECT_EQ(FadeNodeOf(Fake().blocks[0]), kSecondNode) << "mode 5 fades with the node at index 1";
  EXPECT_TRUE(HasLine("CRM VFX v23 wall event=659 node229=1.000,2.000,3.000 used=10.000,20.000,30.500"));

  // With `WallNode=0` the first node (1, 2, 3) is moved by DX -1 and DZ 0.5, giving 0 and 3.5.
  Settings("[Wall]\r\nWallNode=0\r\nWallDX=-1\r\nWallDZ=0.5\r\n");
  Fake().constructors.clear();
  ASSERT_EQ(Fire(659), 1u);
  EXPECT_EQ(Fake().constructors[0].position[0], 0.0f);
  EXPECT_EQ(Fake().constructors[0].position[2], 3.5f);

  Recipe(501, {{0, {kCtorA}}});
  Fake().constructors.clear();
  ASSERT_EQ(Fire(501), 1u);
  EXPECT_EQ(Fake().constructors[0].position[2], 3.0f) << "only wall effects move";
}

// Lights are set up with a frequency of 1000. Effect 617 records one shake at the node (1, 2, 3),
// whose last value is 29, and an orange light: colour (2, ?, 0.5), radius 40, 50 frames. Effect
// 229 records a blue light: radius 80, 25 frames, at 229's fixed first and third coordinates but
// the node's second coordinate.
TEST_F(VfxHandlerTest, ShakeAndOrangeLightAtTheNodeFor617AndABlueLightAtTheFixedPointFor229) {
  Lights().SetUp(1000);
  Recipe(617, {{0, {kCtorA}}});
  Fire(617);
  ASSERT_EQ(Fake().shakes.size(), 1u);
  EXPECT_EQ(Fake().shakes[0], (std::vector<float>{1.0f, 2.0f, 3.0f, 29.0f}));
  ASSERT_EQ(Fake().lights.size(), 2u) << "init, then create";
  const LightCall& orange = Fake().lights[1];
  EXPECT_EQ(orange.function, kLightCreate);
  EXPECT_EQ(orange.position[0], 1.0f);
  EXPECT_EQ(orange.colour[0], 2.0f);
  EXPECT_EQ(orange.colour[2], 0.5f);
  EXPECT_EQ(orange.radius, 40.0f);
  EXPECT_EQ(orange.life, 50u);

  // Only the light record is cleared, so a shake count still at one shows that 229 added no shake.
  Fake().lights.clear();
  Recipe(229, {{0, {kCtorA}}});
  Fire(229);
  ASSERT_EQ(Fake().lights.size(), 2u);
  const LightCall& blue = Fake().lights[1];
  EXPECT_EQ(blue.position[0], 6.85f);
  EXPECT_EQ(blue.position[1], 2.0f) << "the second coordinate from the node";
  EXPECT_EQ(blue.position[2], 15.5f);
  EXPECT_EQ(blue.colour[2], 2.0f);
  EXPECT_EQ(blue.radius, 80.0f);
  EXPECT_EQ(blue.life, 25u);
  EXPECT_EQ(Fake().shakes.size(), 1u) << "no shake for 229";

  // `Shake=0` and `Lights=0` still let 722 be built, but they add no shake and no light call.
  Settings("[Generic]\r\nShake=0\r\nLights=0\r\n");
  Fake().lights.clear();
  Recipe(722, {{0, {kCtorA}}});
  EXPECT_EQ(Fire(722), 1u);
  EXPECT_EQ(Fake().shakes.size(), 1u);
  EXPECT_TRUE(Fake().lights.empty());
}

}  // namespace
}  // namespace vfxtest

namespace vfxtest {
namespace {

using namespace TarnMaps::CrimsonVfx;

// The 1274 handler records the same shake and radius-40 light as 617. 363 adds no light. 1264 adds
// none without an impact record. Once `LayEvent` lays that record, 1264 adds a radius-80 light at
// the impact point (-5, ?, 7.25).
TEST_F(VfxHandlerTest, TheExplosionShakesAndLightsOrangeAndTheWallImpactsLightBlueWhereTheyHit) {
  Lights().SetUp(1000);
  OnEffect1274(At(kEvent));
  ASSERT_EQ(Fake().shakes.size(), 1u);
  EXPECT_EQ(Fake().shakes[0], (std::vector<float>{1.0f, 2.0f, 3.0f, 29.0f}));
  ASSERT_EQ(Fake().lights.size(), 2u);
  EXPECT_EQ(Fake().lights[1].radius, 40.0f);

  Fake().lights.clear();
  OnEffect363(At(kEvent));
  OnEffect1264(At(kEvent));
  EXPECT_TRUE(Fake().lights.empty()) << "no impact record, no light";
  LayEvent(true, true);
  OnEffect1264(At(kEvent));
  ASSERT_EQ(Fake().lights.size(), 2u);
  EXPECT_EQ(Fake().lights[1].radius, 80.0f);
  EXPECT_EQ(Fake().lights[1].position[0], -5.0f);
  EXPECT_EQ(Fake().lights[1].position[2], 7.25f);
}

}  // namespace
}  // namespace vfxtest

namespace vfxtest {
namespace {

// Recording the same actor again returns the same entry index, and the fade node becomes the one
// recorded last. An address that was never recorded yields node 0.
TEST(VfxFadeTest, AnActorRecordedAgainReusesItsEntry) {
  using namespace TarnMaps::CrimsonVfx;
  const uintptr_t actor = 0x1D12340;
  const size_t first = RecordFade(actor, 0x100);
  EXPECT_EQ(RecordFade(actor, 0x200), first);
  EXPECT_EQ(FadeNodeOf(actor), 0x200u);
  EXPECT_EQ(FadeNodeOf(actor + 0x40), 0u) << "an actor never recorded has no node";
}

}  // namespace
}  // namespace vfxtest
