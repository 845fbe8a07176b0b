/*
 * Builds placeholder pixel data at compile time: grey ramps for the two small L8 images, a rising
 * and a falling grey row for the two strips, and a framed logo with its colour table. The exported
 * accessors return views of these constexpr arrays. The arrays have static storage, so the spans
 * and the logo pointers stay valid for the whole process.
 */
#include "extra/cosmetic/cosmetic_art.h"

#include <array>
#include <cstddef>

namespace vesk::extra::Cosmetic {
namespace {

constexpr size_t kStripPixels = 256;
constexpr uint32_t kOpaque = 0xFF000000u;

// Each row runs from 0 at the left edge to 255 at the right edge as x * 255 / (Width - 1), and
// every row is the same; for example, Width 5 gives 0, 63, 127, 191, 255.
template <uint32_t Width, uint32_t Height>
constexpr std::array<uint8_t, Width * Height> Ramp() {
  std::array<uint8_t, Width * Height> pixels{};
  for (uint32_t y = 0; y < Height; ++y)
    for (uint32_t x = 0; x < Width; ++x) pixels[y * Width + x] = static_cast<uint8_t>(x * 255 / (Width - 1));
  return pixels;
}

// Pixel i is opaque grey at level i (rising) or 255 - i (falling), the same in R, G and B; for
// example, falling pixel 0 is 0xFFFFFFFF.
constexpr std::array<uint32_t, kStripPixels> GreyRow(bool rising) {
  std::array<uint32_t, kStripPixels> row{};
  for (uint32_t i = 0; i < kStripPixels; ++i) {
    const uint32_t v = rising ? i : 255 - i;
    row[i] = kOpaque | v << 16 | v << 8 | v;
  }
  return row;
}

// The logo: an opaque frame around a half-transparent field.
constexpr uint8_t kClear = 0;
constexpr uint8_t kFrame = 1;
constexpr uint8_t kField = 2;
constexpr int kFrameWidth = 4;

// Any pixel within kFrameWidth (4) of any edge is frame, and every other pixel is field; no pixel
// uses kClear.
constexpr std::array<uint8_t, kLogoWidth * kLogoHeight> LogoPixels() {
  std::array<uint8_t, kLogoWidth * kLogoHeight> pixels{};
  for (int y = 0; y < kLogoHeight; ++y) {
    for (int x = 0; x < kLogoWidth; ++x) {
      const bool frame = x < kFrameWidth || y < kFrameWidth || x >= kLogoWidth - kFrameWidth ||
                         y >= kLogoHeight - kFrameWidth;
      pixels[y * kLogoWidth + x] = frame ? kFrame : kField;
    }
  }
  return pixels;
}

// Entries that are not set stay 0; kFrame is opaque white and kField is white at alpha 0x80.
constexpr std::array<uint32_t, kPaletteSize> LogoColours() {
  std::array<uint32_t, kPaletteSize> colours{};
  colours[kClear] = 0x00000000u;
  colours[kFrame] = 0xFFFFFFFFu;
  colours[kField] = 0x80FFFFFFu;
  return colours;
}

constexpr auto kSmallImageA = Ramp<kSmallImageAShape.width, kSmallImageAShape.height>();
constexpr auto kSmallImageB = Ramp<kSmallImageBShape.width, kSmallImageBShape.height>();
constexpr auto kStripA = GreyRow(true);
constexpr auto kStripB = GreyRow(false);
constexpr auto kLogoPixels = LogoPixels();
constexpr auto kLogoColours = LogoColours();

}  // namespace

std::span<const uint8_t> SmallImageA() { return kSmallImageA; }
std::span<const uint8_t> SmallImageB() { return kSmallImageB; }
std::span<const uint32_t> StripARow() { return kStripA; }
std::span<const uint32_t> StripBRow() { return kStripB; }
LogoArt NewLogo() { return {kLogoPixels.data(), kLogoColours.data()}; }

}  // namespace vesk::extra::Cosmetic
