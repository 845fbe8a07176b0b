// The selection picture's rules on a synthetic 1280 x 720 picture, the colour strip's
// marks, the texture recognition and the title table, against values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/data/hash.h"
#include "extra/cosmetic/custom_titles.h"
#include "extra/cosmetic/selection_logo.h"
#include "extra/cosmetic/texture_assets.h"

namespace vesk::extra::Cosmetic {
namespace {

constexpr size_t kPitch = kPictureWidth + 64;  // a locked pitch wider than the row
constexpr uint8_t kPlain = 0;
constexpr uint8_t kOldLogo = 1;

struct Picture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kPitch * kPictureHeight, kPlain);
  uint8_t& At(int row, int column) { return pixels[row * kPitch + column]; }
  void Fill(int top, int bottom, int left, int right, uint8_t value) {
    for (int row = top; row <= bottom; ++row)
      for (int column = left; column <= right; ++column) At(row, column) = value;
  }
};

// Entry 0 opaque black, 1 opaque red (the old logo's colour), 2 opaque white, 3 grey
// just under the opacity limit, 4 and 5 the same grey at the limit.
SelectionColours TestColours() {
  SelectionColours colours;
  colours.colours[0] = 0xFF000000;
  colours.colours[1] = 0xFFFF0000;
  colours.colours[2] = 0xFFFFFFFF;
  colours.colours[3] = 0xF9808080;
  colours.colours[4] = 0xFA808080;
  colours.colours[5] = 0xFA808080;
  for (size_t i = 0; i < kPaletteSize; ++i) colours.markers[i] = IsOldLogoColour(colours.colours[i]) ? kOldLogoMark : 0;
  return colours;
}

TEST(CosmeticStrip, MarksTheOldLogosColours) {
  struct Case {
    uint32_t colour;
    bool marked;
  };
  for (const Case& c : {Case{0x10280000, true}, Case{0x0F280000, false}, Case{0x10270000, false},
                        Case{0xFF321400, true}, Case{0xFF321500, false}, Case{0xFF320014, true},
                        Case{0xFF320015, false}, Case{0xFFFF7A7A, true}, Case{0xFFFF7B00, false}}) {
    EXPECT_EQ(IsOldLogoColour(c.colour), c.marked) << std::hex << c.colour;
  }
}

TEST(CosmeticStrip, RowTwoOfTheFileIsTheColourTable) {
  std::vector<uint8_t> file(kStripFileSize, 0xEE);
  const uint8_t red[4] = {0x00, 0x00, 0x80, 0xFF};   // 0xFF800000 little-endian
  const uint8_t blue[4] = {0xFF, 0x00, 0x00, 0xFF};  // 0xFF0000FF
  std::memcpy(&file[0x880], red, 4);
  std::memcpy(&file[0x880 + 255 * 4], blue, 4);
  SelectionColours colours;
  ASSERT_TRUE(CaptureColourStrip(file, colours));
  EXPECT_EQ(colours.colours[0], 0xFF800000u);
  EXPECT_EQ(colours.markers[0], kOldLogoMark);
  EXPECT_EQ(colours.colours[255], 0xFF0000FFu);
  EXPECT_EQ(colours.markers[255], 0);
  EXPECT_EQ(colours.colours[1], 0xEEEEEEEEu);

  SelectionColours untouched;
  file.resize(0x880 + 1023);
  EXPECT_FALSE(CaptureColourStrip(file, untouched));
  EXPECT_EQ(untouched.colours[0], 0u);
}

// The old logo: rows 250 to 349, columns 400 to 799; stray logo pixels just outside the
// scanned window (row 214, columns 379 and 900) that must not count, and two in its
// corners (row 215 column 380, row 419 column 899) that must.
TEST(CosmeticLogo, FindsTheOldLogoInTheScannedWindowOnly) {
  Picture picture;
  picture.Fill(250, 349, 400, 799, kOldLogo);
  picture.At(214, 500) = kOldLogo;
  picture.At(300, 379) = kOldLogo;
  picture.At(300, 900) = kOldLogo;
  picture.At(215, 380) = kOldLogo;
  picture.At(419, 899) = kOldLogo;
  const LogoBox box = FindOldLogo(picture.pixels.data(), kPitch, TestColours());
  EXPECT_EQ(box.count, 100 * 400 + 2);
  EXPECT_EQ(box.minRow, 215);
  EXPECT_EQ(box.maxRow, 419);
  EXPECT_EQ(box.minColumn, 380);
  EXPECT_EQ(box.maxColumn, 899);
}

