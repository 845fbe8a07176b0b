/*
 * Replaces the old logo in the 8-bit selection picture. CaptureColourStrip fills the colour table
 * and marks every entry whose colour passes IsOldLogoColour. RewriteSelectionPixels then bounds
 * the marked pixels inside the scan window, checks the box against the size limits, covers it with
 * the rows below it mirrored upward, and draws the new logo centred on the box. Each drawn pixel
 * is blended over the table colour beneath it and mapped back to a table index; the ColourCache,
 * which the caller keeps across calls, remembers each mapping.
 */
#include "extra/cosmetic/selection_logo.h"

#include <algorithm>

namespace vesk::extra::Cosmetic {
namespace {

constexpr uint32_t kOldLogoMinAlpha = 16;
constexpr uint32_t kOldLogoMinRed = 40;
constexpr uint32_t kOldLogoRedMargin = 10;
// Only entries at least this opaque can be written by the draw, so a blended pixel never turns
// into a translucent table entry.
constexpr uint32_t kOpaqueAlpha = 0xFA;
// The erase widens the box by this many columns on each side and goes this many rows
// below it (one row above it).
constexpr int kEraseMargin = 3;
// The box's columns are clamped to these limits before the margin is applied, so the erase stays
// within columns 0 to 899.
constexpr int kEraseLeftLimit = 3;
constexpr int kEraseRightLimit = 896;
constexpr uint32_t kFull = 255;
// Cache slot: five bits each of blue (blue sum / 2040), green and red.
constexpr uint32_t kBlueSumStep = 2040;
// Red's bits 3 to 7 land in bits 10 to 14 and green's bits 3 to 7 in bits 5 to 9, so with blue's
// five low bits every slot is below 32768.
constexpr uint32_t kRedMask = 0x1F8;
constexpr uint32_t kGreenMask = 0x7E0;
// The distance's channel weights.
constexpr uint32_t kRedWeight = 3;
constexpr uint32_t kGreenWeight = 4;
constexpr uint32_t kBlueWeight = 2;

uint32_t Alpha(uint32_t c) { return c >> 24; }
uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }

// Assembled byte by byte in little-endian order, so the value matches the file's layout whatever
// the alignment of at.
uint32_t LoadU32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

bool RowInPicture(int row) { return row >= 0 && row < kPictureHeight; }

uint32_t Square(int d) { return static_cast<uint32_t>(d * d); }

// The table entry for a blended colour, looked up once per cache slot.
int EntryFor(const Blend& blend, const SelectionColours& colours, ColourCache& cache) {
  // The slot holds the index plus one so that 0 can mean empty. A -1 result is not stored, so a
  // colour with no opaque entry is searched again each time. Colours that share a slot share the
  // entry found for the first of them.
  uint16_t& slot = cache[CacheSlot(blend)];
  if (slot != 0) return slot - 1;
  const int entry = NearestOpaqueEntry(colours, blend.r, blend.g, blend.b);
  if (entry >= 0) slot = static_cast<uint16_t>(entry + 1);
  return entry;
}

}  // namespace

bool IsOldLogoColour(uint32_t colour) {
  const uint32_t red = Red(colour);
  // Example: red 120, green 40, blue 30 gives 2 x 40 + 10 = 90, and 120 >= 90, so the colour
  // counts as old logo if its alpha is 16 or more.
  return Alpha(colour) >= kOldLogoMinAlpha && red >= kOldLogoMinRed &&
         red >= 2 * std::max(Green(colour), Blue(colour)) + kOldLogoRedMargin;
}

// Format notes: the strip is a 256 x 8 A8R8G8B8 texture file whose pixel data starts
// after its 128-byte header; row 2 therefore lies at 0x880, 1,024 bytes, one
// little-endian A8R8G8B8 word per entry.
bool CaptureColourStrip(std::span<const uint8_t> file, SelectionColours& out) {
  // The file must reach the end of the table: 0x880 + 1,024 = 3,200 bytes; a shorter file leaves
  // out untouched.
  if (file.size() < kStripRowOffset + kStripRowBytes) return false;
  for (size_t i = 0; i < kPaletteSize; ++i) {
    const uint32_t colour = LoadU32(file.data() + kStripRowOffset + i * sizeof(uint32_t));
    out.colours[i] = colour;
    // Markers are indexed by picture value, which is what lets FindOldLogo test a pixel with one
    // lookup.
    out.markers[i] = IsOldLogoColour(colour) ? kOldLogoMark : 0;
  }
  return true;
}

LogoBox FindOldLogo(const uint8_t* pixels, size_t pitch, const SelectionColours& colours) {
  LogoBox box;
  // Rows are scanned top to bottom, so minRow is fixed by the first hit and maxRow is simply the
  // row of the latest hit.
  for (int row = kScanFirstRow; row <= kScanLastRow; ++row) {
    const uint8_t* line = pixels + static_cast<size_t>(row) * pitch;
    for (int column = kScanFirstColumn; column <= kScanLastColumn; ++column) {
      if (colours.markers[line[column]] != kOldLogoMark) continue;
      if (box.count == 0) {
        box.minColumn = box.maxColumn = column;
        box.minRow = box.maxRow = row;
      }
      box.minColumn = std::min(box.minColumn, column);
      box.maxColumn = std::max(box.maxColumn, column);
      box.maxRow = row;
      ++box.count;
    }
  }
  return box;
}

