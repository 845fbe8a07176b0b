// The footer's plain rules as tables.
#include <gtest/gtest.h>

#include "extra/costume/footer/footer_rules.h"

namespace vesk::extra::Footer {
namespace {

// FontHeight is height × 30 / 1147 rounded down, at least 14: 573 gives 14.98 and so 14, 574 gives
// 15.01 and so 15, 1080 gives 28.
TEST(FooterRules, FontHeightIsThirtyElevenFortySeventhsOfTheClientHeightAtLeast14) {
  const std::pair<int, int> cases[] = {{480, 14}, {535, 14}, {573, 14}, {574, 15}, {1080, 28}, {1147, 30}, {0, 14}};
  for (const auto& [height, font] : cases) EXPECT_EQ(FontHeight(height), font) << height;
}

// Each side is rounded down: 1920 × 46 / 100 is 883.2, 1080 × 885 / 1000 is 955.8, 1920 × 27 / 100
// is 518.4 and 1080 × 52 / 1000 is 56.16.
TEST(FooterRules, TheOverlayRectangleIsFractionsOfTheClientArea) {
  const RECT r = OverlayRect(POINT{10, 20}, 1920, 1080);
  EXPECT_EQ(r.left, 10 + 883);
  EXPECT_EQ(r.top, 20 + 955);
  EXPECT_EQ(r.right - r.left, 518);
  EXPECT_EQ(r.bottom - r.top, 56);
}

TEST(FooterRules, TheStateTexts) {
  EXPECT_EQ(StateOf(true, true), State::kOn);
  EXPECT_EQ(StateOf(true, false), State::kMixed);
  EXPECT_EQ(StateOf(false, true), State::kMixed);
  EXPECT_EQ(StateOf(false, false), State::kOff);
  // A failed save takes over the overlay text whatever the state.
  EXPECT_EQ(OverlayText(State::kOn, true), L"Save failed");
  EXPECT_STREQ(FooterLineText(State::kMixed), L"@[pad:R1] Costume effects: MIXED");
}

TEST(FooterRules, ToggleCountsAndValues) {
  // An even press count applies nothing; an odd one applies, and the new value is on unless both
  // were on.
  EXPECT_FALSE(ToggleFor(0, true, true).apply);
  EXPECT_FALSE(ToggleFor(2, false, true).apply);
  EXPECT_TRUE(ToggleFor(3, true, true).apply);
  EXPECT_FALSE(ToggleFor(1, true, true).on);
  EXPECT_TRUE(ToggleFor(1, true, false).on);
  EXPECT_TRUE(ToggleFor(1, false, false).on);
}

TEST(FooterRules, StarAlphaPulsesOverOnePointTwoSeconds) {
  // The alpha falls from 1 to 0.45 over 600 ms and rises back by 1200; 300 and 900 sit halfway at
  // 0.725.
  const std::pair<uint32_t, float> cases[] = {{0, 1.0f}, {300, 0.725f}, {600, 0.45f}, {900, 0.725f},
                                              {1200, 1.0f}, {1800, 0.45f}};
  for (const auto& [ms, alpha] : cases) EXPECT_NEAR(StarAlpha(ms), alpha, 1e-5) << ms;
}

TEST(FooterRules, CharacterNames) {
  EXPECT_STREQ(CharacterName(0), "ZACK");
  EXPECT_STREQ(CharacterName(16), "ALPHA152");
  EXPECT_STREQ(CharacterName(24), "BAYMAN");
  EXPECT_STREQ(CharacterName(29), "RIG");
  EXPECT_STREQ(CharacterName(39), "MOMIJI");
  EXPECT_STREQ(CharacterName(48), "MAI");
  // The listed indexes are empty name slots, as is anything past the table.
  for (uint32_t empty : {17u, 18u, 22u, 23u, 25u, 28u, 34u, 38u, 49u, 255u}) EXPECT_EQ(CharacterName(empty), nullptr) << empty;
}

TEST(FooterRules, LatchSteps) {
  struct Case {
    uint8_t latch;
    bool visible, read, held;
    LatchStep out;
  };
  // A toggle comes only from a set latch with the screen visible, the pad read and R1 held; a
  // visible, read release sets the latch, and every other step clears it.
  const Case cases[] = {
      {1, true, true, true, {0, true}},   {0, true, true, true, {0, false}},  {0, true, true, false, {1, false}},
      {1, false, true, true, {0, false}}, {1, true, false, false, {0, false}}, {1, false, true, false, {0, false}},
  };
  for (const Case& c : cases) {
    const LatchStep s = StepR1Latch(c.latch, c.visible, c.read, c.held);
    EXPECT_EQ(s.latch, c.out.latch);
    EXPECT_EQ(s.toggle, c.out.toggle);
  }
}

}  // namespace
}  // namespace vesk::extra::Footer
