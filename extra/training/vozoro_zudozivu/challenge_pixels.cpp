/*
 * Turns grey GDI canvases into A8R8G8B8 texels for the challenge strip, the exercise box, the
 * success flash and the list rows. Each converter reads the ink level of every canvas pixel and
 * maps it to the colour and alpha of its element, writing each row through Put with a pitch in
 * bytes. The flash also dilates its mask in two separable passes through two planes held by
 * FlashPlanes, which keeps its buffers between calls. Colours are 0x00BBGGRR values, with red
 * unpacked from the low byte.
 */
#include "extra/training/vozoro_zudozivu/challenge_pixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr uint32_t kStripGreen = 0x50D26E;
constexpr uint32_t kNearWhite = 0xFAFAFA;
constexpr uint32_t kClearedRed = 0x281EDC;
constexpr uint32_t kStripAlphaFloor = 156;
// 156 + (L x 0x6363C6 >> 24) reaches 255 at L = 255.
constexpr uint32_t kStripAlphaSlope = 0x6363C6;

constexpr uint32_t kBoxEdgeGrey = 120;
constexpr uint32_t kBoxEdgeAlpha = 112;
constexpr uint32_t kBoxGrey = 10;
constexpr uint32_t kBoxAlpha = 192;
constexpr uint32_t kBoxFade = 144;
constexpr uint32_t kBoxInk = 250;

constexpr uint32_t kFlashGreyFloor = 20;
constexpr uint32_t kFlashGreyRange = 235;
constexpr int kFlashLargeFrom = 44;
constexpr int kFlashOutlineDivisor = 22;

constexpr uint32_t kGold = 0x32BEEB;
constexpr uint32_t kLightBlue = 0xFFC382;
constexpr uint32_t kLightGrey = 0xEBEBEB;
constexpr RowInk kPlainBackground{0, 14, 16, 22, 168};
constexpr RowInk kSelectedBackground{0, 90, 72, 18, 224};

uint32_t Red(uint32_t colour) { return colour & 0xFF; }
uint32_t Green(uint32_t colour) { return (colour >> 8) & 0xFF; }
uint32_t Blue(uint32_t colour) { return (colour >> 16) & 0xFF; }

// memcpy writes the value without assuming the address is 4-byte aligned; alpha is the top byte
// and blue the low one.
void Put(uint8_t* pixels, int pitch, int x, int y, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  const uint32_t value = alpha << 24 | red << 16 | green << 8 | blue;
  std::memcpy(pixels + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * 4, &value, sizeof value);
}

uint32_t At(const uint32_t* canvas, int width, int x, int y) {
  return canvas[static_cast<ptrdiff_t>(y) * width + x];
}

// Outside the box columns the strip is green, or near white from messageX rightward while
// highlighted; in them the frame is near white and the interior red once cleared.
uint32_t StripColour(int x, int y, const StripLayout& layout, bool cleared, bool highlight) {
  const int right = layout.boxLeft + layout.boxSide;
  if (x < layout.boxLeft || x >= right) return highlight && x >= layout.messageX ? kNearWhite : kStripGreen;
  const bool frame =
      x == layout.boxLeft || x == right - 1 || y == layout.boxTop || y == layout.boxTop + layout.boxSide - 1;
  return cleared && !frame ? kClearedRed : kNearWhite;
}

}  // namespace

uint32_t Brightness(uint32_t canvasPixel) {
  return std::max({Red(canvasPixel), Green(canvasPixel), Blue(canvasPixel)});
}

void ConvertStrip(const uint32_t* canvas, int width, int height, const StripLayout& layout, bool cleared,
                  bool highlight, uint8_t* pixels, int pitch) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t l = Brightness(At(canvas, width, x, y));
      const uint32_t colour = StripColour(x, y, layout, cleared, highlight);
      // A black canvas pixel gives a black strip pixel at alpha 156; e.g. L 128 gives alpha 156 +
      // 49 = 205 and the colour at half strength.
      Put(pixels, pitch, x, y, kStripAlphaFloor + (l * kStripAlphaSlope >> 24), Red(colour) * l / 255,
          Green(colour) * l / 255, Blue(colour) * l / 255);
    }
  }
}

