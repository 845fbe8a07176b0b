// The canvas the takeover's panels are drawn on: a top-down 32-bit DIB section in a
// memory DC (pixels 0xAARRGGBB), GDI for text and shapes, and the few pixel routines
// GDI lacks (alpha fills, fading bars, a filtered picture). Colours are given as GDI
// COLORREF values (0x00BBGGRR) and stored as 0xAARRGGBB. Every routine clips to the
// canvas. Used on the host's render thread only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

namespace vesk::rollback {

// A canvas: its pixels, size and (for GDI drawing) its DC; a view tests make over
// their own pixels with a null DC for the pixel routines.
struct Dib {
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  HDC dc = nullptr;
};

inline constexpr uint32_t kOpaque = 0xFF;
inline constexpr uint32_t kAlphaMark = 0x01000000;

// COLORREF 0x00BBGGRR with an alpha as the DIB's 0xAARRGGBB.
uint32_t DibPixel(COLORREF colour, uint32_t alpha);

// The process's canvas, made again at width x height when its size differs; false
// (with no canvas) when the DIB cannot be made.
bool EnsureOverlayDib(int width, int height);
const Dib& OverlayDib();

void DibFill(const Dib& dib, int x, int y, int w, int h, COLORREF colour, uint32_t alpha);
// A horizontal bar of colour whose thickness and alpha fade in over the first 8 % of
// its width and out over the last 8 %, each column's run centred on y.
void DibFadeBar(const Dib& dib, int x, int y, int w, int thickness, COLORREF colour);
// The thickness and alpha of column i of a fade bar w wide.
struct FadeColumn {
  int thickness;
  uint32_t alpha;
};
FadeColumn FadeBarColumn(int i, int w, int thickness);

// GDI clears the alpha byte of what it touches: before a GDI call every pixel of the
// rectangle gets a mark in its alpha, after it every pixel without the mark (GDI drew
// it) becomes opaque.
void DibMarkAlpha(const Dib& dib, int x, int y, int w, int h);
void DibFixAlpha(const Dib& dib, int x, int y, int w, int h);

// One line of text in the rectangle, vertically centred, cut with an ellipsis;
// extraFlags adds DT_CENTER or DT_RIGHT.
void DibDrawText(const Dib& dib, HFONT font, COLORREF colour, int x, int y, int w, int h, const wchar_t* text,
                 UINT extraFlags);
// Width of text in font on the canvas's DC.
int DibTextWidth(const Dib& dib, HFONT font, const wchar_t* text);

// A pw x ph ARGB picture scaled bilinearly into the rectangle and blended by its own
// alpha over what is there; the result is opaque.
void DibBlitPicture(const Dib& dib, const uint32_t* picture, int pw, int ph, int x, int y, int w, int h);

// The four panel fonts, made for a scale (the 16:9 height / 10.8).
enum OverlayFontRole : int { kTitleFont = 0, kHeadFont = 1, kBodyFont = 2, kSmallFont = 3, kOverlayFonts = 4 };
// Character heights for scale s (positive; the fonts are made with their negatives).
std::array<int, kOverlayFonts> OverlayFontHeights(int s);
void SetOverlayFonts(int s);
HFONT OverlayFont(OverlayFontRole role);

}  // namespace vesk::rollback
