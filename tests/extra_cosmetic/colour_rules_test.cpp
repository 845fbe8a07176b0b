// The life-bar gradient's rules, against values worked out by hand from the HSV
// formulas: the mode setting, TintPixel, each row's recolour in modes 1 and 3.
#include <gtest/gtest.h>

#include <cstdint>

#include "extra/cosmetic/life_bar.h"

namespace vesk::extra::Cosmetic {
namespace {

TEST(CosmeticGradient, ValuesOfSixOrMoreAndNegativeOnesBecomeThree) {
  struct Case {
    int32_t raw;
    uint32_t mode;
  };
  for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{5, 5}, Case{6, 3}, Case{7, 3}, Case{-1, 3}}) {
    EXPECT_EQ(GradientMode(static_cast<uint32_t>(c.raw)), c.mode) << c.raw;
  }
}

struct TintCase {
  uint32_t pixel;
  uint32_t colour;
  uint32_t tinted;
};

// Red with 0xFFC028: the colour's hue 42.42 degrees, saturation 215/255, value 1, so
// channels 255, 40 + 152 and 40. Half red: the same scaled by 128/255 (128, 96.4, 20.1).
// Black stays black (saturation 0/0 taken as 0), white and grey keep their grey.
TEST(CosmeticTint, TakesTheColoursHueAndMultipliesSaturationAndValue) {
  for (const TintCase& c : {TintCase{0xFF000000, 0xFFC028, 0xFF000000}, TintCase{0x80FFFFFF, 0xFFC028, 0x80FFFFFF},
                            TintCase{0xFFFF0000, 0x00FF00, 0xFF00FF00}, TintCase{0xFF808080, 0x0000FF, 0xFF808080},
                            TintCase{0xFFFF0000, 0xFFC028, 0xFFFFC028}, TintCase{0xFF800000, 0xFFC028, 0xFF806014},
                            TintCase{0x12000000, 0x8C0014, 0x12000000}}) {
    EXPECT_EQ(TintPixel(c.pixel, c.colour), c.tinted) << std::hex << c.pixel << " " << c.colour;
  }
}

struct RecolourCase {
  uint32_t mode;
  int row;
  uint32_t pixel;
  uint32_t recoloured;
};

// Rows 0 and 1: blue (hue 240) is t = 0 and takes c0, red (hue 0) t = 1 and c2, green
// (hue 120) t = 0.826, u = 0.652 between c1 and c2. Mode 1 tints; mode 3 keeps the
// colour's hue and saturation with the value V x 0.85 / k(t): blue, k = 0.9333, gives
// (197, 15, 38); red, k = 0.502, saturates at value 1 and gives c2. Row 2 tints with
// 0xFFC028 only above saturation 0.2 (55/255 tinted, 45/255 not).
TEST(CosmeticLifeBar, EachRowAndModeRecoloursAsTheGradientSays) {
  for (const RecolourCase& c : {
           RecolourCase{1, 0, 0xFF0000FF, 0xFF8C0014},
           RecolourCase{1, 1, 0xFFFF0000, 0xFFFF78AA},
           RecolourCase{1, 0, 0xFF00FF00, 0xFFFF5579},
           RecolourCase{1, 1, 0xFF000000, 0xFF000000},
           RecolourCase{3, 0, 0xFF0000FF, 0xFFC50F26},
           RecolourCase{3, 1, 0xFFFF0000, 0xFF3A6CFF},
           RecolourCase{3, 0, 0x40808080, 0x40D9D9D9},
           RecolourCase{3, 0, 0xFF000000, 0xFF000000},
           RecolourCase{3, 2, 0xFF0000FF, 0xFFFFC028},
           RecolourCase{3, 2, 0xFFFFC8C8, 0xFFFFF1D1},
           RecolourCase{3, 2, 0xFFFFD2D2, 0xFFFFD2D2},
           RecolourCase{3, 2, 0xFF000000, 0xFF000000},
           RecolourCase{3, 3, 0xFF0000FF, 0xFF0000FF},
           RecolourCase{0, 0, 0xFF0000FF, 0xFF0000FF},
       }) {
    EXPECT_EQ(RecolourLifeBarPixel(c.mode, c.row, c.pixel), c.recoloured)
        << "mode " << c.mode << " row " << c.row << " pixel " << std::hex << c.pixel;
  }
}

TEST(CosmeticLifeBar, TheBrightnessCurveIsFlatOutsideItsPoints) {
  EXPECT_FLOAT_EQ(BrightnessCurve(0.0f), 0.93333334f);
  EXPECT_FLOAT_EQ(BrightnessCurve(0.32839116f), 0.87843138f);
  EXPECT_FLOAT_EQ(BrightnessCurve(1.0f), 0.50196081f);
  // Halfway between the fourth and fifth points.
  EXPECT_NEAR(BrightnessCurve((0.79686958f + 0.9359268f) / 2), (0.6156863f + 0.50196081f) / 2, 1e-6);
}

}  // namespace
}  // namespace vesk::extra::Cosmetic
