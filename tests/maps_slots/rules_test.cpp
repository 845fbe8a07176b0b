// The slots' pure rules as tables: headings worked out by hand (atan2 in single
// precision, truncated toward zero), closeness on both sides of 0x2000 and across the
// wrap, the smallest-normal rule of distances, the nearest point's start and ties, and
// the TITAN event maps.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "maps/extra_stages/slots/slot_rules.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr float kAxis = 7.74027f;

TEST(SlotRules, HeadingInTheFourQuadrantsAndOnTheAxes) {
  struct Case {
    float x, dz;
    uint16_t heading;
  } cases[] = {
      // atan2(3, 4) = 0.6435011 rad = 6711.96 units: 6711 + 0x4000.
      {3.0f, 4.0f, 0x5A37},
      // pi - 0.6435011 = 2.4980915 rad = 26056.04 units: 26056 + 0x4000.
      {3.0f, -4.0f, 0xA5C8},
      // -26056.04 truncates to -26056: 0x4000 - 26056 = -9672, 0xDA38 modulo 65536.
      {-3.0f, -4.0f, 0xDA38},
      // -6711.96 truncates to -6711: 0x4000 - 6711 = 9673.
      {-3.0f, 4.0f, 0x25C9},
      {0.0f, 4.0f, 0x4000},   // on the axis ahead: angle 0
      {0.0f, -4.0f, 0xC000},  // behind: half a turn
      {5.0f, 0.0f, 0x8000},   // a quarter turn
      {-5.0f, 0.0f, 0x0000},  // minus a quarter turn
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Heading(c.x, kAxis + c.dz), c.heading) << c.x << ", " << c.dz;
  }
}

TEST(SlotRules, CloseWithin0x1FFFEitherWayAcrossTheWrap) {
  struct Case {
    uint32_t a, b;
    bool close;
  } cases[] = {
      {0x1FFF, 0x0000, true},  {0x2000, 0x0000, false}, {0x0000, 0x1FFF, true},  {0x0000, 0x2000, false},
      {0x0010, 0xE011, true},  {0x0010, 0xE010, false}, {0xE011, 0x0010, true},  {0xE010, 0x0010, false},
      {0x4000, 0x4000, true},  {0xFFFF, 0x0000, true},
  };
  for (const auto& c : cases) EXPECT_EQ(AnglesClose(c.a, c.b), c.close) << std::hex << c.a << " " << c.b;
}

TEST(SlotRules, LengthsBelowTheSmallestNormalSquareCountAsZero) {
  EXPECT_EQ(Length3(3.0f, 4.0f, 0.0f), 5.0f);
  EXPECT_EQ(Length3(0.0f, -12.0f, 5.0f), 13.0f);
  EXPECT_EQ(Length3(1e-20f, 0.0f, 0.0f), 0.0f);        // 1e-40 is below FLT_MIN
  EXPECT_FLOAT_EQ(Length3(2e-19f, 0.0f, 0.0f), 2e-19f);  // 4e-38 is not
}

TEST(SlotRules, TheNearestPointStartsAt9999AndTiesKeepTheEarlier) {
  const PlanarPoint tie[] = {{5.0f, 0.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f}};
  EXPECT_EQ(NearestPoint(tie, 3, 0.0f, 0.0f), 1u);
  const PlanarPoint distant[] = {{30000.0f, 0.0f}, {20000.0f, 0.0f}};
  EXPECT_EQ(NearestPoint(distant, 2, 0.0f, 0.0f), 0u);  // neither is nearer than 9999
  const PlanarPoint one[] = {{30000.0f, 0.0f}, {9998.0f, 0.0f}};
  EXPECT_EQ(NearestPoint(one, 2, 0.0f, 0.0f), 1u);
}

TEST(SlotRules, FiniteMeansAtMostTheLargestFloat) {
  EXPECT_TRUE(FiniteFloat(FLT_MAX));
  EXPECT_TRUE(FiniteFloat(-FLT_MAX));
  EXPECT_FALSE(FiniteFloat(INFINITY));
  EXPECT_FALSE(FiniteFloat(NAN));
}

TEST(SlotRules, TheEventMaps) {
  struct Case {
    uint32_t id;
    std::optional<uint32_t> first, second;
  } cases[] = {
      {0x0BD40003, 0x21, 0x21}, {0x0BD40006, 0x22, 0x22},         {0x0BD40009, 0x18, std::nullopt},
      {0x0BD4000A, 0x19, std::nullopt}, {0x0BD40010, 0x12, 0x12}, {0x0BD40012, 0x14, 0x14},
      {0x0BD40028, 0x15, std::nullopt}, {0x0BD40029, 0x1A, 0x1A}, {0x0BD4002C, 0x17, 0x17},
      {0x0BD4004C, 0x20, 0x20},         {0x0BD40004, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitanEventByte(c.id, true), c.first) << std::hex << c.id;
    EXPECT_EQ(TitanEventByte(c.id, false), c.second) << std::hex << c.id;
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
