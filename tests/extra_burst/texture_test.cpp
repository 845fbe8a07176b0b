// The burst's textures: silhouettes, coverage, the DDS header and the DXT5 blocks, read
// back through a decoder and a coverage written here from the format and the shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "extra/burst/burst_mask.h"
#include "extra/burst/burst_texture.h"
#include "extra/burst/common_merge.h"

namespace {

using namespace vesk::extra;

// The file is a 128-byte DDS header plus 32 x 32 DXT5 blocks of 16 bytes: 128 + 16384 = 16512.
constexpr size_t kFile = 16512;
// Each side is 128 pixels, so there are 32 blocks per side.
constexpr int kSide = 128;

// The three silhouettes and their scales, as the shapes were drawn.
struct Shape {
  // Vertices in the shape's own units, closed from the last back to the first.
  std::vector<std::array<float, 2>> points;
  // Horizontal and vertical scales applied about the centroid.
  float sx, sy;
};

// These values must equal cb::mask and cb::maskScale float for float, as BurstMask checks.
const Shape kShapes[3] = {
    {{{-0.26f, 0}, {-0.12f, -0.23f}, {0.01f, -0.19f}, {0.09f, -0.09f}, {0.24f, -0.01f}, {0.23f, 0.17f}, {0.1f, 0.23f},
      {-0.02f, 0.15f}, {-0.15f, 0.18f}, {-0.19f, 0.06f}},
     0.964f, 0.964f},
    {{{-0.14f, 0.23f}, {-0.015f, -0.25f}, {0.025f, -0.22f}, {0.06f, 0.12f}, {0.14f, 0.23f}, {0.02f, 0.18f}}, 1.0f, 1.14f},
    {{{-0.18f, -0.1f}, {-0.05f, -0.12f}, {0.03f, -0.26f}, {0.12f, -0.07f}, {0.16f, 0.1f}, {0.02f, 0.25f}, {-0.13f, 0.12f}},
     1.006f, 1.006f},
};

// 4 x 4 sub-samples a quarter pixel apart, each tested with a rightward ray against the
// silhouette moved to its area centroid and scaled.
double ReferenceCoverage(int kind, double x, double y) {
  const auto& p = kShapes[kind].points;
  const size_t n = p.size();
  // A shoelace pass: twiceArea is twice the signed area, and cx, cy become the centroid after
  // dividing by 3 * twiceArea. The sign cancels, so either winding gives the same centroid.
  double twiceArea = 0, cx = 0, cy = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % n];
    const double cross = double(a[0]) * b[1] - double(b[0]) * a[1];
    twiceArea += cross;
    cx += (double(a[0]) + b[0]) * cross;
    cy += (double(a[1]) + b[1]) * cross;
  }
  cx /= 3 * twiceArea;
  cy /= 3 * twiceArea;
  int hits = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Offsets of (r - 1.5) / 256 put samples at ±1/512 and ±3/512 from the centre, a quarter of
      // the 1/64 pixel apart. Dividing by the scale and adding the centroid maps texture space
      // into the polygon's coordinates.
      const double py = (y + (r - 1.5) / 256) / kShapes[kind].sy + cy;
      const double px = (x + (c - 1.5) / 256) / kShapes[kind].sx + cx;
      bool inside = false;
      // Even-odd rule: each edge that straddles py and crosses right of px flips inside. The
      // straddle test also keeps yj - yi from being zero in the divide.
      for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = p[i][0], yi = p[i][1], xj = p[j][0], yj = p[j][1];
        if ((py < yi) != (py < yj) && (py - yi) * (xj - xi) / (yj - yi) + xi > px) inside = !inside;
      }
      hits += inside;
    }
  }
  // The result is a multiple of 1/16, exact in both float and double, which lets the coverage test
  // compare with ASSERT_EQ.
  return hits / 16.0;
}

double ReferenceGlow(double x, double y) {
  const double d2 = x * x + y * y;
  // The glow is 0.38 at the centre, falls to about 0.008 just inside the unit circle, and is cut
  // to zero outside it.
  return d2 < 1 ? 0.38 * std::exp(-d2 / 0.2592) : 0;
}

// Rounds to the nearest 8-bit level: Level(0.38) = int(96.9 + 0.5) = 97.
int Level(double v) { return static_cast<int>(v * 255 + 0.5); }

// Pixel 0's centre is at -0.9921875, pixel 64's at 0.0078125 and pixel 127's at 0.9921875.
double PixelCentre(int i) { return (i + 0.5) / 64 - 1; }

