/*
 * Keeps one process-wide canvas and one font set, and draws into any Dib given to it.
 * EnsureOverlayDib makes the memory DC once and remakes only the DIB section when the size
 * changes; OverlayDib hands that canvas out. The pixel routines clip and then write 0xAARRGGBB
 * words directly. Text goes through GDI between DibMarkAlpha and DibFixAlpha, so pixels whose
 * alpha GDI cleared end up opaque. SetOverlayFonts must run before OverlayFont is used, because
 * until then every font handle is null; it remakes the four fonts only when the scale changes.
 */
#include "rollback/indicator/canvas/overlay_canvas.h"

#include <algorithm>
#include <cstddef>

namespace vesk::rollback {
namespace {

constexpr int kBitsPerPixel = 32;
// Keeps the RGB bytes of a DIB pixel and drops its alpha byte.
constexpr uint32_t kColourMask = 0x00FFFFFF;
// Fade factor f rises from 0 to 1 over the first 8 % of a bar, stays at 1, then falls back to 0
// after 92 %; alpha is 0.55 + 0.45·f of 255, so even the ends keep about 140.
constexpr double kFadeShare = 0.08;
constexpr double kFadeOutFrom = 0.92;
constexpr double kFadeFloor = 0.55;
constexpr double kFadeSpan = 0.45;
// One line only, vertically centred, no & prefixes, and an ellipsis where the text overflows;
// callers may add horizontal alignment.
constexpr UINT kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

// perHundred is the character height per hundred units of scale; weight and italic go straight to
// CreateFontW.
struct FontShape {
  const wchar_t* face;
  int perHundred;
  int weight;
  bool italic;
};
// Indexed by OverlayFontRole, so the row order must match the enum.
constexpr FontShape kFontShapes[kOverlayFonts] = {
    {L"Arial Black", 40, FW_HEAVY, true},
    {L"Arial Black", 32, FW_HEAVY, true},
    {L"Bahnschrift", 27, FW_NORMAL, false},
    {L"Bahnschrift", 24, FW_NORMAL, false},
};

// original is recorded once and is the bitmap selected back before any DIB is deleted.
struct Canvas {
  Dib dib;
  HBITMAP bitmap = nullptr;
  HGDIOBJ original = nullptr;  // the DC's own bitmap, selected back before a DIB is deleted
};
Canvas g_canvas;

// scale -1 means no fonts are made yet, so the first SetOverlayFonts call with a non-negative
// scale always builds them.
struct Fonts {
  int scale = -1;
  HFONT fonts[kOverlayFonts] = {};
};
Fonts g_fonts;

// The rectangle clipped to the canvas; false when nothing is left.
bool Clip(const Dib& dib, int& x, int& y, int& w, int& h) {
  // Works on edges, not sizes. For example, x = -5, w = 20 on a canvas 10 wide gives right 15 →
  // 10, then x 0 and w 10.
  int right = x + w, bottom = y + h;
  x = std::max(x, 0);
  y = std::max(y, 0);
  right = std::min(right, dib.width);
  bottom = std::min(bottom, dib.height);
  w = right - x;
  h = bottom - y;
  return dib.bits != nullptr && w > 0 && h > 0;
}

// The offset is multiplied as ptrdiff_t, so y·width cannot overflow int.
uint32_t* Row(const Dib& dib, int y) { return dib.bits + static_cast<ptrdiff_t>(y) * dib.width; }

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// The old bitmap is selected back first, because GDI will not delete a bitmap still selected in a
// DC. The DC itself is kept for the next DIB.
void DeleteCanvasDib() {
  if (g_canvas.bitmap != nullptr) {
    SelectObject(g_canvas.dib.dc, g_canvas.original);
    DeleteObject(g_canvas.bitmap);
  }
  g_canvas.bitmap = nullptr;
  g_canvas.dib.bits = nullptr;
  g_canvas.dib.width = g_canvas.dib.height = 0;
}

}  // namespace

// Example: RGB(0x12,0x34,0x56) is COLORREF 0x00563412; with alpha 0xFF this gives 0xFF123456.
uint32_t DibPixel(COLORREF colour, uint32_t alpha) {
  const uint32_t r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  return (alpha << 24) | (r << 16) | (g << 8) | b;
}

// Returns at once when a canvas of that size exists. Otherwise the old DIB is dropped first. On
// failure the canvas stays empty (bits null), so the next call tries again.
bool EnsureOverlayDib(int width, int height) {
  Dib& dib = g_canvas.dib;
  if (dib.bits != nullptr && dib.width == width && dib.height == height) return true;
  if (dib.dc == nullptr) dib.dc = CreateCompatibleDC(nullptr);
  DeleteCanvasDib();
  if (dib.dc == nullptr) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = kBitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dib.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return false;
  }
  HGDIOBJ previous = SelectObject(dib.dc, bitmap);
  // After a resize, DeleteCanvasDib has already selected the original back, so only the first
  // selection needs recording.
  if (g_canvas.original == nullptr) g_canvas.original = previous;
  // Keeps DrawTextW from painting a background box behind the glyphs.
  SetBkMode(dib.dc, TRANSPARENT);
  g_canvas.bitmap = bitmap;
  dib.bits = static_cast<uint32_t*>(bits);
  dib.width = width;
  dib.height = height;
  return true;
}

