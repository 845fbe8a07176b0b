/*
 * Recolours the life-bar texture in place, pixel by pixel, through HSV. In rows 0 and 1, a pixel's
 * hue gives a position t; t picks a colour between the mode's three palette colours. Mode 1 just
 * tints the pixel with that colour, while the other modes also even out brightness along a
 * piecewise-linear curve. The remaining rows are tinted with kHighlightColour only where they are
 * coloured enough. Alpha passes through unchanged.
 */
#include "extra/cosmetic/life_bar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vesk::extra::Cosmetic {
namespace {

constexpr float kChannelMax = 255.0f;
constexpr float kDegreesPerSector = 60.0f;
constexpr float kFullTurn = 360.0f;
constexpr int kSectors = 6;

// The hue that maps to t = 0 and the span of hues the gradient covers.
constexpr float kGradientHueStart = 215.0f;
constexpr float kGradientHueSpan = 115.0f;
// Row 2 is tinted only where the pixel carries some colour.
constexpr float kHighlightSaturation = 0.2f;
// Modes 2 to 5: the target brightness, and the curve value below which it is not used.
constexpr float kBrightnessTarget = 0.85f;
constexpr float kBrightnessFloor = 0.05f;

struct Palette {
  uint32_t c0, c1, c2;
};

// Index = mode; mode 0 has none.
constexpr std::array<Palette, kGradientModes> kPalettes{{
    {0, 0, 0},
    {0x8C0014, 0xFF141E, 0xFF78AA},
    {0xC8102E, 0xB0148C, 0x6A2CF0},
    {0xD8102A, 0xFF4FA8, 0x3A6CFF},
    {0xB80C24, 0xE0208C, 0x4A3CE8},
    {0xFF3C78, 0x9A2CE0, 0x2A6AFF},
}};

struct CurvePoint {
  float t, k;
};
constexpr std::array<CurvePoint, 5> kCurve{{
    {0.11174329f, 0.93333334f},
    {0.32839116f, 0.87843138f},
    {0.47982058f, 0.88235295f},
    {0.79686958f, 0.6156863f},
    {0.9359268f, 0.50196081f},
}};

constexpr uint32_t kAlphaMask = 0xFF000000u;

// One 8-bit channel scaled to [0, 1].
float Channel(uint32_t pixel, int shift) { return static_cast<float>((pixel >> shift) & 0xFF) / kChannelMax; }

// x 255 + 0.5, truncated; a value outside [0, 1] (or NaN) cannot leave the byte.
uint32_t ChannelByte(float unit) {
  // Rounds to nearest; for example, 0.5 gives 128.0, which becomes 128.
  const float scaled = unit * kChannelMax + 0.5f;
  if (!(scaled >= 0.0f)) return 0;
  if (scaled >= kChannelMax) return 0xFF;
  return static_cast<uint32_t>(scaled);
}

uint32_t Mix(uint32_t a, uint32_t b, float u, int shift) {
  const float from = static_cast<float>((a >> shift) & 0xFF);
  const float to = static_cast<float>((b >> shift) & 0xFF);
  // Rounds each channel; for example, from 0x00 to 0xFF at u 0.5 gives 127.5 + 0.5, which becomes
  // 128.
  return static_cast<uint32_t>(from + (to - from) * u + 0.5f) << shift;
}

uint32_t Interpolate(uint32_t a, uint32_t b, float u) { return Mix(a, b, u, 16) | Mix(a, b, u, 8) | Mix(a, b, u, 0); }

uint32_t LoadPixel(const uint8_t* at) {
  uint32_t pixel;
  std::memcpy(&pixel, at, sizeof pixel);
  return pixel;
}

void StorePixel(uint8_t* at, uint32_t pixel) { std::memcpy(at, &pixel, sizeof pixel); }

uint32_t GradientPixel(uint32_t mode, uint32_t pixel) {
  const Hsv hsv = ToHsv(pixel);
  // Hue 215 maps to t 0, hue 100 maps to t 1 and hue 157.5 maps to t 0.5. Hues above 215 clamp to
  // 0 and hues below 100 clamp to 1.
  const float t = std::clamp((kGradientHueStart - hsv.hue) / kGradientHueSpan, 0.0f, 1.0f);
  const uint32_t colour = GradientColour(mode, t);
  if (mode == 1) return TintPixel(pixel, colour);
  const Hsv target = ToHsv(colour);
  const float k = BrightnessCurve(t);
  // Dividing by the curve flattens its brightness and then scales it to 0.85, capped at 1; for
  // example, value 0.5 with k 0.9333 gives about 0.455. When k is at or below 0.05, the value is
  // kept as it is.
  const float value = std::min(k > kBrightnessFloor ? hsv.value * kBrightnessTarget / k : hsv.value, 1.0f);
  const Hsv result{target.hue, hsv.value > 0.0f ? hsv.saturation * target.saturation : 0.0f, target.value * value};
  return FromHsv(result, pixel & kAlphaMask);
}

}  // namespace

