// The life-bar gradient: the colour rules that recolour the host's life-bar texture,
// as plain functions on A8R8G8B8 pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::Cosmetic {

// [LifeBar] Gradient: 0 leaves the life bar as it is, 1 to 5 choose a palette.
inline constexpr uint32_t kGradientDefault = 3;
inline constexpr uint32_t kGradientModes = 6;

// A value of 6 or more, or a negative one (which GetPrivateProfileInt hands back as a
// large unsigned value), falls back to the default.
uint32_t GradientMode(uint32_t raw);

struct Hsv {
  float hue = 0;  // degrees, [0, 360)
  float saturation = 0;
  float value = 0;
};

// The pixel's hue, saturation and value (alpha ignored). A grey has hue 0, a black
// pixel saturation 0.
Hsv ToHsv(uint32_t pixel);
// The six-sector conversion back, each channel x 255 + 0.5 truncated, with the alpha
// given.
uint32_t FromHsv(const Hsv& hsv, uint32_t alpha);

// The pixel with the colour's hue, saturation = pixel's x colour's, value = pixel's x
// colour's; the pixel's alpha stays.
uint32_t TintPixel(uint32_t pixel, uint32_t colour);

// The brightness curve of modes 2 to 5.
float BrightnessCurve(float t);

// The mode's colour at t in [0, 1]: c0 to c1 over the first half, c1 to c2 over the
// second (0x00RRGGBB).
uint32_t GradientColour(uint32_t mode, float t);

// The row-2 highlight tint.
inline constexpr uint32_t kHighlightColour = 0xFFC028;

// Rows 0 and 1: the gradient of the mode by the pixel's hue. Row 2: the highlight tint
// of saturated pixels. Mode 0 or another row: the pixel unchanged.
uint32_t RecolourLifeBarPixel(uint32_t mode, int row, uint32_t pixel);

inline constexpr int kLifeBarWidth = 256;
inline constexpr int kLifeBarHeight = 8;
inline constexpr int kLifeBarRows = 3;  // rows 0 to 2 change

// Recolours rows 0 to 2 of a locked 256 x 8 A8R8G8B8 level (pitch in bytes).
void RecolourLifeBar(uint32_t mode, uint8_t* pixels, size_t pitch);

}  // namespace vesk::extra::Cosmetic