// One decoded pixel of a DXT5 file.
struct Rgba {
  int r, g, b, a;
};

// Bit replication: the 5-bit 31 becomes 248 | 7 = 255, and the 6-bit 32 becomes 128 | 2 = 130, so
// zero and full endpoints map to 0 and 255.
int Expand(int value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

// A plain DXT5 decoder: interpolated alpha (8 values when alpha0 > alpha1, else 6 plus
// 0 and 255), four colours from two RGB565 endpoints (three when colour0 <= colour1).
std::vector<Rgba> DecodeDxt5(const uint8_t* file) {
  std::vector<Rgba> image(kSide * kSide);
  for (int by = 0; by < 32; ++by) {
    for (int bx = 0; bx < 32; ++bx) {
      // Blocks follow the 128-byte header in row order, 32 per row.
      const uint8_t* block = file + 128 + 16 * (32 * by + bx);
      const int a0 = block[0], a1 = block[1];
      int alpha[8] = {a0, a1};
      if (a0 > a1) {
        // Integer division truncates, the same formula the reference palette uses, so decoded and
        // expected alphas match exactly.
        for (int k = 1; k <= 6; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1) / 7;
      } else {
        for (int k = 1; k <= 4; ++k) alpha[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        alpha[6] = 0;
        alpha[7] = 255;
      }
      uint64_t alphaBits = 0;
      // 48 bits of 3-bit alpha indices, little-endian, with pixel p at bit 3p.
      for (int i = 0; i < 6; ++i) alphaBits |= uint64_t{block[2 + i]} << (8 * i);
      const int c0 = block[8] | (block[9] << 8), c1 = block[10] | (block[11] << 8);
      const uint32_t colourBits = block[12] | (block[13] << 8) | (block[14] << 16) | (uint32_t{block[15]} << 24);
      Rgba colour[4];
      for (int e = 0; e < 2; ++e) {
        const int c = e ? c1 : c0;
        colour[e] = {Expand(c >> 11, 5), Expand((c >> 5) & 63, 6), Expand(c & 31, 5), 0};
      }
      auto mix = [&](int w0, int w1, int d) {
        return Rgba{(w0 * colour[0].r + w1 * colour[1].r) / d, (w0 * colour[0].g + w1 * colour[1].g) / d,
                    (w0 * colour[0].b + w1 * colour[1].b) / d, 0};
      };
      colour[2] = c0 > c1 ? mix(2, 1, 3) : mix(1, 1, 2);
      colour[3] = c0 > c1 ? mix(1, 2, 3) : Rgba{0, 0, 0, 0};
      for (int p = 0; p < 16; ++p) {
        Rgba pixel = colour[(colourBits >> (2 * p)) & 3];
        pixel.a = alpha[(alphaBits >> (3 * p)) & 7];
        // Pixel p of a block sits at row p / 4, column p % 4.
        image[(4 * by + p / 4) * kSide + 4 * bx + p % 4] = pixel;
      }
    }
  }
  return image;
}

std::vector<uint8_t> Texture(int kind) {
  // The 0xCD fill makes any byte left unwritten visible, and texture must return the same buffer
  // it was given.
  std::vector<uint8_t> file(kFile, 0xCD);
  EXPECT_EQ(cb::texture(file.data(), kind), file.data());
  return file;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

TEST(BurstMask, ExportedPolygonsAreTheSilhouettes) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(cb::mask[kind].count, kShapes[kind].points.size());
    for (size_t i = 0; i < kShapes[kind].points.size(); ++i) {
      EXPECT_EQ(cb::mask[kind].points[i].x, kShapes[kind].points[i][0]);
      EXPECT_EQ(cb::mask[kind].points[i].y, kShapes[kind].points[i][1]);
    }
    EXPECT_EQ(cb::maskScale[kind].x, kShapes[kind].sx);
    EXPECT_EQ(cb::maskScale[kind].y, kShapes[kind].sy);
  }
}

TEST(BurstCoverage, CentreIsCoveredCornersAreNot) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(cb::coverage(kind, 0, 0), 1.0f);
    for (float x : {-1.0f, 1.0f}) {
      for (float y : {-1.0f, 1.0f}) EXPECT_EQ(cb::coverage(kind, x, y), 0.0f);
    }
  }
}

