// The effect builder on the fake host: one generic event builds one actor whose layers'
// constructors run on the list's elements, the constructor replacements and skip list,
// and every missing host object skipping the effect with its line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/vfx_builder.h"
#include "maps/crimson_vfx/vfx_draw.h"
#include "maps/crimson_vfx/vfx_generic.h"
#include "maps/crimson_vfx/vfx_host.h"
#include "tests/maps_crimson_vfx/vfx_fixture.h"

namespace vfxtest {
namespace {

using namespace TarnMaps::CrimsonVfx;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

uint32_t OffsetOf(uint32_t address) { return address - static_cast<uint32_t>(vesk::HostBase()); }
uintptr_t Element(uint32_t i) { return At(kList) + kListDataAt + i * kListStride; }

class VfxBuilderTest : public VfxHostTest {
 protected:
  // Fires the generic handler of the recipe's id once.
  void Fire(const TestRecipe& recipe) {
    table_.recipes = {recipe.recipe};
    SetGenericRecipes(&table_);
    GenericEffectHandler(At(kEvent), recipe.recipe.effectId);
  }
  std::vector<uint32_t> CalledOffsets() const {
    std::vector<uint32_t> offsets;
    for (const ConstructorCall& call : Fake().constructors) offsets.push_back(call.offset);
    return offsets;
  }

