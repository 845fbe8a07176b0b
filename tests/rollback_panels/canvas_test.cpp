// The panel canvas's rules: where each panel sits in the image, the fonts' sizes, the
// fading bars, the alpha repair around GDI, the filtered picture, the button rows'
// widths and the round menu's cache key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "rollback/indicator/canvas/overlay_canvas.h"
#include "rollback/indicator/canvas/pad_glyphs.h"
#include "rollback/indicator/face_picture.h"
#include "rollback/indicator/takeover_overlay.h"
#include "rollback/takeover/panels/takeover_panels.h"

namespace vesk::rollback {
namespace {

struct RectCase {
  uint32_t width, height;
  int mode;
  float x, y;
  int w, h;
  bool drawn;
};

// Worked out by hand from the 16:9 area: 1920x1080 fills it; 2560x1080 has it 1920
// wide at x 320; 1920x1200 has it 1080 high at y 60.
const RectCase kRects[] = {
    {1920, 1080, kPanelPlayerChoice, 0.0f, 315.5f, 1920, 449, true},
    {1920, 1080, kPanelControlBar, 0.0f, 826.2f, 1920, 70, true},
    {1920, 1080, kPanelTakeControlBox, 1507.2f, 898.56f, 326, 59, true},
    {1920, 1080, kPanelRoundMenu, 0.0f, 216.0f, 1920, 648, true},
    {2560, 1080, kPanelPlayerChoice, 320.0f, 315.5f, 1920, 449, true},
    {2560, 1080, kPanelControlBar, 320.0f, 826.2f, 1920, 70, true},
    {2560, 1080, kPanelTakeControlBox, 1827.2f, 898.56f, 326, 59, true},
    {2560, 1080, kPanelRoundMenu, 320.0f, 216.0f, 1920, 648, true},
    {1920, 1200, kPanelPlayerChoice, 0.0f, 375.5f, 1920, 449, true},
    {1920, 1200, kPanelControlBar, 0.0f, 886.2f, 1920, 70, true},
    {1920, 1200, kPanelTakeControlBox, 1507.2f, 958.56f, 326, 59, true},
    {1920, 1200, kPanelRoundMenu, 0.0f, 276.0f, 1920, 648, true},
    // The box is 54 x 9 at 320x180, 43 x 7 at 256x144 (under 8 high), where the bar is
    // still 9 high.
    {320, 180, kPanelTakeControlBox, 251.2f, 149.76f, 54, 9, true},
    {256, 144, kPanelTakeControlBox, 200.96f, 119.808f, 43, 7, false},
    {256, 144, kPanelControlBar, 0.0f, 110.16f, 256, 9, true},
    {192, 108, kPanelTakeControlBox, 150.72f, 89.856f, 32, 5, false},
};

TEST(PanelCanvas, EachPanelSitsInTheImagesSixteenByNineArea) {
  for (const RectCase& c : kRects) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << c.mode);
    const PanelRect rect = OverlayPanelRect(c.mode, c.width, c.height);
    EXPECT_NEAR(rect.x, c.x, 0.01);
    EXPECT_NEAR(rect.y, c.y, 0.01);
    EXPECT_EQ(rect.w, c.w);
    EXPECT_EQ(rect.h, c.h);
    EXPECT_EQ(rect.drawn, c.drawn);
  }
}

TEST(PanelCanvas, FontsFollowTheScaleOfTheAreasHeight) {
  EXPECT_EQ(OverlayFontScale(1080.0f), 100);
  EXPECT_EQ(OverlayFontScale(1079.0f), 99);
  EXPECT_EQ(OverlayFontScale(360.0f), 33);
  const std::array<int, kOverlayFonts> at100{40, 32, 27, 24};
  EXPECT_EQ(OverlayFontHeights(100), at100);
  const std::array<int, kOverlayFonts> at33{13, 10, 8, 7};
  EXPECT_EQ(OverlayFontHeights(33), at33);
}

TEST(PanelCanvas, AFadeBarThinsAndFadesOverItsFirstAndLastEighthPercent) {
  struct Column {
    int i;
    int thickness;
    uint32_t alpha;
  };
  // w 100, thickness 10: f is 0 at the start, 0.5 at 4 % and 96 %, 1 from 8 % to 92 %.
  const Column columns[] = {{0, 0, 140}, {4, 5, 197}, {8, 10, 255}, {50, 10, 255},
                            {92, 10, 255}, {96, 5, 197}, {99, 1, 154}};
  for (const Column& c : columns) {
    SCOPED_TRACE(c.i);
    const FadeColumn column = FadeBarColumn(c.i, 100, 10);
    EXPECT_EQ(column.thickness, c.thickness);
    EXPECT_EQ(column.alpha, c.alpha);
  }
  std::vector<uint32_t> pixels(100 * 40, 0);
  const Dib dib{pixels.data(), 100, 40, nullptr};
  DibFadeBar(dib, 0, 20, 100, 10, RGB(0x10, 0x20, 0x30));
  for (int y = 0; y < 40; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(pixels[y * 100 + 50], y >= 15 && y < 25 ? 0xFF102030u : 0u);
  }
}

