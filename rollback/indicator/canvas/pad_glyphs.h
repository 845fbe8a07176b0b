// Pad buttons and keys drawn on the panel canvas, and rows of {glyph, label} items
// aligned on their right end. The glyphs follow the takeover's PadStyle (PlayStation
// or Xbox).
#pragma once

#include <windows.h>

#include "rollback/indicator/canvas/overlay_canvas.h"

namespace vesk::rollback {

enum PadGlyph : int {
  kGlyphConfirm = 0,  // cross / A
  kGlyphCancel = 1,   // circle / B
  kGlyphTakeKey = 2,  // L2 / LT
  kGlyphRewindKey = 3,  // SELECT / VIEW
  kGlyphExactKey = 4,   // L3 / LS
  kGlyphReleaseKey = 5,  // START / MENU
  kGlyphArrows = 6,
};

enum FaceSymbol : int { kSymbolCross = 0, kSymbolCircle = 1, kSymbolSquare = 2, kSymbolTriangle = 3, kSymbolLetter = 4 };

struct ButtonItem {
  int glyph;
  const wchar_t* label;
};

// The label a key glyph (kinds 2-5) carries in the style; null for other kinds.
const wchar_t* KeyGlyphLabel(int kind, bool xbox);
// Width of a row's glyph of height h for its kind; keyLabelWidth is the key label's
// width in the small font (kinds 2-5 only).
int ButtonGlyphWidth(int kind, int glyphHeight, int keyLabelWidth);
// The glyph height in a row of height h, and the gaps between items and inside one.
int ButtonRowGlyphHeight(int h);
int ButtonRowItemGap(int h);
int ButtonRowLabelGap(int h);

// A round button: the symbol (or letter, in the small font) in colour. Returns h.
int DrawFaceButtonGlyph(const Dib& dib, int x, int y, int h, int symbol, COLORREF colour, const wchar_t* letter);
// A rounded key with its label. Returns its width.
int DrawKeyGlyph(const Dib& dib, int x, int y, int h, const wchar_t* label);
// A glyph of kind 0-6 in the takeover's pad style. Returns its width (0 above 6).
int DrawPadGlyph(const Dib& dib, int kind, int x, int y, int h);
// The items ending at rightX; without glyphs only the labels, at the same places.
void DibDrawButtonRow(const Dib& dib, const ButtonItem* items, int count, int rightX, int y, int h, HFONT font,
                      COLORREF colour, bool drawGlyphs);
// The width such a row takes.
int ButtonRowWidth(const Dib& dib, const ButtonItem* items, int count, int h, HFONT font);

}  // namespace vesk::rollback