// For kinds -1 and 3, and for a null buffer, nothing is produced, and the buffer keeps its 0xCD
// fill, so a refused kind writes no byte.
TEST(BurstCoverage, UnknownKindCoversNothingAndMakesNoTexture) {
  std::vector<uint8_t> file(kFile, 0xCD);
  for (int kind : {-1, 3}) {
    EXPECT_EQ(cb::coverage(kind, 0, 0), 0.0f);
    EXPECT_EQ(cb::texture(file.data(), kind), nullptr);
  }
  EXPECT_EQ(cb::texture(nullptr, 0), nullptr);
  EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](uint8_t b) { return b == 0xCD; }));
}

TEST(BurstCoverage, EveryPixelMatchesTheSubSampleCount) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    int partial = 0;
    for (int row = 0; row < kSide; ++row) {
      for (int col = 0; col < kSide; ++col) {
        const double expected = ReferenceCoverage(kind, PixelCentre(col), PixelCentre(row));
        // Float coverage is compared exactly with the double reference; this holds because both
        // are multiples of 1/16.
        ASSERT_EQ(cb::coverage(kind, float(PixelCentre(col)), float(PixelCentre(row))), expected) << row << "," << col;
        partial += expected > 0 && expected < 1;
      }
    }
    // Some pixels must be partly covered, so the test checks more than the values 0 and 1.
    EXPECT_GT(partial, 0) << "soft edges are sampled";
  }
}

TEST(BurstTexture, HeaderIsTheFixedDdsHeader) {
  struct Field {
    size_t at;
    uint32_t value;
  };
  // The fields are the magic, header size 124, flags, height and width 128, linear size 16384, one
  // mip level, pixel-format size 32, FourCC flag 4 with DXT5, and caps. Every other header byte
  // must be zero.
  const Field fields[] = {{0, 0x20534444},  {4, 124}, {8, 0x81007}, {12, 128}, {16, 128},  {20, 16384},
                          {28, 1},          {76, 32}, {80, 4},      {84, 0x35545844}, {108, 0x1000}};
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    std::vector<uint8_t> expected(128, 0);
    for (const Field& f : fields) PutU32(expected, f.at, f.value);
    const auto file = Texture(kind);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
  }
}

TEST(BurstTexture, BlockOutsideSilhouetteAndGlowIsBlackAndClear) {
  // Top-left block: pixel centres at |x|, |y| > 0.95, outside the unit circle.
  const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x55, 0x55, 0x55, 0x55};
  for (int kind = 0; kind < 3; ++kind) {
    const auto file = Texture(kind);
    EXPECT_EQ(std::memcmp(file.data() + 128, expected, 16), 0) << kind;
  }
}

TEST(BurstTexture, DecodesToCoverageOverGlow) {
  // With white and black endpoints the four codes give 255, 0, (2*255 + 0)/3 = 170 and (255 +
  // 2*0)/3 = 85, in code order.
  const int kGreys[4] = {255, 0, 170, 85};
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    const auto image = DecodeDxt5(Texture(kind).data());
    int glowOnly = 0;
    for (int by = 0; by < 32; ++by) {
      for (int bx = 0; bx < 32; ++bx) {
        int a8[16], c8[16];
        for (int p = 0; p < 16; ++p) {
          const double x = PixelCentre(4 * bx + p % 4), y = PixelCentre(4 * by + p / 4);
          const double c = ReferenceCoverage(kind, x, y);
          c8[p] = Level(c);
          // Alpha is the larger of glow and coverage, while grey is coverage alone, so the glow
          // shows only in alpha.
          a8[p] = Level(std::max(ReferenceGlow(x, y), c));
          glowOnly += c == 0 && a8[p] > 0;
        }
        const int high = *std::max_element(a8, a8 + 16), low = *std::min_element(a8, a8 + 16);
        // A reference encoder: the endpoints are the block's max and min, and each pixel takes the
        // nearest palette value. The strict < gives ties to the earlier entry.
        int palette[8] = {high, low};
        for (int k = 1; k <= 6; ++k) palette[k + 1] = ((7 - k) * high + k * low) / 7;
        for (int p = 0; p < 16; ++p) {
          int alpha = palette[0], grey = kGreys[0];
          for (int v : palette) {
            if (std::abs(a8[p] - v) < std::abs(a8[p] - alpha)) alpha = v;
          }
          for (int v : kGreys) {
            // For example, grey 42 is 42 from 0 and 43 from 85, so it takes 0.
            if (std::abs(c8[p] - v) < std::abs(c8[p] - grey)) grey = v;
          }
          const Rgba& got = image[(4 * by + p / 4) * kSide + 4 * bx + p % 4];
          ASSERT_EQ(got.a, alpha) << "block " << by << "," << bx << " pixel " << p;
          ASSERT_EQ(got.r, grey) << "block " << by << "," << bx << " pixel " << p;
          ASSERT_EQ(got.g, grey);
          ASSERT_EQ(got.b, grey);
        }
      }
    }
    // Some pixels must hold glow with no coverage, so the glow term is actually tested.
    EXPECT_GT(glowOnly, 0) << "the glow shows around the silhouette";
  }
}

