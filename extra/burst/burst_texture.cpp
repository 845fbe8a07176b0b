#include "extra/burst/burst_texture.h"

#include <cmath>
#include <cstring>

#include "extra/burst/burst_mask.h"

namespace vesk::extra::cb {
namespace {

using namespace ddsformat;

constexpr uint32_t kPixelsPerBlock = kBlockSide * kBlockSide;
constexpr double kLevels = 255.0;

// The glow: 0.38 * exp(-(x^2 + y^2) / 0.2592) inside the unit circle, 0 outside.
constexpr double kGlowPeak = 0.38;
constexpr double kGlowSpread = 0.2592;

// DXT5 colour endpoints: colour 0 white, colour 1 black, so the four colour codes
// decode to 255, 0, 170 and 85 (two thirds and one third of the way).
constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint16_t kBlack565 = 0x0000;
constexpr uint8_t kGreyOfCode[4] = {255, 0, 170, 85};
constexpr int kAlphaCodes = 8;
constexpr int kAlphaCodeBits = 3;
constexpr int kColourCodeBits = 2;

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void WriteHeader(uint8_t* out) {
  std::memcpy(out + kMagicAt, kMagic, sizeof kMagic);
  PutU32(out + kHeaderSizeAt, kHeaderSize);
  PutU32(out + kFlagsAt, kFlags);
  PutU32(out + kHeightAt, kSide);
  PutU32(out + kWidthAt, kSide);
  PutU32(out + kLinearSizeAt, kLinearSize);
  PutU32(out + kDepthAt, 0);
  PutU32(out + kMipmapCountAt, 1);
  PutU32(out + kPixelFormatSizeAt, kPixelFormatSize);
  PutU32(out + kPixelFormatFlagsAt, kFourCcFlag);
  std::memcpy(out + kFourCcAt, kFourCc, sizeof kFourCc);
  PutU32(out + kCapsAt, kCapsTexture);
  PutU32(out + kCaps2At, 0);
}

double Glow(double x, double y) {
  const double d2 = x * x + y * y;
  return d2 < 1 ? kGlowPeak * std::exp(-d2 / kGlowSpread) : 0;
}

uint8_t ToLevel(double value) { return static_cast<uint8_t>(value * kLevels + 0.5); }

// Nearest of the four grey levels; on equal distance the earlier code.
uint32_t ColourCode(uint8_t grey) {
  uint32_t best = 0;
  for (uint32_t code = 1; code < 4; ++code) {
    if (std::abs(grey - kGreyOfCode[code]) < std::abs(grey - kGreyOfCode[best])) best = code;
  }
  return best;
}

// Nearest entry of the block's 8-value palette; on equal distance the lower code.
uint64_t AlphaCode(const int palette[kAlphaCodes], uint8_t alpha) {
  int best = 0;
  for (int code = 1; code < kAlphaCodes; ++code) {
    if (std::abs(alpha - palette[code]) < std::abs(alpha - palette[best])) best = code;
  }
  return static_cast<uint64_t>(best);
}

}  // namespace

void EncodeBlock(const uint8_t alpha[16], const uint8_t grey[16], uint8_t out[16]) {
  int high = 0;
  int low = 255;
  for (uint32_t p = 0; p < kPixelsPerBlock; ++p) {
    high = alpha[p] > high ? alpha[p] : high;
    low = alpha[p] < low ? alpha[p] : low;
  }
  // Codes 2..7 step from alpha0 towards alpha1 in sevenths, rounded down.
  int palette[kAlphaCodes] = {high, low};
  for (int k = 1; k <= 6; ++k) palette[k + 1] = ((7 - k) * high + k * low) / 7;

  uint64_t alphaBits = 0;
  uint32_t colourBits = 0;
  for (uint32_t p = 0; p < kPixelsPerBlock; ++p) {
    alphaBits |= AlphaCode(palette, alpha[p]) << (kAlphaCodeBits * p);
    colourBits |= ColourCode(grey[p]) << (kColourCodeBits * p);
  }
  out[0] = static_cast<uint8_t>(high);
  out[1] = static_cast<uint8_t>(low);
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(alphaBits >> (8 * i));
  PutU16(out + 8, kWhite565);
  PutU16(out + 10, kBlack565);
  PutU32(out + 12, colourBits);
}

uint8_t* texture(uint8_t* out, int kind) {
  if (out == nullptr || kind < 0 || kind >= kKinds) return nullptr;
  std::memset(out, 0, kTextureBytes);
  WriteHeader(out);
  for (uint32_t by = 0; by < kBlocksPerSide; ++by) {
    for (uint32_t bx = 0; bx < kBlocksPerSide; ++bx) {
      uint8_t alpha[kPixelsPerBlock];
      uint8_t grey[kPixelsPerBlock];
      for (uint32_t pr = 0; pr < kBlockSide; ++pr) {
        for (uint32_t pc = 0; pc < kBlockSide; ++pc) {
          // Pixel centres, -1 at the left and top edges, 1 at the right and bottom.
          const float x = (kBlockSide * bx + pc + 0.5f) / (kSide / 2) - 1;
          const float y = (kBlockSide * by + pr + 0.5f) / (kSide / 2) - 1;
          const float c = coverage(kind, x, y);
          const double a = std::fmax(Glow(x, y), c);
          grey[kBlockSide * pr + pc] = ToLevel(c);
          alpha[kBlockSide * pr + pc] = ToLevel(a);
        }
      }
      EncodeBlock(alpha, grey, out + kDataOffset + (by * kBlocksPerSide + bx) * kBlockBytes);
    }
  }
  return out;
}

}  // namespace vesk::extra::cb
