/*
 * Draws the overlay in one pass. The client is filled black, a font of the given height is
 * selected and the text is measured, then BadgeFor places the slanted R1 badge so that badge, gap
 * and text end near the right edge. The state text follows the badge. Each GDI object is created
 * per paint and released by the Selected guard.
 */
#include "extra/costume/footer/footer_paint.h"

#include <algorithm>
#include <array>

namespace vesk::extra::Footer {
namespace {

constexpr int kMinLeft = 4;  // a left edge below this becomes kClampedLeft
constexpr int kClampedLeft = 3;
constexpr int kFontWeight = 400;
constexpr int kEdgePen = 2;

// Selects the object for the painter's lifetime and deletes it afterwards.
class Selected {
 public:
  // Keeps the previously selected object so the destructor can restore it before deleting the new
  // one, since a GDI object must not be deleted while still selected into a DC.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(SelectObject(dc, object)) {}
  ~Selected() {
    SelectObject(dc_, old_);
    DeleteObject(object_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ old_;
};

// Fills a trapezoid narrowed by slant at the top, then draws a thinner inset outline closed by
// repeating its first point. Example: left 0, width 34, slant 2 gives top corners at 2 and 32 and
// bottom corners at 0 and 34.
void DrawBadge(HDC dc, const BadgeBox& box, int slant) {
  const int l = box.left;
  const int t = box.top;
  const int b = box.width;
  const int bh = box.height;
  const std::array<POINT, 4> outer = {POINT{l + slant, t}, POINT{l + b - slant, t}, POINT{l + b, t + bh},
                                      POINT{l, t + bh}};
  {
    const Selected pen(dc, CreatePen(PS_SOLID, kEdgePen, kBadgeEdge));
    const Selected brush(dc, CreateSolidBrush(kBadgeFill));
    Polygon(dc, outer.data(), static_cast<int>(outer.size()));
  }
  const std::array<POINT, 5> inner = {POINT{l + slant + 2, t + 3}, POINT{l + b - slant - 2, t + 3},
                                      POINT{l + b - 4, t + bh - 4}, POINT{l + 4, t + bh - 4},
                                      POINT{l + slant + 2, t + 3}};
  const Selected pen(dc, CreatePen(PS_SOLID, 1, kBadgeInner));
  Polyline(dc, inner.data(), static_cast<int>(inner.size()));
}

void DrawLetters(HDC dc, const BadgeBox& box) {
  constexpr UINT kCentred = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
  SetTextColor(dc, kBadgeLetterShadow);
  // Drawing the letters at all nine one-pixel offsets, centre included, leaves a dark rim around
  // the light letters drawn next.
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      RECT r{box.left + dx, box.top + dy, box.left + box.width + dx, box.top + box.height + dy};
      DrawTextW(dc, L"R1", -1, &r, kCentred);
    }
  }
  SetTextColor(dc, kBadgeLetters);
  RECT r{box.left, box.top, box.left + box.width, box.top + box.height};
  DrawTextW(dc, L"R1", -1, &r, kCentred);
}

void DrawState(HDC dc, RECT area, std::wstring_view text) {
  constexpr UINT kLeftCentred = DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX;
  const int length = static_cast<int>(text.size());
  // The shadow is the same text moved 2 pixels right and down, drawn first so the main text covers
  // it.
  RECT shadow{area.left + 2, area.top + 2, area.right + 2, area.bottom + 2};
  SetTextColor(dc, kTextShadow);
  DrawTextW(dc, text.data(), length, &shadow, kLeftCentred);
  SetTextColor(dc, kText);
  DrawTextW(dc, text.data(), length, &area, kLeftCentred);
}

}  // namespace

BadgeBox BadgeFor(int fontHeight, int textWidth, int clientWidth, int clientHeight) {
  // The badge is 1.7 by 1.3 font heights and each gap is a third of one. Example: font 20, text
  // 100, client 400x30 gives b 34, bh 26, g 6, left 400-(100+34+12)=254, top 2.
  const int b = 17 * fontHeight / 10;
  const int bh = 13 * fontHeight / 10;
  const int g = fontHeight / 3;
  int left = clientWidth - (textWidth + b + 2 * g);
  // A text too wide for the client would push the badge off the left edge; it is pinned at 3
  // instead, and the text is then limited to what remains.
  if (left < kMinLeft) left = kClampedLeft;
  return {left, (clientHeight - bh) / 2, b, bh};
}

void PaintFooter(HDC dc, const RECT& client, int fontHeight, std::wstring_view text) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // A negative height requests that character height rather than cell height.
  const Selected font(dc, CreateFontW(-fontHeight, 0, 0, 0, kFontWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                      DEFAULT_PITCH, L"Segoe UI"));
  // Transparent mode keeps the text cells from painting over the badge and the black field.
  SetBkMode(dc, TRANSPARENT);
  SIZE extent{};
  // Measured with the new font selected, so the width matches what DrawState draws.
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &extent);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const BadgeBox box = BadgeFor(fontHeight, extent.cx, width, height);
  // The slant is a seventh of the font height, for example 2 for 20.
  DrawBadge(dc, box, fontHeight / 7);
  DrawLetters(dc, box);
  const int gap = fontHeight / 3;
  DrawState(dc, RECT{box.left + box.width + gap, client.top, client.right, client.bottom}, text);
}

}  // namespace vesk::extra::Footer