LogoBox Box(int count, int width, int height, int minRow = 250) {
  return {count, 400, 400 + width, minRow, minRow + height};
}

// Mirror row = 2 (max row + 3) + 1 - (min row - 1) = max row + height + 8: 719 with
// rows 551 to 631, 720 with rows 552 to 632.
TEST(CosmeticLogo, AcceptsOnlyTheExpectedBox) {
  struct Case {
    LogoBox box;
    bool accepted;
  };
  for (const Case& c : {Case{Box(5000, 300, 80), true}, Case{Box(4999, 300, 80), false},
                        Case{Box(5000, 299, 80), false}, Case{Box(5000, 520, 80), true},
                        Case{Box(5000, 521, 80), false}, Case{Box(5000, 300, 79), false},
                        Case{Box(5000, 300, 200), true}, Case{Box(5000, 300, 201), false},
                        Case{Box(5000, 300, 80, 551), true}, Case{Box(5000, 300, 80, 552), false}}) {
    EXPECT_EQ(AcceptLogoBox(c.box), c.accepted) << c.box.count << " " << c.box.Width() << " " << c.box.Height()
                                                << " mirror " << c.box.MirrorRow();
  }
}

// Box rows 250 to 349: rows 249 to 352 take rows 456 down to 353 (row r takes 705 - r),
// over columns 397 to 802.
TEST(CosmeticLogo, TheEraseMirrorsTheRowsBelowTheBoxUpward) {
  Picture picture;
  for (int row = 0; row < kPictureHeight; ++row) picture.Fill(row, row, 0, kPictureWidth - 1, uint8_t(10 + row % 200));
  picture.Fill(250, 349, 400, 799, kOldLogo);
  const Picture before = picture;
  EraseOldLogo(picture.pixels.data(), kPitch, {40000, 400, 799, 250, 349});
  EXPECT_EQ(picture.At(249, 397), before.pixels[456 * kPitch + 397]);
  EXPECT_EQ(picture.At(300, 600), before.pixels[405 * kPitch + 600]);
  EXPECT_EQ(picture.At(352, 802), before.pixels[353 * kPitch + 802]);
  EXPECT_EQ(picture.At(249, 396), before.pixels[249 * kPitch + 396]);
  EXPECT_EQ(picture.At(300, 803), before.pixels[300 * kPitch + 803]);
  EXPECT_EQ(picture.At(248, 500), before.pixels[248 * kPitch + 500]);
  EXPECT_EQ(picture.At(353, 500), before.pixels[353 * kPitch + 500]);
}

// Logo colours: 1 opaque grey 128; 2 white at alpha 0x80; 3 white at alpha 0xFA.
struct TestLogo {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kLogoWidth * kLogoHeight, 0);
  std::vector<uint32_t> colours = std::vector<uint32_t>(kPaletteSize, 0);
  TestLogo() {
    colours[1] = 0xFF808080;
    colours[2] = 0x80FFFFFF;
    colours[3] = 0xFAFFFFFF;
  }
  LogoArt Art() const { return {pixels.data(), colours.data()}; }
};

// Box rows 250 to 349, columns 400 to 799: logo row y lands on picture row 255 + y,
// logo column x on picture column 349 + x.
// - grey over anything is grey 128: entries 4 and 5 tie, 4 wins (3 is not opaque enough);
// - white at 0x80 over black: (255 x 128) / 255 = 128 each: grey, entry 4;
// - white at 0x80 over red: (255, 128, 128): 3 x 127² to grey against 6 x 127² to white: 4;
// - white at 0xFA over black: 250 each: white, entry 2.
TEST(CosmeticLogo, BlendsEachLogoPixelAndWritesTheNearestOpaqueEntry) {
  Picture picture;
  picture.At(255 + 10, 349 + 20) = kOldLogo;  // red under the second case below
  TestLogo logo;
  logo.pixels[0] = 1;
  logo.pixels[5 * kLogoWidth + 7] = 2;
  logo.pixels[10 * kLogoWidth + 20] = 2;
  logo.pixels[87 * kLogoWidth + 499] = 3;
  ColourCache cache{};
  const int written =
      DrawNewLogo(picture.pixels.data(), kPitch, {40000, 400, 799, 250, 349}, TestColours(), cache, logo.Art());
  EXPECT_EQ(written, 4);
  EXPECT_EQ(picture.At(255, 349), 4);
  EXPECT_EQ(picture.At(260, 356), 4);
  EXPECT_EQ(picture.At(265, 369), 4);
  EXPECT_EQ(picture.At(342, 848), 2);
  EXPECT_EQ(picture.At(255, 350), kPlain);
  // White at 0x80 over black: blue sum 255 x 128 = 32640; slot 32640 / 2040 = 16,
  // (128 & 0x1F8) << 7 = 0x4000, (128 << 2) & 0x7E0 = 0x200; it holds entry 4 + 1.
  const Blend blend = BlendOver(0xFF000000, 0x80FFFFFF);
  EXPECT_EQ(blend.r, 128u);
  EXPECT_EQ(blend.blueSum, 32640u);
  EXPECT_EQ(CacheSlot(blend), 0x4210u);
  EXPECT_EQ(cache[0x4210], 5);
}

