// The thumbnails' rules as tables: image ids, the ".raw8" file, the centre crop, the
// conversion after the scaler (a flat colour, three bands, the frame) and the virtual
// records. The expected values are worked out by hand from the thumbnail format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/stages/stage_slots_vignettes_regles.h"

namespace {

uint32_t U32(const uint8_t* octets, size_t at) {
  uint32_t v;
  std::memcpy(&v, octets + at, 4);
  return v;
}

TEST(VignettesRegles, ImageIdsFollowTheRecordNumber) {
  const struct {
    int n;
    uint32_t id;
  } cas[] = {{0, 0xCA0019}, {1, 0xCA001B}, {2, 0xCA001C}, {3, 0xCA0100}, {4, 0xCA0101}, {18, 0xCA010F}};
  for (const auto& c : cas) EXPECT_EQ(StageSlots_IdVignette(c.n), c.id) << c.n;
}

TEST(VignettesRegles, Raw8NamesEndInRaw8AnyCaseWithSixCharactersAtLeast) {
  EXPECT_TRUE(StageSlots_EstRaw8(L"a.raw8"));
  EXPECT_TRUE(StageSlots_EstRaw8(L"C:\\x\\TITAN.RAW8"));
  EXPECT_FALSE(StageSlots_EstRaw8(L".raw8"));
  EXPECT_FALSE(StageSlots_EstRaw8(L"titan.raw"));
  EXPECT_FALSE(StageSlots_EstRaw8(L"titan.raw8.png"));
}

TEST(VignettesRegles, ARaw8FileOfExactly9952BytesIsTakenByteForByte) {
  std::vector<uint8_t> octets(9953);
  for (size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<uint8_t>(i * 7 + 3);
  PixelsVignette pixels{};
  EXPECT_FALSE(StageSlots_DecoderRaw8(octets.data(), 9951, pixels));
  EXPECT_FALSE(StageSlots_DecoderRaw8(octets.data(), 9953, pixels));
  ASSERT_TRUE(StageSlots_DecoderRaw8(octets.data(), 9952, pixels));
  EXPECT_EQ(std::memcmp(pixels.indices, octets.data(), 8928), 0);
  EXPECT_EQ(std::memcmp(pixels.palette, octets.data() + 8928, 1024), 0);
  EXPECT_EQ(pixels.indices[0], 3) << "corners are kept as the file has them";
}

TEST(VignettesRegles, TheCropKeeps124By72AroundTheCentre) {
  const struct {
    uint32_t w, h, x, y, cw, ch;
  } cas[] = {
      {1240, 720, 0, 0, 1240, 720},     // exactly 124 : 72, whole
      {1920, 1080, 30, 0, 1860, 1080},  // wider: 1860 wide at x = 30
      {62, 36, 0, 0, 62, 36},           // the smallest taken
      {100, 200, 0, 71, 100, 58},       // taller: 58 rows from y = 71
  };
  for (const auto& c : cas) {
    const auto r = StageSlots_Recadrer(c.w, c.h);
    ASSERT_TRUE(r) << c.w << "x" << c.h;
    EXPECT_EQ(r->x, c.x) << c.w;
    EXPECT_EQ(r->y, c.y) << c.w;
    EXPECT_EQ(r->largeur, c.cw) << c.w;
    EXPECT_EQ(r->hauteur, c.ch) << c.w;
  }
  EXPECT_FALSE(StageSlots_Recadrer(61, 100));
  EXPECT_FALSE(StageSlots_Recadrer(100, 35));
}

// Row y, column x of the thumbnail.
uint8_t At(const PixelsVignette& p, int y, int x) { return p.indices[y * 124 + x]; }

TEST(VignettesRegles, AFlatColourTakesIndexOneAndTheFirst43Entries) {
  // Blue 40, green 80, red 160 with the default factors: 46, 92, 184 brightened, then
  // contrast 1.1 around the mean luma 114.264 and saturation 0.9 give 46.68, 92.22, 183.30.
  std::vector<uint8_t> bgr(26784);
  for (size_t i = 0; i < 8928; ++i) {
    bgr[3 * i] = 40;
    bgr[3 * i + 1] = 80;
    bgr[3 * i + 2] = 160;
  }
  PixelsVignette p{};
  StageSlots_ConvertirBgr(bgr.data(), FacteursVignette{}, p);
  for (int y = 2; y < 70; ++y)
    for (int x = 2; x < 122; ++x) ASSERT_EQ(At(p, y, x), 1) << y << "," << x;
  const uint8_t couleur[4] = {46, 92, 183, 255};
  const uint8_t noir[4] = {0, 0, 0, 255};
  for (int e = 1; e <= 43; ++e) EXPECT_EQ(std::memcmp(p.palette + 4 * e, couleur, 4), 0) << e;
  for (int e = 44; e <= 254; ++e) EXPECT_EQ(std::memcmp(p.palette + 4 * e, noir, 4), 0) << e;
  const uint8_t transparent[4] = {255, 255, 255, 0};
  const uint8_t blanc[4] = {255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(p.palette, transparent, 4), 0);
  EXPECT_EQ(std::memcmp(p.palette + 4 * 255, blanc, 4), 0);
}

// Three bands of gray rows, lumas 80 (rows 0-23), 160 (24-47) and 100 (48-71), with row
// 2 holding the percentile marks inside the frame: 44 pixels of 0 and 44 of 255 on the
// outside, one of 40 at rank 44 and one of 200 at rank 8883 of the sorted lumas. So
// lo = 40, hi = 200, and a pixel's index is floor((L - 40) / 160 x 253 + 0.5) + 1:
//   80: 0.25 x 253 = 63.25, 63.75 -> 63, index 64
//   160: 0.75 x 253 = 189.75, 190.25 -> 190, index 191
//   100: 0.375 x 253 = 94.875, 95.375 -> 95, index 96
//   40 and below: index 1; 200 and above: 253, index 254.
// A rank of 43 or 45 (8882 or 8884), a scale of 254, or a bin without its half would
// move the bands. Gray stays gray through the colour adjustment, and the default factors
// keep every band and mark inside 0..255 (only the outer marks clamp), so the indices are
// the same with them as with neutral factors.
TEST(VignettesRegles, ThreeBandsTakeTheIndicesOfTheirLumaBetweenThePercentiles) {
  std::vector<uint8_t> gris(8928);
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 124; ++x) gris[y * 124 + x] = y < 24 ? 80 : (y < 48 ? 160 : 100);
  uint8_t* marques = gris.data() + 2 * 124 + 2;  // row 2, from column 2
  std::memset(marques, 0, 44);
  marques[44] = 40;
  std::memset(marques + 45, 255, 44);
  marques[89] = 200;
  std::vector<uint8_t> bgr(26784);
  for (size_t i = 0; i < 8928; ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = gris[i];

  const FacteursVignette neutres{1.0f, 1.0f, 1.0f};
  for (const FacteursVignette& f : {neutres, FacteursVignette{}}) {
    PixelsVignette p{};
    StageSlots_ConvertirBgr(bgr.data(), f, p);
    for (int y = 3; y < 70; ++y)
      for (int x = 2; x < 122; ++x) {
        const uint8_t attendu = y < 24 ? 64 : (y < 48 ? 191 : 96);
        ASSERT_EQ(At(p, y, x), attendu) << y << "," << x << " brightness " << f.luminosite;
      }
    for (int x = 2; x < 46; ++x) EXPECT_EQ(At(p, 2, x), 1) << x;
    EXPECT_EQ(At(p, 2, 46), 1) << "lo";
    for (int x = 47; x < 91; ++x) EXPECT_EQ(At(p, 2, x), 254) << x;
    EXPECT_EQ(At(p, 2, 91), 254) << "hi";
    for (int x = 92; x < 122; ++x) EXPECT_EQ(At(p, 2, x), 64) << x;
  }
}

TEST(VignettesRegles, TheFrameIsTwoPixelsOfIndex255WithClearCorners) {
  PixelsVignette p{};
  std::memset(p.indices, 7, sizeof p.indices);
  StageSlots_Cadrer(p.indices);
  const struct {
    int y, x;
    uint8_t index;
  } cas[] = {{0, 0, 0},    {0, 123, 0},   {71, 0, 0},    {71, 123, 0},  {0, 1, 255},   {1, 1, 255},
             {1, 0, 255},  {2, 0, 255},   {2, 1, 255},   {2, 2, 7},     {70, 60, 255}, {69, 60, 7},
             {35, 122, 255}, {35, 121, 7}, {71, 122, 255}, {69, 121, 7}};
  for (const auto& c : cas) EXPECT_EQ(At(p, c.y, c.x), c.index) << c.y << "," << c.x;
}

TEST(VignettesRegles, OnlyIdsOfLoadedVirtualPicturesAreAnswered) {
  const struct {
    uint32_t id;
    bool pretes;
    int nombre;
    int index;  // -1: the host answers
  } cas[] = {{0xCA0100, false, 4, -1}, {0xCA00FF, true, 4, -1}, {0xCA0100, true, 4, 0},   {0xCA0101, true, 4, -1},
             {0xCA010F, true, 19, 15}, {0xCA0110, true, 19, -1}, {0xCA0100, true, 2, -1}, {0xCA0019, true, 19, -1}};
  for (const auto& c : cas) {
    const auto v = StageSlots_IndexVirtuel(c.id, c.pretes, c.nombre);
    EXPECT_EQ(v ? static_cast<int>(*v) : -1, c.index) << std::hex << c.id << " " << c.nombre;
  }
}

ModeleVirtuel Modele() {
  ModeleVirtuel m{};
  for (size_t i = 0; i < sizeof m.fiche; ++i) m.fiche[i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t i = 0; i < sizeof m.blocIndex; ++i) m.blocIndex[i] = static_cast<uint8_t>(0x10 + i);
  for (size_t i = 0; i < sizeof m.blocPalette; ++i) m.blocPalette[i] = static_cast<uint8_t>(0x60 + i);
  return m;
}

TEST(VignettesRegles, AVirtualPictureCopiesTheModelAndPointsAtItself) {
  const ModeleVirtuel m = Modele();
  uint8_t r[140];
  std::memset(r, 0xEE, sizeof r);
  StageSlots_RemplirImageVirtuelle(r, 0x1000, m, 9, 0x2000, 0x7770);
  EXPECT_EQ(std::memcmp(r, m.fiche, 0x14), 0);
  EXPECT_EQ(U32(r, 0x14), 0x109u);
  EXPECT_EQ(std::memcmp(r + 0x18, m.fiche + 0x18, 0x18), 0);
  EXPECT_EQ(U32(r, 0x30), 0x103Cu);
  EXPECT_EQ(U32(r, 0x34), 0x2000u);
  float fraction;
  std::memcpy(&fraction, r + 0x38, 4);
  EXPECT_EQ(fraction, 0.1875f);  // (9 mod 8 + 0.5) / 8
  EXPECT_EQ(StageSlots_RangPalette(fraction), 1);
  EXPECT_EQ(U32(r, 0x3C), 0x1054u);
  EXPECT_EQ(U32(r, 0x40), 1u);
  EXPECT_EQ(U32(r, 0x44), 0x1009u);
  EXPECT_EQ(U32(r, 0x48), 0x104Cu);
  EXPECT_EQ(std::memcmp(r + 0x4C, m.blocIndex, 4), 0);
  EXPECT_EQ(U32(r, 0x50), 0x10000u);
  EXPECT_EQ(U32(r, 0x54), 0x7770u);
  EXPECT_EQ(std::memcmp(r + 0x58, m.blocIndex + 12, 52), 0);

  StageSlots_RemplirImageVirtuelle(r, 0x1000, m, 0, 0x2000, 0x7770);
  std::memcpy(&fraction, r + 0x38, 4);
  EXPECT_EQ(fraction, 0.0625f);
  EXPECT_EQ(StageSlots_RangPalette(fraction), 0);
}

TEST(VignettesRegles, APaletteGroupCopiesTheModelsPaletteBlock) {
  const ModeleVirtuel m = Modele();
  uint8_t r[84];
  std::memset(r, 0xEE, sizeof r);
  StageSlots_RemplirPaletteVirtuelle(r, 0x2000, m, 1, 0x5554);
  EXPECT_EQ(U32(r, 0x00), 0x2018u);
  EXPECT_EQ(U32(r, 0x04), 1u);
  EXPECT_EQ(U32(r, 0x08), 0x2001u);
  EXPECT_EQ(U32(r, 0x0C), 0x2010u);
  EXPECT_EQ(std::memcmp(r + 0x10, m.blocPalette, 4), 0);
  EXPECT_EQ(U32(r, 0x14), 0x10000u);
  EXPECT_EQ(U32(r, 0x18), 0x5554u);
  EXPECT_EQ(std::memcmp(r + 0x1C, m.blocPalette + 12, 52), 0);
  EXPECT_EQ(U32(r, 0x50), 0x5554u);
}

TEST(VignettesRegles, PaletteRowsComeFromTheFractionTimesEight) {
  const struct {
    float f;
    int rang;
  } cas[] = {{0.0625f, 0}, {0.4f, 3}, {0.9375f, 7}, {1.0f, 8}};
  for (const auto& c : cas) EXPECT_EQ(StageSlots_RangPalette(c.f), c.rang) << c.f;
}

}  // namespace