const Dib& OverlayDib() { return g_canvas.dib; }

// Writes the same packed pixel over each clipped row; the given alpha replaces what is there, with
// no blending.
void DibFill(const Dib& dib, int x, int y, int w, int h, COLORREF colour, uint32_t alpha) {
  if (!Clip(dib, x, y, w, h)) return;
  const uint32_t pixel = DibPixel(colour, alpha);
  for (int row = y; row < y + h; ++row) std::fill_n(Row(dib, row) + x, w, pixel);
}

// Example with w 100 and thickness 10. At i 4: t 0.04, f 0.5, so thickness 5 and alpha 197. At i
// 50: thickness 10 and alpha 255. At i 0: thickness 0, so that column draws nothing.
FadeColumn FadeBarColumn(int i, int w, int thickness) {
  const double t = static_cast<double>(i) / w;
  double f = 1.0;
  if (t < kFadeShare) f = t / kFadeShare;
  else if (t > kFadeOutFrom) f = (1.0 - t) / kFadeShare;
  return {static_cast<int>(thickness * f + 0.5), static_cast<uint32_t>((kFadeFloor + kFadeSpan * f) * 255.0)};
}

// Each column is a one-pixel-wide fill from y − thickness/2. For example, thickness 5 covers rows
// y−2 to y+2.
void DibFadeBar(const Dib& dib, int x, int y, int w, int thickness, COLORREF colour) {
  for (int i = 0; i < w; ++i) {
    const FadeColumn column = FadeBarColumn(i, w, thickness);
    DibFill(dib, x + i, y - column.thickness / 2, 1, column.thickness, colour, column.alpha);
  }
}

void DibMarkAlpha(const Dib& dib, int x, int y, int w, int h) {
  if (!Clip(dib, x, y, w, h)) return;
  for (int row = y; row < y + h; ++row) {
    uint32_t* line = Row(dib, row) + x;
    for (int i = 0; i < w; ++i) line[i] |= kAlphaMark;
  }
}

// A pixel below kAlphaMark has an alpha byte of 0, meaning GDI rewrote it after the mark.
void DibFixAlpha(const Dib& dib, int x, int y, int w, int h) {
  if (!Clip(dib, x, y, w, h)) return;
  for (int row = y; row < y + h; ++row) {
    uint32_t* line = Row(dib, row) + x;
    for (int i = 0; i < w; ++i) {
      if (line[i] < kAlphaMark) line[i] = (line[i] & kColourMask) | (kOpaque << 24);
    }
  }
}

// The order matters: mark alpha, draw, restore the font, flush, then fix alpha. The original font
// goes back into the shared DC.
void DibDrawText(const Dib& dib, HFONT font, COLORREF colour, int x, int y, int w, int h, const wchar_t* text,
                 UINT extraFlags) {
  if (dib.dc == nullptr || text == nullptr) return;
  DibMarkAlpha(dib, x, y, w, h);
  HGDIOBJ previous = SelectObject(dib.dc, font);
  SetTextColor(dib.dc, colour);
  RECT box{x, y, x + w, y + h};
  DrawTextW(dib.dc, text, -1, &box, kTextFlags | extraFlags);
  SelectObject(dib.dc, previous);
  // GDI may batch drawing calls; flushing makes the pixels final before DibFixAlpha reads them.
  GdiFlush();
  DibFixAlpha(dib, x, y, w, h);
}

