// The overlay's maths, worked out by hand: the 16:9 reference frame, the banner's fade,
// slide and stretch, the success flash's zoom and fade, and the banner's per-pixel
// compositing of text, outline and glow.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "extra/training/vozoro_zudozivu/banner.h"
#include "extra/training/vozoro_zudozivu/overlay_draw.h"
#include "extra/training/vozoro_zudozivu/overlay_geometry.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

TEST(ReferenceFrame, TheLargestCentred16By9RectangleScaledByItsHeight) {
  struct Case {
    uint32_t width, height;
    double scale, offsetX, offsetY;
  };
  // The scale is the smaller of width / 1920 and height / 1080, and the spare width or height is
  // split evenly: 2560 × 1080 gives offsetX 320 and 1920 × 1200 gives offsetY 60.
  for (const Case c : {Case{2560, 1080, 1.0, 320.0, 0.0}, Case{1920, 1200, 1.0, 0.0, 60.0},
                       Case{1920, 1080, 1.0, 0.0, 0.0}, Case{960, 540, 0.5, 0.0, 0.0},
                       Case{3840, 1080, 1.0, 960.0, 0.0}}) {
    const ReferenceFrame frame = FrameFor(c.width, c.height);
    EXPECT_DOUBLE_EQ(frame.scale, c.scale) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(frame.offsetX, c.offsetX) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(frame.offsetY, c.offsetY) << c.width << "x" << c.height;
  }
  const ReferenceFrame wide = FrameFor(2560, 1080);
  // X and Y add the offset less half a pixel, so 320 + 150 − 0.5 = 469.5. Size scales a length, so
  // 66 × 0.5 = 33.
  EXPECT_FLOAT_EQ(wide.X(150), 469.5f);
  EXPECT_FLOAT_EQ(FrameFor(1920, 1200).Y(382), 441.5f);
  EXPECT_EQ(FrameFor(960, 540).Size(66), 33);
}

TEST(ReferenceFrame, ABannerOf15PixelsOrLessIsTooSmall) {
  EXPECT_EQ(FrameFor(464, 261).Size(kBannerHeight), 15);
  EXPECT_EQ(FrameFor(466, 262).Size(kBannerHeight), 16);
}

TEST(BannerMotion, FadesInOver70MsAndOutOverTheLast70) {
  struct Case {
    uint32_t age;
    double fade;
  };
  // The fade rises linearly to 1 by 70 ms and falls over the last 70 of 1100 ms: at 1031, 69 ms
  // remain, giving 69 / 70.
  for (const Case c : {Case{0, 0.0}, Case{35, 0.5}, Case{70, 1.0}, Case{1030, 1.0}, Case{1031, 69.0 / 70.0},
                       Case{1065, 0.5}, Case{1100, 0.0}})
    EXPECT_DOUBLE_EQ(BannerFade(c.age), c.fade) << c.age;
}

TEST(BannerMotion, SlidesInFromTheRightStretchedAndLeavesToTheLeft) {
  struct Case {
    uint32_t age;
    float left, right;
    uint32_t opacity;
  };
  const ReferenceFrame frame = FrameFor(1920, 1080);
  // These cases fit a slide of 224 × (1 − fade), coming in from the right and leaving to the left.
  // They also fit a width of 640 × (1 + 0.45 × (1 − fade)) and an opacity of 255 × (0.35 + 0.65 ×
  // fade), truncated. At age 0 that gives 149.5 + 224 = 373.5, a width of 928 and an opacity of
  // 89.
  for (const Case c : {Case{0, 373.5f, 1301.5f, 89}, Case{35, 261.5f, 1045.5f, 172}, Case{500, 149.5f, 789.5f, 255},
                       Case{1065, 37.5f, 821.5f, 172}, Case{1100, -74.5f, 853.5f, 89}}) {
    const Quad quad = BannerQuad(frame, 640, 66, c.age);
    EXPECT_FLOAT_EQ(quad.left, c.left) << c.age;
    EXPECT_FLOAT_EQ(quad.right, c.right) << c.age;
    EXPECT_FLOAT_EQ(quad.top, 381.5f) << c.age;
    EXPECT_FLOAT_EQ(quad.bottom, 447.5f) << c.age;
    EXPECT_EQ(quad.opacity, c.opacity) << c.age;
  }
  const Quad wide = BannerQuad(FrameFor(2560, 1080), 640, 66, 500);
  EXPECT_FLOAT_EQ(wide.left, 469.5f);
  const Quad tall = BannerQuad(FrameFor(1920, 1200), 640, 66, 500);
  EXPECT_FLOAT_EQ(tall.top, 441.5f);
}

TEST(SuccessFlash, ZoomsDownOver120MsAndFadesAfterOneSecond) {
  // The zoom falls linearly over 120 ms, reaching 1.175 at 60. The opacity falls from 255 at 1000
  // ms to 0 at 1300 and is truncated, so 1299 already gives 0.
  EXPECT_DOUBLE_EQ(FlashZoom(0), 1.35);
  EXPECT_DOUBLE_EQ(FlashZoom(60), 1.175);
  EXPECT_DOUBLE_EQ(FlashZoom(120), 1.0);
  EXPECT_DOUBLE_EQ(FlashZoom(900), 1.0);
  EXPECT_EQ(FlashOpacity(0), 255u);
  EXPECT_EQ(FlashOpacity(1000), 255u);
  EXPECT_EQ(FlashOpacity(1150), 127u);
  EXPECT_EQ(FlashOpacity(1299), 0u);
  EXPECT_EQ(FlashOpacity(1300), 0u);
}