void ConvertExerciseBox(const uint32_t* canvas, int width, int height, bool secondLine, uint8_t* pixels, int pitch) {
  // Without a second line the lower half is left transparent.
  const int line = height / 2;
  for (int y = 0; y < height; ++y) {
    if (y >= line && !secondLine) {
      std::memset(pixels + static_cast<ptrdiff_t>(y) * pitch, 0, static_cast<size_t>(width) * 4);
      continue;
    }
    // The first and last row of each line form a lighter edge at fixed alpha 112.
    const bool edge = y == 0 || y == line - 1 || y == line || y == height - 1;
    for (int x = 0; x < width; ++x) {
      const uint32_t l = Brightness(At(canvas, width, x, y));
      const uint32_t base = edge ? kBoxEdgeGrey : kBoxGrey;
      // Interior alpha fades from 192 at the left toward 48 at the right; e.g. 120 at mid-width.
      const uint32_t alpha = edge ? kBoxEdgeAlpha : kBoxAlpha - kBoxFade * static_cast<uint32_t>(x) / width;
      const uint32_t grey = base + (kBoxInk - base) * l / 255;
      // Ink pulls alpha toward 255 and grey toward 250; L 255 gives exactly those.
      Put(pixels, pitch, x, y, alpha + (255 - alpha) * l / 255, grey, grey, grey);
    }
  }
}

// e.g. height 88 gives radius 4; heights below 44 give 1.
int FlashOutlineRadius(int height) { return height >= kFlashLargeFrom ? height / kFlashOutlineDivisor : 1; }

void ComposeSuccessFlash(const uint32_t* canvas, int width, int height, uint8_t* rowMaximum, uint8_t* dilation,
                         uint8_t* pixels, int pitch) {
  // Square dilation of radius k done separably, a row maximum into rowMaximum and then a column
  // maximum into dilation, so each pass reads 2k + 1 values rather than (2k + 1) squared.
  const int k = FlashOutlineRadius(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t most = 0;
      for (int u = std::max(0, x - k); u <= std::min(width - 1, x + k); ++u)
        most = std::max(most, static_cast<uint8_t>(At(canvas, width, u, y) & 0xFF));
      rowMaximum[static_cast<ptrdiff_t>(y) * width + x] = most;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t most = 0;
      for (int v = std::max(0, y - k); v <= std::min(height - 1, y + k); ++v)
        most = std::max(most, rowMaximum[static_cast<ptrdiff_t>(v) * width + x]);
      dilation[static_cast<ptrdiff_t>(y) * width + x] = most;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t m = At(canvas, width, x, y) & 0xFF;
      // The dilation covers the pixel itself, so alpha is the strongest ink within k pixels.
      const uint32_t alpha = std::max<uint32_t>(m, dilation[static_cast<ptrdiff_t>(y) * width + x]);
      // Text coverage relative to alpha, mapped into 20..255: the outline ring is grey 20 and
      // solid text 255; e.g. m 128 under alpha 255 gives 117 + 20 = 137.
      const uint32_t grey = alpha == 0 ? kFlashGreyFloor : (m * 255 / alpha) * kFlashGreyRange / 255 + kFlashGreyFloor;
      Put(pixels, pitch, x, y, alpha, grey, grey, grey);
    }
  }
}

FlashPlanes::~FlashPlanes() { Free(); }

void FlashPlanes::Free() {
  std::free(first_);
  std::free(second_);
  first_ = second_ = nullptr;
  capacity_ = 0;
}

bool FlashPlanes::Reserve(size_t area) {
  // Buffers that are large enough are reused; growing frees both first, so contents are not kept.
  if (area <= capacity_ && first_ != nullptr) return true;
  Free();
  first_ = static_cast<uint8_t*>(std::malloc(area));
  second_ = static_cast<uint8_t*>(std::malloc(area));
  // If either allocation fails, both are freed and the capacity drops to 0.
  if (first_ == nullptr || second_ == nullptr) {
    Free();
    return false;
  }
  capacity_ = area;
  return true;
}

RowInk ChallengeRowInk(bool cleared, bool currentRunning, bool selected) {
  RowInk ink = selected ? kSelectedBackground : kPlainBackground;
  // Cleared wins over running.
  ink.foreground = cleared ? kGold : currentRunning ? kLightBlue : kLightGrey;
  return ink;
}

void ConvertChallengeList(const uint32_t* canvas, int width, int height, int rowHeight,
                          const std::vector<RowInk>& rows, uint8_t* pixels, int pitch) {
  // With no rows or a nonpositive row height, nothing is written.
  if (rows.empty() || rowHeight <= 0) return;
  for (int y = 0; y < height; ++y) {
    // Rows past the last entry reuse it.
    const RowInk& ink = rows[std::min(static_cast<size_t>(y / rowHeight), rows.size() - 1)];
    const uint32_t f = ink.foreground;
    for (int x = 0; x < width; ++x) {
      const uint32_t l = Brightness(At(canvas, width, x, y));
      auto mix = [l](uint32_t fore, uint32_t back) { return (l * fore + (255 - l) * back) / 255; };
      // The foreground is blended over the row background by L, and alpha rises from the
      // background's alpha to 255 with ink.
      Put(pixels, pitch, x, y, ink.alpha + l * (255 - ink.alpha) / 255, mix(Red(f), ink.red), mix(Green(f), ink.green),
          mix(Blue(f), ink.blue));
    }
  }
}

}  // namespace vesk::extra::VozoroZudozivu