// Returns 0 for a null DC or text, so a test view measures every text as empty.
int DibTextWidth(const Dib& dib, HFONT font, const wchar_t* text) {
  if (dib.dc == nullptr || text == nullptr) return 0;
  HGDIOBJ previous = SelectObject(dib.dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dib.dc, text, lstrlenW(text), &size);
  SelectObject(dib.dc, previous);
  return size.cx;
}

// Draws nothing for a null picture or non-positive sizes. It clips pixel by pixel against the
// canvas rather than shrinking the rectangle.
void DibBlitPicture(const Dib& dib, const uint32_t* picture, int pw, int ph, int x, int y, int w, int h) {
  if (picture == nullptr || pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return;
  for (int j = 0; j < h; ++j) {
    const int ty = y + j;
    if (ty < 0 || ty >= dib.height) continue;
    // Maps target pixel centres onto source pixel centres. With ph 2 and h 4: j 0 gives −0.25,
    // clamped to 0; j 1 gives 0.25, so rows 0 and 1 are blended with weight 0.25.
    const double sy = std::max((j + 0.5) * ph / h - 0.5, 0.0);
    const int y0 = std::min(static_cast<int>(sy), ph - 1);
    const int y1 = std::min(y0 + 1, ph - 1);
    const double fy = sy - y0;
    for (int i = 0; i < w; ++i) {
      const int tx = x + i;
      if (tx < 0 || tx >= dib.width) continue;
      const double sx = std::max((i + 0.5) * pw / w - 0.5, 0.0);
      const int x0 = std::min(static_cast<int>(sx), pw - 1);
      const int x1 = std::min(x0 + 1, pw - 1);
      const double fx = sx - x0;
      const uint32_t p00 = picture[y0 * pw + x0], p10 = picture[y0 * pw + x1];
      const uint32_t p01 = picture[y1 * pw + x0], p11 = picture[y1 * pw + x1];
      auto filtered = [&](int shift) {
        const double top = Channel(p00, shift) * (1 - fx) + Channel(p10, shift) * fx;
        const double bottom = Channel(p01, shift) * (1 - fx) + Channel(p11, shift) * fx;
        return top * (1 - fy) + bottom * fy;
      };
      // The source alpha is filtered like the colours, then used as a 0–1 weight. The target's own
      // alpha is ignored and the result is written as opaque.
      const double a = filtered(24) / 255.0;
      uint32_t& target = Row(dib, ty)[tx];
      uint32_t out = kOpaque << 24;
      for (const int shift : {16, 8, 0}) {
        // Each channel becomes target·(1−a) + source·a, rounded and capped at 255.
        const auto value = static_cast<uint32_t>(Channel(target, shift) * (1 - a) + a * filtered(shift) + 0.5);
        out |= std::min(value, 0xFFu) << shift;
      }
      target = out;
    }
  }
}

// Example: scale 100 gives 40, 32, 27, 24; scale 72 gives 28, 23, 19, 17, with integer division
// truncating.
std::array<int, kOverlayFonts> OverlayFontHeights(int s) {
  std::array<int, kOverlayFonts> heights{};
  for (int role = 0; role < kOverlayFonts; ++role) heights[role] = kFontShapes[role].perHundred * s / 100;
  return heights;
}

void SetOverlayFonts(int s) {
  if (s == g_fonts.scale) return;
  const auto heights = OverlayFontHeights(s);
  for (int role = 0; role < kOverlayFonts; ++role) {
    if (g_fonts.fonts[role] != nullptr) DeleteObject(g_fonts.fonts[role]);
    const FontShape& shape = kFontShapes[role];
    // A negative height asks GDI for that character height rather than a cell height. Each old
    // font is deleted before its slot is replaced.
    g_fonts.fonts[role] = CreateFontW(-heights[role], 0, 0, 0, shape.weight, shape.italic ? TRUE : FALSE, FALSE, FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                      DEFAULT_PITCH, shape.face);
  }
  g_fonts.scale = s;
}

HFONT OverlayFont(OverlayFontRole role) { return g_fonts.fonts[role]; }

}  // namespace vesk::rollback