  TestRecipe recipe_;
  RecipeTable table_;
};

TEST_F(VfxBuilderTest, OneGenericEventBuildsOneActorLinkedFirstWithItsConstructorsOnTheListElements) {
  MakeRecipe(recipe_, 501, {{2, {kCtorA, kCtorB, kCtorC}}});
  Fire(recipe_);

  ASSERT_EQ(Fake().blocks.size(), 1u);
  const uint32_t actor = Fake().blocks[0];
  EXPECT_EQ(Fake().constructed, (std::vector<uintptr_t>{actor + 12u, kNode, 501, 0}));
  EXPECT_EQ(Fake().bankKeys, (std::vector<uint32_t>{HeadAddress(), 0xBA5EBA11}));
  EXPECT_EQ(Fake().banksAsked, (std::vector<uint32_t>{kNodeBankValue}));
  ASSERT_EQ(Fake().constructors.size(), 3u);
  const uint32_t offsets[3] = {kCtorA - kBias, kCtorB - kBias, kCtorC - kBias};
  for (uint32_t i = 0; i < 3; ++i) {
    const ConstructorCall& call = Fake().constructors[i];
    EXPECT_EQ(call.offset, offsets[i]) << i;
    EXPECT_EQ(call.element, Element(i)) << "element i at the list's stride";
    EXPECT_TRUE(call.workZeroed) << "each constructor gets its own zeroed block";
    EXPECT_EQ(call.handles, actor + 36u);
    EXPECT_EQ(call.position[0], 1.0f);
    EXPECT_EQ(call.position[2], 3.0f);
  }
  const uint32_t at = OffsetOf(actor);
  EXPECT_EQ(ActorListHead(), actor) << "linked at the head of the host's actor list";
  EXPECT_EQ(ReadHostU32(at + 0), 0x0CAFE000u) << "the former head follows it";
  EXPECT_EQ(ReadHostU32(at + 4), 0u);
  EXPECT_EQ(ReadHostU32(at + 8), actor + 12u);
  EXPECT_EQ(ReadHostU32(at + 12), DrawClassAddress(0));
  EXPECT_EQ(ReadHostU32(at + 16), 1u) << "active: a constructor set a handle";
  EXPECT_EQ(ReadHostU32(at + 36), kHandle);
  EXPECT_EQ(ReadHostU32(at + 44), At(kEmptyHandle)) << "the handle nobody set stays the empty one";
  // The log masks hexadecimal runs.
  EXPECT_TRUE(HasLine("CRM VFX v5 event=501: fade=? definition=? bank=? handles=?/? constructors=3 render=0 "
                      "position=1.000,2.000,3.000 layers=1000"));
}

TEST_F(VfxBuilderTest, AnActorNoConstructorGaveAHandleStaysInactive) {
  Fake().constructorsSetHandle = false;
  MakeRecipe(recipe_, 501, {{0, {kCtorA}}});
  Fire(recipe_);
  ASSERT_EQ(Fake().blocks.size(), 1u);
  EXPECT_EQ(ReadHostU32(OffsetOf(Fake().blocks[0]) + 16), 0u);
  EXPECT_EQ(ActorListHead(), Fake().blocks[0]);
}

struct Replacement {
  const char* settings;
  uint32_t recipeValue;
  uint32_t calledOffset;
};

TEST_F(VfxBuilderTest, GpuAsCpuAndAnimatedBillboardReplaceTheirConstructorsInAGenericBuild) {
  const Replacement cases[] = {
      {"", kGpu, kCpu - kBias},
      {"[Generic]\r\nGpuAsCpu=0\r\n", kGpu, kGpu - kBias},
      {"", kBillboard, kStillBillboard - kBias},
      {"[Generic]\r\nAnimatedBillboard=0\r\n", kBillboard, kBillboard - kBias},
      {"", kCpu, kCpu - kBias},
  };
  for (const Replacement& c : cases) {
    Fake().constructors.clear();
    Settings(c.settings);
    MakeRecipe(recipe_, 501, {{0, {c.recipeValue}}});
    Fire(recipe_);
    EXPECT_EQ(CalledOffsets(), std::vector<uint32_t>{c.calledOffset}) << c.settings << " " << std::hex << c.recipeValue;
  }
}

TEST_F(VfxBuilderTest, OutsideAGenericBuildTheAnimatedBillboardStays) {
  MakeRecipe(recipe_, 501, {{0, {kBillboard}}});
  EffectDefinition definition;
  definition.effectId = 501;
  definition.alternativeDescriptor = reinterpret_cast<uintptr_t>(recipe_.recipe.head);
  definition.layers[0] = recipe_.recipe.layers[0];
  BuildEffectParticles(At(kEvent), definition, ConstructorSkips{});
  EXPECT_EQ(CalledOffsets(), std::vector<uint32_t>{kBillboard - kBias});
}

TEST_F(VfxBuilderTest, ASkippedConstructorIsNotCalled) {
  Settings("[Generic]\r\nSkipCreators=0xB00100\r\nSkipCreators501=11534848\r\nSkipCreators617=0xB00000\r\n");
  MakeRecipe(recipe_, 501, {{0, {kCtorA, kCtorB, kCtorC, 0}}});
  Fire(recipe_);
  EXPECT_EQ(CalledOffsets(), std::vector<uint32_t>{kCtorA - kBias})
      << "B from the common list, C (decimal) from the effect's own; 0 is never called";
}

TEST_F(VfxBuilderTest, TheConstructorSkipListHoldsEightAtMostCommonOnesFirst) {
  Settings("[Generic]\r\nSkipCreators=1,2,3,4,5,6\r\nSkipCreators501=7 8 9\r\n");
  const ConstructorSkips skips = ReadConstructorSkips(501);
  EXPECT_EQ(skips.count, 8u);
  EXPECT_TRUE(skips.Has(1));
  EXPECT_TRUE(skips.Has(8));
  EXPECT_FALSE(skips.Has(9));
  EXPECT_EQ(ReadConstructorSkips(617).count, 6u);
}

struct Missing {
  const char* what;
  std::function<void(VfxHostTest&)> arrange;
  const char* line;
};

TEST_F(VfxBuilderTest, EachMissingHostObjectSkipsTheEffectWithItsLine) {
  const Missing cases[] = {
      {"typed node", [](VfxHostTest&) {}, "CRM VFX: missing typed node; skipped."},
      {"bank", [](VfxHostTest&) { Fake().nodeBank = 0; }, "CRM VFX: missing stage resource bank; skipped."},
      {"lookup", [](VfxHostTest&) { Fake().findsIn = 0; }, "CRM VFX: native RENPACK lookup failed; skipped."},
      {"WorkPack", [](VfxHostTest&) { Fake().workPack = 0; }, "CRM VFX: missing WorkPack; skipped."},
      {"owner", [](VfxHostTest&) { Fake().workPackOwner = 0; }, "CRM VFX: missing WorkPack owner; skipped."},
      {"empty owner", [](VfxHostTest&) { Fake().workPackOwner = At(kEmptyOwner); },
       "CRM VFX: missing WorkPack owner; skipped."},
      {"allocation", [](VfxHostTest&) { Fake().allocFails = true; }, "CRM VFX: native allocation failed."},
  };
  MakeRecipe(recipe_, 501, {{0, {kCtorA}}});
  for (const Missing& c : cases) {
    SetUp();
    if (std::string(c.what) == "typed node") LayEvent(false);
    c.arrange(*this);
    Fire(recipe_);
    EXPECT_TRUE(Fake().constructors.empty()) << c.what;
    EXPECT_TRUE(Fake().constructed.empty()) << c.what;
    EXPECT_EQ(ActorListHead(), 0x0CAFE000u) << c.what;
    EXPECT_TRUE(HasLine(c.line)) << c.what;
    TearDown();
  }
}

TEST_F(VfxBuilderTest, AFailedLookupIsTriedAgainInTheStagesBank) {
  Fake().findsIn = kStageBankValue;
  MakeRecipe(recipe_, 501, {{0, {kCtorA}}});
  Fire(recipe_);
  EXPECT_EQ(Fake().banksAsked, (std::vector<uint32_t>{kNodeBankValue, kStageBankValue}));
  EXPECT_EQ(CalledOffsets(), std::vector<uint32_t>{kCtorA - kBias});
}

TEST_F(VfxBuilderTest, ADefinitionThatRequiresAnImpactRecordSkipsAnEventWithoutOne) {
  MakeRecipe(recipe_, 363, {{0, {kCtorA}}});
  EffectDefinition definition;
  definition.effectId = 363;
  definition.requiresImpact = true;
  definition.alternativeDescriptor = reinterpret_cast<uintptr_t>(recipe_.recipe.head);
  definition.layers[0] = recipe_.recipe.layers[0];
  BuildEffectParticles(At(kEvent), definition, ConstructorSkips{});
  EXPECT_TRUE(HasLine("CRM VFX: missing impact record; skipped."));
  EXPECT_TRUE(Fake().constructed.empty());

  LayEvent(true, true);
  BuildEffectParticles(At(kEvent), definition, ConstructorSkips{});
  ASSERT_EQ(Fake().constructors.size(), 1u);
  EXPECT_EQ(Fake().constructors[0].position[0], -5.0f) << "placed at the impact point";
  EXPECT_EQ(Fake().constructors[0].position[2], 7.25f);

  Settings("[Sparks]\r\nSparkTextures=0\r\n");
  Fake().constructors.clear();
  BuildEffectParticles(At(kEvent), definition, ConstructorSkips{});
  EXPECT_TRUE(Fake().constructors.empty()) << "layer 0 follows SparkTextures";
}

struct LayerBound {
  const char* what;
  uint32_t row;
  uint32_t count;
  uint32_t listCount;
  uint32_t stride;
  bool built;
  const char* line;  // or null
};

TEST_F(VfxBuilderTest, ALayerIsBuiltOnlyWithinItsRowCountAndListBounds) {
  const LayerBound cases[] = {
      {"last row", kRows - 1, 2, 8, kListStride, true, nullptr},
      {"row past the WorkPack's", kRows, 2, 8, kListStride, false, "CRM VFX: missing WorkPack row; skipped."},
      {"count equal to the list's", 0, 8, 8, kListStride, true, nullptr},
      {"count beyond the list's", 0, 9, 8, kListStride, false, "CRM particles: unexpected list bounds; skipped."},
      {"stride 0", 0, 1, 8, 0, false, "CRM particles: unexpected list bounds; skipped."},
      {"stride 4096", 0, 1, 8, 4096, true, nullptr},
      {"stride 4097", 0, 1, 8, 4097, false, "CRM particles: unexpected list bounds; skipped."},
      {"count 128", 0, 128, 200, 4, true, nullptr},
      {"count 129", 0, 129, 200, 4, false, nullptr},
  };
  for (const LayerBound& c : cases) {
    SetUp();
    WriteHostU32(kList + 0x18, c.listCount);
    WriteHostU32(kList + 0x1C, c.stride);
    MakeRecipe(recipe_, 501, {});
    std::vector<uint32_t> constructors(c.count, kCtorA);
    RecipeLayer& layer = recipe_.recipe.layers[0];
    layer = {kBias + kListKey, c.row, constructors.data(), c.count};
    Fire(recipe_);
    EXPECT_EQ(Fake().constructors.size(), c.built ? c.count : 0u) << c.what;
    if (c.built && c.count > 1) {
      EXPECT_EQ(Fake().constructors[1].element, At(kList) + kListDataAt + c.stride) << c.what;
    }
    if (c.line != nullptr) {
      EXPECT_TRUE(HasLine(c.line)) << c.what;
    }
    EXPECT_EQ(Fake().blocks.size(), 1u) << "the actor is built either way: " << c.what;
    TearDown();
  }
}

TEST(VfxOrientationTest, TheRulesApplyInTheirOrder) {
  const float replacement[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2};
  EffectDefinition quarter;
  quarter.quarterTurn = true;
  float out[16] = {};
  out[1] = 9.0f;  // what the node's orientation left
  FinishOrientation(quarter, out);
  EXPECT_EQ(out[0], -4.37e-8f);
  EXPECT_EQ(out[10], -4.37e-8f);
  EXPECT_EQ(out[2], -1.0f);
  EXPECT_EQ(out[8], 1.0f);
  EXPECT_EQ(out[5], 1.0f);
  EXPECT_EQ(out[1], 9.0f);

  EffectDefinition replaced;
  replaced.replacementMatrix = replacement;
  replaced.fixedRotation = true;
  FinishOrientation(replaced, out);
  const float fixed[16] = {-0.95833f, 0, -0.28565f, 0, 0, 1, 0, 0, 0.28565f, 0, -0.95833f, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], fixed[i]) << i;
}

}  // namespace
}  // namespace vfxtest
