/*
 * Draws controller glyphs, and right-aligned rows of glyph-plus-label hints, on a Dib, with
 * PlayStation or Xbox looks chosen from Takeover.xboxGlyphs. Each shape is drawn inside a
 * ShapeScope, which marks alpha and selects a pen and brush; on leaving, it restores them, flushes
 * GDI and repairs alpha. Widths come from the same formulas whether or not a DC exists, so with a
 * null DC the routines only measure. ButtonRowWidth and DibDrawButtonRow both size items through
 * MeasureItem, so a row is drawn exactly as wide as it was measured.
 */
#include "rollback/indicator/canvas/pad_glyphs.h"

#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

constexpr COLORREF kGlyphBody = RGB(0x1C, 0x1C, 0x1C);
constexpr COLORREF kGlyphRim = RGB(0xC8, 0xC8, 0xC8);
constexpr COLORREF kKeyBody = RGB(0xEB, 0xEB, 0xEB);
constexpr COLORREF kKeyLabel = RGB(0x14, 0x14, 0x14);
constexpr COLORREF kArrowColour = RGB(0xEB, 0xEB, 0xEB);
// Glyphs under 22 pixels get a 2-pixel symbol pen; larger ones get h/11, for example 3 at h 33.
constexpr int kThinPenBelow = 22;
constexpr int kThinPen = 2;
// Centred both ways, without the ellipsis that DibDrawText adds.
constexpr UINT kCentredFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

struct FaceButtonStyle {
  int symbol;
  COLORREF colour;
  const wchar_t* letter;
};
// The entry for the confirm button comes first, then cancel. letter is used only with
// kSymbolLetter.
constexpr FaceButtonStyle kPlayStationButtons[2] = {{kSymbolCross, 0xFFAA78, nullptr},
                                                    {kSymbolCircle, 0x5A5AFF, nullptr}};
constexpr FaceButtonStyle kXboxButtons[2] = {{kSymbolLetter, 0x50C86E, L"A"}, {kSymbolLetter, 0x4650F0, L"B"}};
// Ordered by glyph kind from kGlyphTakeKey onward, since KeyGlyphLabel indexes these arrays by
// kind − kGlyphTakeKey.
constexpr const wchar_t* kPlayStationKeys[4] = {L"L2", L"SELECT", L"L3", L"START"};
constexpr const wchar_t* kXboxKeys[4] = {L"LT", L"VIEW", L"LS", L"MENU"};

// Treats the key kinds as one contiguous range from kGlyphTakeKey to kGlyphReleaseKey.
bool IsKeyGlyph(int kind) { return kind >= kGlyphTakeKey && kind <= kGlyphReleaseKey; }

// GDI drawing of shapes, framed by the alpha repair and with the DC's pen and brush
// given back after; the pen made for it is deleted (a stock pen is not).
class ShapeScope {
 public:
  // Alpha is marked before anything is drawn. The scope takes ownership of the pen unless it is
  // the stock NULL_PEN; the brush stays the caller's, to delete after the scope closes.
  ShapeScope(const Dib& dib, int x, int y, int w, int h, HPEN pen, HBRUSH brush)
      : dib_(dib), x_(x), y_(y), w_(w), h_(h), pen_(pen) {
    DibMarkAlpha(dib_, x_, y_, w_, h_);
    oldPen_ = SelectObject(dib_.dc, pen);
    oldBrush_ = SelectObject(dib_.dc, brush);
  }
  // The old pen and brush are selected back before the pen is deleted, because GDI does not delete
  // an object still selected. The flush comes before DibFixAlpha so every drawn pixel is final.
  ~ShapeScope() {
    SelectObject(dib_.dc, oldPen_);
    SelectObject(dib_.dc, oldBrush_);
    if (pen_ != GetStockObject(NULL_PEN)) DeleteObject(pen_);
    GdiFlush();
    DibFixAlpha(dib_, x_, y_, w_, h_);
  }
  // A copy would restore the DC twice and delete the same pen twice.
  ShapeScope(const ShapeScope&) = delete;
  ShapeScope& operator=(const ShapeScope&) = delete;

 private:
  // Held by reference, so the Dib must outlive the scope.
  const Dib& dib_;
  int x_, y_, w_, h_;
  HPEN pen_;
  HGDIOBJ oldPen_ = nullptr;
  HGDIOBJ oldBrush_ = nullptr;
};

