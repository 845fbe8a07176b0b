// Layout and hit testing of the main window.
#include "installer/window/window_layout.h"

#include "installer/window/app.h"

namespace {

constexpr int CardLeftEven = 32;
constexpr int CardLeftOdd = 438;
constexpr int CardTop = 172;
constexpr int CardPitch = 182;
constexpr int CardWidth = 390;
constexpr int CardHeight = 168;
constexpr RECT CheckboxInCard = {352, 16, 374, 38};
constexpr RECT DropZoneInCard = {20, 92, 370, 152};
constexpr int FitMargin = 16;

POINT CardOrigin(int card) { return {card % 2 ? CardLeftOdd : CardLeftEven, CardTop + CardPitch * (card / 2)}; }

RECT Offset(const RECT& r, POINT origin) {
  return {origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom};
}

}  // namespace

const ButtonDesign Buttons[ButtonCount] = {
    {L"Change", {724, 116, 820, 150}},  {L"Repair", {352, 734, 444, 774}},  {L"Uninstall", {452, 734, 564, 774}},
    {L"Install", {700, 734, 828, 774}}, {L"Add zips", {700, 30, 828, 66}}, {L"Controls", {562, 30, 690, 66}},
    {L"Update", {576, 734, 688, 774}},
};

RECT ButtonRects[ButtonCount];

int Scaled(int value, int dpi) { return MulDiv(value, dpi, DesignDpi); }

RECT ScaledRect(const RECT& design, int dpi) {
  return {Scaled(design.left, dpi), Scaled(design.top, dpi), Scaled(design.right, dpi), Scaled(design.bottom, dpi)};
}

RECT CardDesignRect(int card) { return Offset({0, 0, CardWidth, CardHeight}, CardOrigin(card)); }
RECT CheckboxDesignRect(int card) { return Offset(CheckboxInCard, CardOrigin(card)); }
RECT DropZoneDesignRect(int card) { return Offset(DropZoneInCard, CardOrigin(card)); }

int HitTestRects(const RECT* buttons, const RECT* cards, int x, int y) {
  const POINT point = {x, y};
  for (int i = 0; i < ButtonCount; ++i)
    if (PtInRect(&buttons[i], point)) return i;
  for (int i = 0; i < CardCount; ++i)
    if (PtInRect(&cards[i], point)) return HitCardFirst + i;
  return HitNothing;
}

int FitDpi(int screenDpi, int workWidth, int workHeight, int frameWidth, int frameHeight) {
  const int fitWidth = ((workWidth - frameWidth) - FitMargin) * DesignDpi / ClientDesignWidth;
  const int fitHeight = ((workHeight - frameHeight) - FitMargin) * DesignDpi / ClientDesignHeight;
  const int fit = fitWidth < fitHeight ? fitWidth : fitHeight;
  return fit > 0 && fit < screenDpi ? fit : screenDpi;
}

void LayoutWindow(int dpi) {
  for (int i = 0; i < ButtonCount; ++i) ButtonRects[i] = ScaledRect(Buttons[i].rect, dpi);
  for (int i = 0; i < CardCount; ++i) {
    Cards[i].card = ScaledRect(CardDesignRect(i), dpi);
    Cards[i].checkbox = ScaledRect(CheckboxDesignRect(i), dpi);
    Cards[i].dropZone = ScaledRect(DropZoneDesignRect(i), dpi);
  }
}

int HitTest(int x, int y) {
  RECT cards[CardCount];
  for (int i = 0; i < CardCount; ++i) cards[i] = Cards[i].card;
  return HitTestRects(ButtonRects, cards, x, y);
}

int CardAt(int x, int y) {
  const POINT point = {x, y};
  for (int i = 0; i < CardCount; ++i)
    if (PtInRect(&Cards[i].card, point)) return i;
  return -1;
}