// left = (600 + 899) / 2 - 250 = 499: logo column 400 lands on 899, 401 would be 900.
TEST(CosmeticLogo, DrawsNothingRightOfColumn899) {
  Picture picture;
  TestLogo logo;
  logo.pixels[400] = 1;
  logo.pixels[401] = 1;
  ColourCache cache{};
  EXPECT_EQ(DrawNewLogo(picture.pixels.data(), kPitch, {40000, 600, 899, 250, 349}, TestColours(), cache, logo.Art()),
            1);
  EXPECT_EQ(picture.At(255, 899), 4);
  EXPECT_EQ(picture.At(255, 900), kPlain);
}

TEST(CosmeticLogo, ARefusedPictureIsLeftAsItWas) {
  Picture picture;
  picture.Fill(250, 260, 400, 799, kOldLogo);  // height 10
  const Picture before = picture;
  TestLogo logo;
  logo.pixels.assign(logo.pixels.size(), 1);
  ColourCache cache{};
  const RewriteOutcome outcome =
      RewriteSelectionPixels(picture.pixels.data(), kPitch, TestColours(), cache, logo.Art());
  EXPECT_FALSE(outcome.accepted);
  EXPECT_EQ(outcome.box.Height(), 10);
  EXPECT_EQ(picture.pixels, before.pixels);
}

TEST(CosmeticTextures, RecognisedBySizeAndDigestOnly) {
  std::vector<uint8_t> strip(kStripFileSize, 7);
  const uint32_t digest = Fnv1a32(strip.data(), strip.size());
  AssetDigests digests{};
  EXPECT_FALSE(RecogniseTexture(strip, kAssetDigests));  // the shipped table knows none
  digests[static_cast<size_t>(TextureAsset::kStripB)] = digest;
  EXPECT_EQ(RecogniseTexture(strip, digests), TextureAsset::kStripB);
  digests[static_cast<size_t>(TextureAsset::kSelectionStrip)] = digest;
  EXPECT_EQ(RecogniseTexture(strip, digests), TextureAsset::kSelectionStrip);
  digests[static_cast<size_t>(TextureAsset::kSmallImageA)] = digest;  // right digest, wrong size
  std::vector<uint8_t> longer(kStripFileSize + 1, 7);
  EXPECT_FALSE(RecogniseTexture(longer, digests));
  strip[100] = 8;
  EXPECT_FALSE(RecogniseTexture(strip, digests));
}

TEST(CosmeticTitles, SlotsCoverIds1035To1054) {
  size_t slot = 99;
  EXPECT_FALSE(TitleSlot(1034, &slot));
  EXPECT_TRUE(TitleSlot(1035, &slot));
  EXPECT_EQ(slot, 0u);
  EXPECT_TRUE(TitleSlot(1054, &slot));
  EXPECT_EQ(slot, 19u);
  EXPECT_FALSE(TitleSlot(1055, &slot));
}

TEST(CosmeticTitles, BuiltInTitlesGoIntoEmptySlotsOnly) {
  const std::array<uint32_t, kBuiltInTitleCount> titles{101, 102, 103, 104, 105, 106, 107, 108};
  TitleTable empty{};
  EXPECT_EQ(PlaceTitles(empty, titles), 0u);
  const TitleTable placed{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 101, 102, 103, 104, 0, 105, 106, 107, 108, 0};
  EXPECT_EQ(empty, placed);

  TitleTable taken{};
  taken[10] = 0x5000;  // 1045
  taken[14] = 0x6000;  // 1049, no built-in title
  taken[19] = 0x7000;  // 1054
  EXPECT_EQ(PlaceTitles(taken, titles), 1u);
  EXPECT_EQ(taken[10], 0x5000u);
  EXPECT_EQ(taken[11], 102u);
}

}  // namespace
}  // namespace vesk::extra::Cosmetic