TEST(PanelCanvas, TheAlphaRepairMakesWhatGdiClearedOpaqueAndKeepsTheRest) {
  std::vector<uint32_t> pixels = {0x00000000, 0x80123456, 0xFF654321, 0x00000000};
  const Dib dib{pixels.data(), 2, 2, nullptr};
  DibMarkAlpha(dib, 0, 0, 2, 2);
  pixels[0] = 0x00ABCDEF;  // what GDI draws has its alpha byte cleared
  pixels[2] = 0x00111111;
  DibFixAlpha(dib, 0, 0, 2, 2);
  EXPECT_EQ(pixels[0], 0xFFABCDEFu);
  EXPECT_EQ(pixels[1], 0x81123456u);
  EXPECT_EQ(pixels[2], 0xFF111111u);
  EXPECT_EQ(pixels[3], 0x01000000u);
}

TEST(PanelCanvas, ThePictureIsFilteredBilinearlyAndBlendedByItsAlpha) {
  // 2 x 2 source onto 4 x 4: source x = (i + 0.5) / 2 - 0.5, clamped at 0 and at the
  // last column: 0, 0.25, 0.75, 1 (for 1.25).
  const uint32_t picture[4] = {0xFF0000FF, 0xFF00FF00, 0x80FF0000, 0x00FFFFFF};
  std::vector<uint32_t> pixels(4 * 4, 0xFF404040);
  const Dib dib{pixels.data(), 4, 4, nullptr};
  DibBlitPicture(dib, picture, 2, 2, 0, 0, 4, 4);
  const double position[4] = {0.0, 0.25, 0.75, 1.0};
  auto channel = [](uint32_t p, int shift) { return static_cast<double>((p >> shift) & 0xFF); };
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      const double fx = position[i], fy = position[j];
      auto lerp = [&](int shift) {
        return (channel(picture[0], shift) * (1 - fx) + channel(picture[1], shift) * fx) * (1 - fy) +
               (channel(picture[2], shift) * (1 - fx) + channel(picture[3], shift) * fx) * fy;
      };
      const double a = lerp(24) / 255.0;
      uint32_t expected = 0xFF000000;
      for (const int shift : {16, 8, 0})
        expected |= static_cast<uint32_t>(std::floor(0x40 * (1 - a) + a * lerp(shift) + 0.5)) << shift;
      EXPECT_EQ(pixels[j * 4 + i], expected) << i << "," << j;
    }
  }
}

TEST(PanelCanvas, ButtonRowsMeasureEachGlyphKind) {
  // Row height 40: glyphs 24 high, 18 between items, 8 between a glyph and its label.
  EXPECT_EQ(ButtonRowGlyphHeight(40), 24);
  EXPECT_EQ(ButtonRowItemGap(40), 18);
  EXPECT_EQ(ButtonRowLabelGap(40), 8);
  struct Kind {
    int kind;
    int width;
  };
  const Kind kinds[] = {{0, 24}, {1, 24}, {2, 46}, {3, 46}, {4, 46}, {5, 46}, {6, 38}, {7, 0}};
  for (const Kind& k : kinds) EXPECT_EQ(ButtonGlyphWidth(k.kind, 24, 30), k.width) << k.kind;
  const wchar_t* const playStation[] = {L"L2", L"SELECT", L"L3", L"START"};
  const wchar_t* const xbox[] = {L"LT", L"VIEW", L"LS", L"MENU"};
  for (int kind = 2; kind <= 5; ++kind) {
    EXPECT_STREQ(KeyGlyphLabel(kind, false), playStation[kind - 2]);
    EXPECT_STREQ(KeyGlyphLabel(kind, true), xbox[kind - 2]);
  }
  EXPECT_EQ(KeyGlyphLabel(1, false), nullptr);
  EXPECT_EQ(KeyGlyphLabel(6, true), nullptr);
  // Without a DC the labels measure 0: only glyphs and gaps are left.
  const Dib noDc{};
  const ButtonItem row[] = {{0, L"OK"}, {1, L"Back"}, {6, L"Move"}};
  EXPECT_EQ(ButtonRowWidth(noDc, row, 3, 40, nullptr), (24 + 8) + 18 + (24 + 8) + 18 + (38 + 8));
}

TEST(PanelCanvas, TheRoundMenuKeyChangesWithEachCountAndFlag) {
  EXPECT_EQ(RoundMenuKey(3, 5, false, 1), 50331969u);
  EXPECT_EQ(RoundMenuKey(3, 5, true, 1), 50332001u);
  const uint32_t base = RoundMenuKey(3, 5, false, 1);
  EXPECT_NE(RoundMenuKey(4, 5, false, 1), base);
  EXPECT_NE(RoundMenuKey(3, 4, false, 1), base);
  EXPECT_NE(RoundMenuKey(3, 5, true, 1), base);
  EXPECT_NE(RoundMenuKey(3, 5, false, 2), base);
  EXPECT_NE(RoundMenuKey(3, 5, false, -1), base);
}

TEST(PanelCanvas, APaletteRowMustBeAFiniteNumberInsideThePalette) {
  EXPECT_EQ(PaletteRow(8, 0.5f), 4);
  EXPECT_EQ(PaletteRow(8, 0.99f), 7);
  EXPECT_EQ(PaletteRow(8, 0.0f), 0);
  EXPECT_EQ(PaletteRow(8, 1.0f), -1);
  EXPECT_EQ(PaletteRow(8, -1.0f), -1);
  EXPECT_EQ(PaletteRow(8, std::numeric_limits<float>::quiet_NaN()), -1);
  EXPECT_EQ(PaletteRow(8, std::numeric_limits<float>::infinity()), -1);
}

}  // namespace
}  // namespace vesk::rollback
