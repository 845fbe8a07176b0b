// The eight built-in effects on the fake host with the test's own bank keys and layers:
// each callback builds through the effect builder, the wall impact at its impact point
// raised by ImpactDZ, the explosion with two or three definitions.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "maps/crimson_vfx/vfx_builder.h"
#include "maps/crimson_vfx/vfx_effects.h"
#include "maps/crimson_vfx/vfx_tables.h"
#include "tests/maps_crimson_vfx/vfx_fixture.h"

namespace vfxtest {
namespace {

using namespace TarnMaps::CrimsonVfx;

// Each callback row's bank key sits at kBankKeys + 8 * i, so no two rows' keys overlap.
constexpr uint32_t kBankKeys = kArea + 0x500;  // the test's bank-key words, 8 bytes apart

// Gives each callback row its own descriptor and definitions and installs them as the host data
// and built-in table. TearDown takes them down in reverse order so no later test sees them.
class VfxBuiltInTest : public VfxHostTest {
 protected:
  void SetUp() override {
    VfxHostTest::SetUp();
    for (size_t i = 0; i < kCallbackRows; ++i) {
      // The row's last word, 0xB0000000 plus its id, is the value the first test expects as the
      // second word the bank lookup records.
      callbacks_[i] = {kCallbackIds[i], 0, kBankKeys + 8 * static_cast<uint32_t>(i), 0xB0000000u + kCallbackIds[i]};
      EffectDefinition definition;
      definition.effectId = kCallbackIds[i];
      definition.requiresImpact = kCallbackIds[i] == 363 || kCallbackIds[i] == 1264;
      definition.layers[0] = {kBias + kListKey, 1, constructors_, 1};
      // Three equal definitions per row, so 1274 can be given three while every other id points at
      // the first only.
      definitions_[i] = {definition, definition, definition};
      builtIns_[i] = {kCallbackIds[i], {definitions_[i].data(), kCallbackIds[i] == 1274 ? 3u : 1u}};
    }
    SetHostDataForTest(&data_);
    SetBuiltInEffectsForTest(&builtIns_);
    SetEffectSwitches(EffectSwitches{});
  }
  void TearDown() override {
    SetBuiltInEffectsForTest(nullptr);
    SetHostDataForTest(nullptr);
    SetEffectSwitches(EffectSwitches{});
    VfxHostTest::TearDown();
  }

  // Every definition's layer points at this array, so it must live as long as the fixture.
  const uint32_t constructors_[1] = {kCtorA};
  std::array<CodeSite, kCodeSites> sites_{};
  std::array<EffectDescriptor, kCallbackRows> callbacks_{};
  std::array<HandlerDescriptor, kHandlerRows> handlers_{};
  // Declared after the three arrays it takes, since members are built in declaration order.
  VfxHostData data_{sites_, callbacks_, handlers_};
  std::array<std::array<EffectDefinition, 3>, kCallbackRows> definitions_{};
  BuiltInEffect builtIns_[kCallbackRows] = {};
};

TEST_F(VfxBuiltInTest, EachCallbackBuildsItsDefinitionWithItsOwnBankKey) {
  LayEvent(true, true);
  const EffectEntry entries[] = {&OnEffect686,  &OnEffect421, &OnEffect308, &OnEffect663,
                                 &OnEffect1270, &OnEffect363, &OnEffect1264};
  const uint32_t ids[] = {686, 421, 308, 663, 1270, 363, 1264};
  for (size_t i = 0; i < std::size(entries); ++i) {
    Fake().bankKeys.clear();
    Fake().constructed.clear();
    entries[i](At(kEvent));
    // Construct records four words per call, so four words mean exactly one actor.
    EXPECT_EQ(Fake().constructed.size(), 4u) << ids[i] << ": one actor";
    // BankFind records two key words per lookup, so two mean exactly one lookup, and index 1 is
    // the word at key + 4.
    ASSERT_EQ(Fake().bankKeys.size(), 2u) << ids[i];
    EXPECT_EQ(Fake().bankKeys[1], 0xB0000000u + ids[i]);
  }
}

TEST_F(VfxBuiltInTest, TheWallImpactStandsAtItsImpactPointRaisedByImpactDz) {
  struct Case {
    const char* impactDz;
    float z;
  };
  // The impact point is (-5, 6.5, 7.25); the offset counts up to a magnitude of 2.0.
  const Case cases[] = {{"0.5", 7.75f}, {"-2.0 \t", 5.25f}, {"2.5", 7.25f}, {"0.5x", 7.25f}};
  LayEvent(true, true);
  for (const Case& c : cases) {
    // Each case rewrites the ini. 0.5 gives 7.25 + 0.5 = 7.75, and -2.0 with trailing whitespace
    // gives 5.25. 2.5 is past the limit and 0.5x does not parse, so both leave 7.25.
    Settings(std::string("[Wall]\r\nImpactDZ=") + c.impactDz + "\r\n");
    Fake().blocks.clear();
    Fake().constructors.clear();
    OnEffect363(At(kEvent));
    ASSERT_EQ(Fake().blocks.size(), 1u) << c.impactDz;
    ASSERT_EQ(Fake().constructors.size(), 1u) << c.impactDz;
    const float* p = Fake().constructors[0].position;
    EXPECT_EQ(p[0], -5.0f) << c.impactDz;
    EXPECT_EQ(p[1], 6.5f) << c.impactDz;
    EXPECT_EQ(p[2], c.z) << c.impactDz;
  }
}

TEST_F(VfxBuiltInTest, TheExplosionBuildsTwoDefinitionsAndAThirdWithBatchAndTrails) {
  for (const bool batchAndTrails : {false, true}) {
    EffectSwitches switches;
    switches.batchAndTrails = batchAndTrails;
    SetEffectSwitches(switches);
    Fake().blocks.clear();
    OnEffect1274(At(kEvent));
    // With the switch off, only two of 1274's three definitions become blocks; with it on, all
    // three do.
    EXPECT_EQ(Fake().blocks.size(), batchAndTrails ? 3u : 2u);
  }
}

TEST_F(VfxBuiltInTest, WithoutRecordedBankKeysNoBuiltInEffectBuildsAnActor) {
  // Clearing both tables leaves every callback without a bank key, so each one should skip and log
  // the lookup failure.
  SetHostDataForTest(nullptr);
  SetBuiltInEffectsForTest(nullptr);
  LayEvent(true, true);
  for (EffectEntry entry : kCallbackEntries) entry(At(kEvent));
  EXPECT_TRUE(Fake().blocks.empty());
  EXPECT_TRUE(HasLine("CRM VFX: native RENPACK lookup failed; skipped."));
}

}  // namespace
}  // namespace vfxtest