// Two filled triangles pointing outward, with no outline. For example, h 20 gives width 32 and a
// triangle depth of 12. The brush is deleted only after the scope has selected the old brush back.
int DrawArrows(const Dib& dib, int x, int y, int h) {
  const int width = 16 * h / 10;
  if (dib.dc == nullptr) return width;
  const int reach = 6 * h / 10;
  HBRUSH brush = CreateSolidBrush(kArrowColour);
  {
    ShapeScope scope(dib, x, y, width, h, static_cast<HPEN>(GetStockObject(NULL_PEN)), brush);
    const POINT left[3] = {{x, y + h / 2}, {x + reach, y + h / 6}, {x + reach, y + 5 * h / 6}};
    const POINT right[3] = {{x + width, y + h / 2}, {x + width - reach, y + h / 6}, {x + width - reach, y + 5 * h / 6}};
    Polygon(dib.dc, left, 3);
    Polygon(dib.dc, right, 3);
  }
  DeleteObject(brush);
  return width;
}

}  // namespace

// Returns null for kinds that are not keys, which MeasureItem reads as a key width of 0.
const wchar_t* KeyGlyphLabel(int kind, bool xbox) {
  if (!IsKeyGlyph(kind)) return nullptr;
  return (xbox ? kXboxKeys : kPlayStationKeys)[kind - kGlyphTakeKey];
}

// For a row 50 high: glyphs 31 high, 22 between items, 10 between a glyph and its label.
int ButtonRowGlyphHeight(int h) { return 62 * h / 100; }
int ButtonRowItemGap(int h) { return 45 * h / 100; }
int ButtonRowLabelGap(int h) { return h / 5; }

// Must stay in step with the widths that DrawFaceButtonGlyph, DrawArrows and DrawKeyGlyph return,
// or a row's measured width and its drawn width diverge. Unknown kinds take no room.
int ButtonGlyphWidth(int kind, int glyphHeight, int keyLabelWidth) {
  if (kind == kGlyphConfirm || kind == kGlyphCancel) return glyphHeight;
  if (kind == kGlyphArrows) return 16 * glyphHeight / 10;
  if (IsKeyGlyph(kind)) return keyLabelWidth + 7 * glyphHeight / 10;
  return 0;
}

