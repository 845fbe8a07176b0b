// The new logo on the character-selection picture: the host's selection picture is an
// 8-bit picture whose values index the colour table that the selection colour strip
// carries. The old logo is found by its colours, erased with the rows below it mirrored
// upward, and the new logo is blended over what remains, each blended colour mapped
// back to the nearest opaque entry of the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::extra::Cosmetic {

inline constexpr int kPictureWidth = 1280;
inline constexpr int kPictureHeight = 720;

// Where the old logo may lie.
inline constexpr int kScanFirstRow = 215;
inline constexpr int kScanLastRow = 419;
inline constexpr int kScanFirstColumn = 380;
inline constexpr int kScanLastColumn = 899;
// The new logo is drawn no further right than this column.
inline constexpr int kDrawLastColumn = 899;

// What an old logo must look like to be replaced.
inline constexpr int kMinLogoPixels = 5000;
inline constexpr int kMinBoxWidth = 300;
inline constexpr int kMaxBoxWidth = 520;
inline constexpr int kMinBoxHeight = 80;
inline constexpr int kMaxBoxHeight = 200;

inline constexpr int kLogoWidth = 500;
inline constexpr int kLogoHeight = 88;
inline constexpr size_t kPaletteSize = 256;

// The selection colour strip file: its pixel data's row 2 is the colour table.
inline constexpr size_t kStripRowOffset = 0x880;
inline constexpr size_t kStripRowBytes = kPaletteSize * sizeof(uint32_t);

struct SelectionColours {
  std::array<uint32_t, kPaletteSize> colours{};  // A8R8G8B8
  std::array<uint8_t, kPaletteSize> markers{};   // kOldLogoMark: the entry belongs to the old logo
};
inline constexpr uint8_t kOldLogoMark = 0xFF;

// The old logo's colours: alpha of 16 or more, a red above 39 and at least twice the
// stronger of green and blue, plus 10.
bool IsOldLogoColour(uint32_t colour);

// Row 2 of the strip file into the table, with the old logo's entries marked; false
// (nothing changed) when the file does not reach that far.
bool CaptureColourStrip(std::span<const uint8_t> file, SelectionColours& out);

// The old logo's pixels in the scan window: their count and bounding box.
struct LogoBox {
  int count = 0;
  int minColumn = 0;
  int maxColumn = 0;
  int minRow = 0;
  int maxRow = 0;
  int Width() const { return maxColumn - minColumn; }
  int Height() const { return maxRow - minRow; }
  // The lowest row the erase copies from (the mirror of minRow - 1 about the box's foot).
  int MirrorRow() const { return 2 * (maxRow + 3) + 1 - (minRow - 1); }
};

// pixels: row r at pixels + r * pitch, kPictureHeight rows of kPictureWidth values.
LogoBox FindOldLogo(const uint8_t* pixels, size_t pitch, const SelectionColours& colours);

bool AcceptLogoBox(const LogoBox& box);

// Rows minRow - 1 to maxRow + 3, over the columns max(minColumn, 3) - 3 to
// min(maxColumn, 896) + 3, take the rows below the box mirrored upward: row r takes
// row 2 (maxRow + 3) + 1 - r. Rows and columns outside the picture are skipped.
void EraseOldLogo(uint8_t* pixels, size_t pitch, const LogoBox& box);

// The new logo: kLogoWidth x kLogoHeight indices into its own colour table, whose
// alpha is the blending weight.
struct LogoArt {
  const uint8_t* pixels;
  const uint32_t* colours;
};

// Index + 1 of the table entry found for a reduced colour; 0 = not looked up yet.
using ColourCache = std::array<uint16_t, 65536>;

// One channel set of a logo colour blended over a table colour.
struct Blend {
  uint32_t r = 0;
  uint32_t g = 0;
  uint32_t b = 0;
  uint32_t blueSum = 0;  // the blue sum before the division by 255
};
Blend BlendOver(uint32_t under, uint32_t logo);

// The cache slot of a blended colour.
uint32_t CacheSlot(const Blend& blend);

// The first entry with alpha 0xFA or more nearest to the colour by 3 dR² + 4 dG² +
// 2 dB²; -1 when no entry is opaque enough.
int NearestOpaqueEntry(const SelectionColours& colours, uint32_t r, uint32_t g, uint32_t b);

// Draws the new logo centred on the box; returns the number of picture values written.
int DrawNewLogo(uint8_t* pixels, size_t pitch, const LogoBox& box, const SelectionColours& colours,
                ColourCache& cache, const LogoArt& art);

struct RewriteOutcome {
  LogoBox box;
  bool accepted = false;
  int written = 0;
};

// Find, accept, erase and draw; the picture is left alone when the box is refused.
RewriteOutcome RewriteSelectionPixels(uint8_t* pixels, size_t pitch, const SelectionColours& colours,
                                      ColourCache& cache, const LogoArt& art);

}  // namespace vesk::extra::Cosmetic