TEST(BannerText, MinimalModeKeepsTheSubtitleUpToItsFirstThreeSpaces) {
  wchar_t cut[] = L"-12   frame trap: block";
  CutSubtitle(cut);
  EXPECT_STREQ(cut, L"-12");
  // The cut needs three spaces in a row, and "-  skipped" has only two.
  wchar_t whole[] = L"-  skipped";
  CutSubtitle(whole);
  EXPECT_STREQ(whole, L"-  skipped");
}

TEST(BoxBlur, RadiusZeroCopiesAndRadiusOneSpreadsAnImpulseWithRepeatedEdges) {
  const uint8_t impulse[9] = {0, 0, 0, 0, 90, 0, 0, 0, 0};
  uint8_t out[9] = {};
  uint8_t scratch[9] = {};
  BoxBlur(impulse, out, scratch, 3, 3, 0);
  EXPECT_EQ(std::memcmp(out, impulse, sizeof out), 0);
  BoxBlur(impulse, out, scratch, 3, 3, 1);
  // With edges repeated, every 3 × 3 window, corners included, holds the 90 exactly once, so each
  // output is 90 / 9 = 10.
  for (uint8_t v : out) EXPECT_EQ(v, 10);
}

TEST(BannerInk, TheTitleRowsWithoutInkSpanTheWholeTitle) {
  const std::vector<uint8_t> blank(4 * 10, 64);
  // No byte of 64 passes the threshold, so the span falls back to the whole title, rows 0 to 5.
  const InkRows ink = FindInkRows(blank.data(), 4, 10);
  EXPECT_EQ(ink.top, 0);
  EXPECT_EQ(ink.bottom, 5);
  // The intensity is 125 % at and above the ink's top row and 55 % at and below its bottom,
  // falling in between: 102 and 79 for rows 2 and 3 of ink rows 1 to 4.
  EXPECT_EQ(RowIntensity(0, {1, 4}), 125);
  EXPECT_EQ(RowIntensity(2, {1, 4}), 102);
  EXPECT_EQ(RowIntensity(3, {1, 4}), 79);
  EXPECT_EQ(RowIntensity(5, {1, 4}), 55);
}

// A 3 x 10 banner in green (0x46AA28): title rows 0..5, subtitle rows 6..9; ink from
// row 1 to row 4 (row 5's 64 is not above the threshold).
TEST(BannerCompose, TextOutlineAndGlowMixAsTheRowAndLayerSay) {
  constexpr int kWidth = 3;
  constexpr int kHeight = 10;
  // Each row has eight spare bytes, and the final check requires them to stay 0xEE.
  constexpr size_t kPitch = kWidth * 4 + 8;
  std::vector<uint8_t> mask(kWidth * kHeight), dilation(kWidth * kHeight), glow(kWidth * kHeight);
  auto set = [&](int x, int y, uint8_t a, uint8_t g, uint8_t d) {
    mask[y * kWidth + x] = a;
    glow[y * kWidth + x] = g;
    dilation[y * kWidth + x] = d;
  };
  set(0, 0, 0, 20, 0);       // glow alone: the palette colour
  set(1, 0, 0, 0, 200);      // outline alone: the lightened colour
  set(0, 1, 255, 0, 255);    // text at 125 %
  set(1, 1, 100, 30, 160);   // all three layers
  set(0, 2, 255, 0, 255);    // text at 102 %
  set(2, 2, 0, 50, 0);       // glow capped at 255
  set(0, 4, 255, 0, 255);    // text at 55 %
  set(0, 5, 64, 0, 64);      // not ink; text at 55 %
  set(0, 7, 255, 0, 255);    // subtitle text
  set(1, 7, 0, 50, 0);       // subtitle glow
  set(2, 7, 0, 0, 255);      // subtitles have no outline

  std::vector<uint8_t> pixels(kPitch * kHeight, 0xEE);
  ComposeBanner({mask.data(), dilation.data(), glow.data(), kWidth, kHeight}, 0x46AA28, pixels.data(), kPitch);
  auto at = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, pixels.data() + y * kPitch + x * 4, sizeof v);
    return v;
  };
  // Pixels carry alpha in the top byte and the palette's low byte as red, so 0x46AA28 gives red
  // 0x28 and blue 0x46. A title glow of 20 gives alpha 120 here, and one of 50 is capped at 255.
  EXPECT_EQ(at(0, 0), 0x7828AA46u);
  EXPECT_EQ(at(1, 0), 0xC8B8E3C2u);
  EXPECT_EQ(at(2, 0), 0u);
  // Text multiplies (40, 170, 70) and truncates: 125 % gives (50, 212, 87) and 55 % gives (22, 93,
  // 38). The mask sets alpha, which is 0x40 for row 5's 64.
  EXPECT_EQ(at(0, 1), 0xFF32D457u);
  EXPECT_EQ(at(1, 1), 0xB441C35Fu);
  EXPECT_EQ(at(0, 2), 0xFF28AD47u);
  EXPECT_EQ(at(2, 2), 0xFF28AA46u);
  EXPECT_EQ(at(0, 4), 0xFF165D26u);
  EXPECT_EQ(at(0, 5), 0x40165D26u);
  EXPECT_EQ(at(0, 7), 0xFFF5F5F5u);
  // Subtitle glow comes out grey 0x5A at alpha 100, and a subtitle dilation on its own draws
  // nothing.
  EXPECT_EQ(at(1, 7), 0x645A5A5Au);
  EXPECT_EQ(at(2, 7), 0u);
  EXPECT_EQ(pixels[kWidth * 4], 0xEE) << "the row's padding stays as it was";
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