// Any value outside the palette table falls back to kGradientDefault.
uint32_t GradientMode(uint32_t raw) { return raw >= kGradientModes ? kGradientDefault : raw; }

Hsv ToHsv(uint32_t pixel) {
  const float r = Channel(pixel, 16), g = Channel(pixel, 8), b = Channel(pixel, 0);
  const float value = std::max({r, g, b});
  const float chroma = value - std::min({r, g, b});
  Hsv hsv;
  hsv.value = value;
  // A black pixel has no saturation (0 / 0 would leave NaN in every channel).
  hsv.saturation = value > 0.0f ? chroma / value : 0.0f;
  // Greys have no hue; they return early with Hsv's own default hue.
  if (chroma <= 0.0f) return hsv;
  float hue;
  if (value == r) {
    hue = kDegreesPerSector * ((g - b) / chroma);
  } else if (value == g) {
    hue = kDegreesPerSector * ((b - r) / chroma + 2.0f);
  } else {
    hue = kDegreesPerSector * ((r - g) / chroma + 4.0f);
  }
  // Negative hues wrap; for example, r 1, g 0, b 0.5 gives -30, which becomes 330.
  hsv.hue = hue < 0.0f ? hue + kFullTurn : hue;
  return hsv;
}

uint32_t FromHsv(const Hsv& hsv, uint32_t alpha) {
  const float chroma = hsv.saturation * hsv.value;
  const float sector = hsv.hue / kDegreesPerSector;
  const float x = chroma * (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f));
  const float m = hsv.value - chroma;
  float r = 0, g = 0, b = 0;
  // Hue 360 gives sector 6, and % 6 folds it back to case 0.
  switch (static_cast<int>(sector) % kSectors) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  return (alpha & kAlphaMask) | ChannelByte(r + m) << 16 | ChannelByte(g + m) << 8 | ChannelByte(b + m);
}

uint32_t TintPixel(uint32_t pixel, uint32_t colour) {
  const Hsv p = ToHsv(pixel);
  const Hsv c = ToHsv(colour);
  return FromHsv({c.hue, p.saturation * c.saturation, p.value * c.value}, pixel & kAlphaMask);
}

// Linear between neighbouring points and flat beyond the ends; for example, t 0.4 lies 0.473 of
// the way from 0.3284 to 0.4798, giving k of about 0.8803.
float BrightnessCurve(float t) {
  if (t <= kCurve.front().t) return kCurve.front().k;
  for (size_t i = 1; i < kCurve.size(); ++i) {
    if (t <= kCurve[i].t) {
      const CurvePoint& a = kCurve[i - 1];
      const CurvePoint& b = kCurve[i];
      return a.k + (b.k - a.k) * ((t - a.t) / (b.t - a.t));
    }
  }
  return kCurve.back().k;
}

uint32_t GradientColour(uint32_t mode, float t) {
  // An unknown mode uses the all-zero entry, giving black.
  const Palette& p = kPalettes[mode < kGradientModes ? mode : 0];
  // The first half of t runs from c0 to c1 and the second half from c1 to c2; for example, t 0.25
  // gives the midpoint of c0 and c1.
  if (t < 0.5f) return Interpolate(p.c0, p.c1, 2.0f * t);
  return Interpolate(p.c1, p.c2, 2.0f * (t - 0.5f));
}

uint32_t RecolourLifeBarPixel(uint32_t mode, int row, uint32_t pixel) {
  // Mode 0, an out-of-range mode or a row outside the bar leaves the pixel unchanged.
  if (mode == 0 || mode >= kGradientModes || row < 0 || row >= kLifeBarRows) return pixel;
  if (row < 2) return GradientPixel(mode, pixel);
  const Hsv hsv = ToHsv(pixel);
  return hsv.value > 0.0f && hsv.saturation > kHighlightSaturation ? TintPixel(pixel, kHighlightColour) : pixel;
}

// pitch is in bytes and each pixel is 4 bytes; memcpy reads and writes pixels without relying on
// their alignment.
void RecolourLifeBar(uint32_t mode, uint8_t* pixels, size_t pitch) {
  for (int row = 0; row < kLifeBarRows; ++row) {
    uint8_t* line = pixels + static_cast<size_t>(row) * pitch;
    for (int x = 0; x < kLifeBarWidth; ++x) {
      uint8_t* at = line + static_cast<size_t>(x) * sizeof(uint32_t);
      StorePixel(at, RecolourLifeBarPixel(mode, row, LoadPixel(at)));
    }
  }
}

}  // namespace vesk::extra::Cosmetic