bool AcceptLogoBox(const LogoBox& box) {
  // Width and Height are max minus min, not pixel counts. The MirrorRow limit makes every source
  // row of the erase lie inside the picture.
  return box.count >= kMinLogoPixels && box.Width() >= kMinBoxWidth && box.Width() <= kMaxBoxWidth &&
         box.Height() >= kMinBoxHeight && box.Height() <= kMaxBoxHeight && box.MirrorRow() < kPictureHeight;
}

void EraseOldLogo(uint8_t* pixels, size_t pitch, const LogoBox& box) {
  const int first = std::max(box.minColumn, kEraseLeftLimit) - kEraseMargin;
  const int last = std::min(box.maxColumn, kEraseRightLimit) + kEraseMargin;
  // Example: minRow 250, maxRow 350 gives foot 353; rows 249 to 353 are rewritten from rows 458
  // down to 354.
  const int foot = box.maxRow + kEraseMargin;
  for (int row = box.minRow - 1; row <= foot; ++row) {
    // Every source row lies below foot and is never written by this loop, so the copy order does
    // not matter.
    const int source = 2 * foot + 1 - row;
    if (!RowInPicture(row) || !RowInPicture(source)) continue;
    uint8_t* to = pixels + static_cast<size_t>(row) * pitch;
    const uint8_t* from = pixels + static_cast<size_t>(source) * pitch;
    for (int column = std::max(first, 0); column <= last && column < kPictureWidth; ++column) to[column] = from[column];
  }
}

Blend BlendOver(uint32_t under, uint32_t logo) {
  const uint32_t a = Alpha(logo);
  Blend blend;
  // Example: under red 100, logo red 200, alpha 128 gives (100 x 127 + 200 x 128) / 255 = 150.
  blend.r = (Red(under) * (kFull - a) + Red(logo) * a) / kFull;
  blend.g = (Green(under) * (kFull - a) + Green(logo) * a) / kFull;
  // Kept undivided for CacheSlot; at most 255 x 255 = 65025, which divided by 2040 gives at most
  // 31.
  blend.blueSum = Blue(under) * (kFull - a) + Blue(logo) * a;
  blend.b = blend.blueSum / kFull;
  return blend;
}

uint32_t CacheSlot(const Blend& blend) {
  // Example: blueSum 12750, r 200, g 100 gives 6 | (200 << 7) | (400 & 0x7E0) = 6 | 25600 | 384 =
  // 25990.
  return (blend.blueSum / kBlueSumStep) | ((blend.r & kRedMask) << 7) | ((blend.g << 2) & kGreenMask);
}

int NearestOpaqueEntry(const SelectionColours& colours, uint32_t r, uint32_t g, uint32_t b) {
  int best = -1;
  uint32_t bestDistance = 0;
  for (size_t i = 0; i < kPaletteSize; ++i) {
    const uint32_t c = colours.colours[i];
    if (Alpha(c) < kOpaqueAlpha) continue;
    // The largest distance is 9 x 255², 585,225, which fits in 32 bits.
    const uint32_t distance = kRedWeight * Square(static_cast<int>(Red(c)) - static_cast<int>(r)) +
                              kGreenWeight * Square(static_cast<int>(Green(c)) - static_cast<int>(g)) +
                              kBlueWeight * Square(static_cast<int>(Blue(c)) - static_cast<int>(b));
    // The strict comparison keeps the earliest entry when two are equally near.
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

int DrawNewLogo(uint8_t* pixels, size_t pitch, const LogoBox& box, const SelectionColours& colours,
                ColourCache& cache, const LogoArt& art) {
  // Example: columns 400 to 800 give centre 600, so the logo spans columns 350 to 849; rows and
  // columns outside the picture or past kDrawLastColumn are skipped.
  const int top = (box.minRow + box.maxRow) / 2 - kLogoHeight / 2;
  const int left = (box.minColumn + box.maxColumn) / 2 - kLogoWidth / 2;
  int written = 0;
  for (int y = 0; y < kLogoHeight; ++y) {
    const int row = top + y;
    if (!RowInPicture(row)) continue;
    uint8_t* line = pixels + static_cast<size_t>(row) * pitch;
    for (int x = 0; x < kLogoWidth; ++x) {
      const int column = left + x;
      if (column < 0 || column > kDrawLastColumn) continue;
      const uint32_t logo = art.colours[art.pixels[y * kLogoWidth + x]];
      // A fully transparent logo pixel leaves the erased picture value as it is and is not
      // counted.
      if (Alpha(logo) == 0) continue;
      const int entry = EntryFor(BlendOver(colours.colours[line[column]], logo), colours, cache);
      if (entry < 0) continue;
      line[column] = static_cast<uint8_t>(entry);
      ++written;
    }
  }
  return written;
}

RewriteOutcome RewriteSelectionPixels(uint8_t* pixels, size_t pitch, const SelectionColours& colours,
                                      ColourCache& cache, const LogoArt& art) {
  RewriteOutcome outcome;
  // The box is measured before the erase, and the erase runs before the draw so that the logo is
  // blended over the mirrored background rather than the old logo.
  outcome.box = FindOldLogo(pixels, pitch, colours);
  outcome.accepted = AcceptLogoBox(outcome.box);
  if (!outcome.accepted) return outcome;
  EraseOldLogo(pixels, pitch, outcome.box);
  outcome.written = DrawNewLogo(pixels, pitch, outcome.box, colours, cache, art);
  return outcome;
}

}  // namespace vesk::extra::Cosmetic