TEST(BurstTexture, BlockCodesBreakTiesAsEncoded) {
  // Palette for alpha 255..0: 255, 0, 218, 182, 145, 109, 72, 36.
  // 200 is 18 from codes 2 and 3: code 2. 18 is 18 from codes 1 and 7: code 1.
  // Grey 42 -> black (1), 43 -> 85 (3), 127 -> 85 (3), 128 -> 170 (2), 212 -> 170 (2),
  // 213 -> white (0).
  const uint8_t alpha[16] = {255, 0, 200, 18, 219, 54, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  const uint8_t grey[16] = {42, 43, 127, 128, 212, 213, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  const int alphaCodes[16] = {0, 1, 2, 1, 2, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int colourCodes[16] = {1, 3, 3, 2, 2, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t block[16];
  // Further ties: 219 is nearest 218 (code 2), and 54 is 18 from both 72 and 36 and takes 72 (code
  // 6), the earlier entry. The filler pixels are alpha 255 and grey 0.
  cb::EncodeBlock(alpha, grey, block);
  EXPECT_EQ(block[0], 255);
  EXPECT_EQ(block[1], 0);
  uint64_t alphaBits = 0;
  for (int i = 0; i < 6; ++i) alphaBits |= uint64_t{block[2 + i]} << (8 * i);
  const uint32_t colourBits = block[12] | (block[13] << 8) | (block[14] << 16) | (uint32_t{block[15]} << 24);
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(int((alphaBits >> (3 * p)) & 7), alphaCodes[p]) << p;
    EXPECT_EQ(int((colourBits >> (2 * p)) & 3), colourCodes[p]) << p;
  }
  // Endpoints of white and then black give colour0 > colour1, the four-colour mode.
  EXPECT_EQ(block[8] | (block[9] << 8), 0xFFFF);
  EXPECT_EQ(block[10] | (block[11] << 8), 0x0000);
}

TEST(BurstDds, GeneratedTexturesPass) {
  for (int kind = 0; kind < 3; ++kind) {
    const auto file = Texture(kind);
    EXPECT_TRUE(ridod::detail::dds({file.data(), uint32_t(file.size())})) << kind;
  }
}

TEST(BurstDds, EachFieldOutOfShapeIsRefused) {
  struct Change {
    const char* what;
    size_t at;
    uint32_t value;
    bool accepted;
  };
  // The accepted rows show that the flags word at 8 is ignored, that only the FourCC bit counts at
  // 80 (0x45 includes 4), and that other caps bits alongside 0x1000 pass.
  const Change changes[] = {
      {"magic", 0, 0x20534445, false},        {"header size", 4, 123, false},
      {"height", 12, 64, false},              {"width 64", 16, 64, false},
      {"depth", 24, 1, false},                {"mipmaps", 28, 2, false},
      {"pixel format size", 76, 31, false},   {"no FourCC flag", 80, 0x40, false},
      {"FourCC DXT1", 84, 0x31545844, false}, {"caps 2", 112, 2, false},
      {"FourCC flag among others", 80, 0x45, true}, {"other flags", 8, 0, true},
      {"other caps", 108, 0x401008, true},
  };
  const auto file = Texture(cb::kShard);
  for (const Change& change : changes) {
    auto copy = file;
    PutU32(copy, change.at, change.value);
    EXPECT_EQ(ridod::detail::dds({copy.data(), uint32_t(copy.size())}), change.accepted) << change.what;
  }
  // The length must be exactly kFile, so one byte shorter or longer is refused, and so is a null
  // pointer.
  EXPECT_FALSE(ridod::detail::dds({file.data(), uint32_t(file.size() - 1)}));
  EXPECT_FALSE(ridod::detail::dds({file.data(), uint32_t(file.size() + 1)}));
  EXPECT_FALSE(ridod::detail::dds({nullptr, uint32_t(file.size())}));
}

}  // namespace
