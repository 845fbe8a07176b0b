// The draw rules of the Schoolgirl effect's children and the placement rule, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "extra/costume/effects/child_draw.h"
#include "extra/costume/effects/native_effect.h"
#include "extra/costume/glue/runtime_glue.h"

namespace vesk::extra {
namespace {

// NaN and infinity stand for the unusable inputs the rules must reject: a NaN alpha, or a scale
// that is NaN or infinite.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kDefaults = 0x01323250;  // alpha 80, sphere 50, ribbon 50, pieces on

// One sphere case: the input alpha and scale, whether the rule should report a change, and the
// alpha it should draw.
struct SphereRow {
  const char* name;
  float alpha;
  float scale;
  bool changed;
  float drawn;
};

TEST(SphereRule, AlphaIsCappedByTheSettingOverTheScaleOnlyForUsableValues) {
  // With the 80 percent cap, an alpha is cut to 0.8 / scale once alpha x scale passes 0.8: 1.0 x
  // 2.0 = 2.0 gives 0.4, while 0.5 x 1.6 = 0.8 keeps 0.5. Rejected rows keep their input alpha.
  const SphereRow rows[] = {
      {"capped: 1.0 x 2.0 over 0.8", 1.0f, 2.0f, true, 0.4f},
      {"0.3 x 2.0 = 0.6 stays under 0.8", 0.3f, 2.0f, true, 0.3f},
      {"exactly at the cap keeps its alpha", 0.5f, 1.6f, true, 0.5f},
      {"just over the cap", 0.51f, 1.6f, true, 0.5f},
      {"scale 0 keeps its alpha", 1.0f, 0.0f, true, 1.0f},
      {"alpha 0", 0.0f, 2.0f, true, 0.0f},
      {"alpha NaN", kNaN, 2.0f, false, kNaN},
      {"alpha above 1", 1.5f, 2.0f, false, 1.5f},
      {"alpha below 0", -0.1f, 2.0f, false, -0.1f},
      {"scale negative", 1.0f, -2.0f, false, 1.0f},
      {"scale infinite", 1.0f, kInf, false, 1.0f},
      {"scale NaN", 1.0f, kNaN, false, 1.0f},
  };
  for (const SphereRow& row : rows) {
    const SphereDrawValues v = DecideSphereDraw(row.alpha, row.scale, 0xFF808080, kDefaults);
    EXPECT_EQ(v.changed, row.changed) << row.name;
    // NaN never compares equal to itself, so the rejected NaN row is checked with isnan instead.
    if (std::isnan(row.drawn)) {
      EXPECT_TRUE(std::isnan(v.alpha)) << row.name;
    } else {
      EXPECT_FLOAT_EQ(v.alpha, row.drawn) << row.name;
    }
    // Only a changed draw is dimmed: each 0x80 colour byte at the 50 percent sphere brightness
    // becomes 0x40, while a rejected draw keeps 0xFF808080.
    EXPECT_EQ(v.colour, row.changed ? 0xFF404040u : 0xFF808080u) << row.name;
  }
}

TEST(SphereRule, TheFullSettingLetsAnAlphaOfOneAtScaleOneThrough) {
  // Alpha cap and sphere brightness both at 100 leave an alpha of 1.0 at scale 1.0 uncapped and
  // the colour untouched.
  const uint32_t word = PackEffectsWord(100, 100, 50, 1);
  const SphereDrawValues v = DecideSphereDraw(1.0f, 1.0f, 0xFF123456, word);
  EXPECT_TRUE(v.changed);
  EXPECT_FLOAT_EQ(v.alpha, 1.0f);
  EXPECT_EQ(v.colour, 0xFF123456u);
}

struct RgbRow {
  uint32_t colour;
  uint32_t percent;
  uint32_t scaled;
};

TEST(ColourRule, EachOfRedGreenAndBlueIsScaledAndTheAlphaByteKept) {
  // Each colour byte becomes byte x percent / 100, rounded down: 0xFF x 50 / 100 = 127 = 0x7F, and
  // 0x01 x 99 / 100 = 0.
  const RgbRow rows[] = {
      {0xFFFF8000, 50, 0xFF7F4000},  // 0xFF -> 0x7F, 0x80 -> 0x40
      {0x12FF80FF, 50, 0x127F407F},  // the alpha byte is not a colour
      {0x80FFFFFF, 100, 0x80FFFFFF},
      {0x00FFFFFF, 1, 0x00020202},   // 255 / 100 rounds down
      {0xFF010101, 99, 0xFF000000},
  };
  for (const RgbRow& row : rows) EXPECT_EQ(ScaleRgb(row.colour, row.percent), row.scaled) << std::hex << row.colour;
}

TEST(ColourRule, TheSettingsWordGivesEachPercentageItsOwnByte) {
  const uint32_t word = PackEffectsWord(80, 30, 25, 1);
  EXPECT_EQ(SphereAlphaPercent(word), 80u);
  EXPECT_EQ(SphereBrightPercent(word), 30u);
  EXPECT_EQ(RibbonBrightPercent(word), 25u);
  // At 30 percent sphere brightness each 0x64 (100) colour byte becomes 30, that is 0x1E.
  EXPECT_EQ(DecideSphereDraw(0.1f, 1.0f, 0xFF646464, word).colour, 0xFF1E1E1Eu);
}

TEST(SphereDiagnostics, OfTheFirstSixteenCallsEveryEighthIsDescribed) {
  // Over 40 calls, only calls 0 and 8 are described.
  for (uint32_t call = 0; call < 40; ++call) EXPECT_EQ(SphereDiagnosticCall(call), call == 0 || call == 8) << call;
}

struct PlacementRow {
  const char* name;
  float position[4];
  bool placed;
};

TEST(PlacementRule, ThePositionBecomesTheLastRowOnlyWhenFiniteAndWithinTenThousand) {
  // Both +10000 and -10000 are allowed. A coordinate past them in either direction, or any NaN or
  // infinite one including w, gives no placement.
  const PlacementRow rows[] = {
      {"ordinary", {1.0f, 2.0f, 3.0f, 1.0f}, true},
      {"at the limit", {10000.0f, -10000.0f, 0.0f, 1.0f}, true},
      {"just past the limit", {10000.001f, 0.0f, 0.0f, 1.0f}, false},
      {"negative past the limit", {0.0f, -10001.0f, 0.0f, 1.0f}, false},
      {"NaN", {0.0f, kNaN, 0.0f, 1.0f}, false},
      {"infinite w", {0.0f, 0.0f, 0.0f, kInf}, false},
  };
  for (const PlacementRow& row : rows) {
    const auto m = PlacementAt(row.position);
    ASSERT_EQ(m.has_value(), row.placed) << row.name;
    if (!m) continue;
    // An accepted placement is the identity matrix with the position, w included, as its last four
    // values.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, row.position[0], row.position[1],
                                row.position[2], row.position[3]};
    for (int i = 0; i < 16; ++i) EXPECT_EQ((*m)[i], expected[i]) << row.name << " value " << i;
  }
}

}  // namespace
}  // namespace vesk::extra