// With a null DC it returns the width h without drawing. Otherwise it draws a dark disc with a
// 1-pixel light rim, then the symbol on top.
int DrawFaceButtonGlyph(const Dib& dib, int x, int y, int h, int symbol, COLORREF colour, const wchar_t* letter) {
  if (dib.dc == nullptr) return h;
  HBRUSH body = CreateSolidBrush(kGlyphBody);
  {
    ShapeScope scope(dib, x, y, h, h, CreatePen(PS_SOLID, 1, kGlyphRim), body);
    Ellipse(dib.dc, x, y, x + h, y + h);
  }
  DeleteObject(body);
  // The symbol fits in a square of half-side r = 27 % of h, for example r 10 at h 40.
  const int cx = x + h / 2, cy = y + h / 2, r = 27 * h / 100;
  if (symbol == kSymbolLetter) {
    DibDrawText(dib, OverlayFont(kSmallFont), colour, x, y, h, h, letter, DT_CENTER);
    return h;
  }
  // The NULL_BRUSH leaves the circle, square and triangle as outlines in the symbol colour. This
  // scope closes when the function returns.
  ShapeScope scope(dib, x, y, h, h, CreatePen(PS_SOLID, h < kThinPenBelow ? kThinPen : h / 11, colour),
                   static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
  switch (symbol) {
    case kSymbolCross:
      MoveToEx(dib.dc, cx - r, cy - r, nullptr);
      LineTo(dib.dc, cx + r, cy + r);
      MoveToEx(dib.dc, cx + r, cy - r, nullptr);
      LineTo(dib.dc, cx - r, cy + r);
      break;
    case kSymbolCircle:
      Ellipse(dib.dc, cx - r, cy - r, cx + r, cy + r);
      break;
    case kSymbolSquare:
      Rectangle(dib.dc, cx - r, cy - r, cx + r, cy + r);
      break;
    case kSymbolTriangle: {
      // The base sits at 0.8·r below the centre, so the triangle is shorter below the centre than
      // above it.
      const POINT corners[3] = {{cx, cy - r}, {cx - r, cy + 8 * r / 10}, {cx + r, cy + 8 * r / 10}};
      Polygon(dib.dc, corners, 3);
      break;
    }
    default:
      break;
  }
  return h;
}

// The width is the label's text width plus 0.7·h, measured even when there is no DC. The pen
// matches the body colour, so the rounded key shows no rim.
int DrawKeyGlyph(const Dib& dib, int x, int y, int h, const wchar_t* label) {
  HFONT small = OverlayFont(kSmallFont);
  const int width = DibTextWidth(dib, small, label) + 7 * h / 10;
  if (dib.dc == nullptr) return width;
  const int radius = 6 * h / 10;
  HBRUSH body = CreateSolidBrush(kKeyBody);
  {
    ShapeScope scope(dib, x, y, width, h, CreatePen(PS_SOLID, 1, kKeyBody), body);
    RoundRect(dib.dc, x, y, x + width, y + h, radius, radius);
  }
  DeleteObject(body);
  // The label is drawn here with kCentredFlags rather than through DibDrawText, so it is centred
  // and never ellipsised; it gets its own alpha mark and fix.
  DibMarkAlpha(dib, x, y, width, h);
  HGDIOBJ previous = SelectObject(dib.dc, small);
  SetTextColor(dib.dc, kKeyLabel);
  RECT box{x, y, x + width, y + h};
  DrawTextW(dib.dc, label, -1, &box, kCentredFlags);
  SelectObject(dib.dc, previous);
  GdiFlush();
  DibFixAlpha(dib, x, y, width, h);
  return width;
}

// Returns the width it drew, or would draw, and 0 for kinds it does not know.
int DrawPadGlyph(const Dib& dib, int kind, int x, int y, int h) {
  const bool xbox = Takeover.xboxGlyphs;
  if (kind == kGlyphConfirm || kind == kGlyphCancel) {
    const FaceButtonStyle& style = (xbox ? kXboxButtons : kPlayStationButtons)[kind];
    return DrawFaceButtonGlyph(dib, x, y, h, style.symbol, style.colour, style.letter);
  }
  if (IsKeyGlyph(kind)) return DrawKeyGlyph(dib, x, y, h, KeyGlyphLabel(kind, xbox));
  if (kind == kGlyphArrows) return DrawArrows(dib, x, y, h);
  return 0;
}

namespace {

struct ItemPlace {
  int glyphWidth;
  int labelWidth;
};

// The key's label is measured in the small font, because that is the font DrawKeyGlyph draws it
// in. The item's own label uses the row font.
ItemPlace MeasureItem(const Dib& dib, const ButtonItem& item, int glyphHeight, HFONT font) {
  const wchar_t* key = KeyGlyphLabel(item.glyph, Takeover.xboxGlyphs);
  const int keyWidth = key != nullptr ? DibTextWidth(dib, OverlayFont(kSmallFont), key) : 0;
  return {ButtonGlyphWidth(item.glyph, glyphHeight, keyWidth), DibTextWidth(dib, font, item.label)};
}

}  // namespace

// Each item adds glyph + label gap + label, and every item after the first adds an item gap, so
// count items carry count−1 gaps. An empty row is 0 wide.
int ButtonRowWidth(const Dib& dib, const ButtonItem* items, int count, int h, HFONT font) {
  const int glyphHeight = ButtonRowGlyphHeight(h);
  int width = 0;
  for (int i = 0; i < count; ++i) {
    const ItemPlace place = MeasureItem(dib, items[i], glyphHeight, font);
    width += place.glyphWidth + ButtonRowLabelGap(h) + place.labelWidth;
    if (i > 0) width += ButtonRowItemGap(h);
  }
  return width;
}

// Starts at rightX minus the row's width, so the last label ends at rightX. With drawGlyphs false
// it still steps over each glyph's width, so the labels keep their places.
void DibDrawButtonRow(const Dib& dib, const ButtonItem* items, int count, int rightX, int y, int h, HFONT font,
                      COLORREF colour, bool drawGlyphs) {
  const int glyphHeight = ButtonRowGlyphHeight(h);
  int x = rightX - ButtonRowWidth(dib, items, count, h, font);
  for (int i = 0; i < count; ++i) {
    const ItemPlace place = MeasureItem(dib, items[i], glyphHeight, font);
    // The glyph is centred vertically in the row height.
    if (drawGlyphs) DrawPadGlyph(dib, items[i].glyph, x, y + (h - glyphHeight) / 2, glyphHeight);
    x += place.glyphWidth + ButtonRowLabelGap(h);
    // The text box is 4 pixels wider than the measured label.
    DibDrawText(dib, font, colour, x, y, place.labelWidth + 4, h, items[i].label, 0);
    x += place.labelWidth + ButtonRowItemGap(h);
  }
}

}  // namespace vesk::rollback
