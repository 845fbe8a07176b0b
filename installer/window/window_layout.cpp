// Layout and hit testing of the main window.
#include "installer/window/window_layout.h"

#include "installer/window/app.h"

namespace {

// Design coordinates at 96 DPI. Cards sit in two columns, even indices on the left and odd on the
// right, one row every CardPitch.
constexpr int CardLeftEven = 32;
constexpr int CardLeftOdd = 438;
constexpr int CardTop = 172;
constexpr int CardPitch = 182;
constexpr int CardWidth = 390;
constexpr int CardHeight = 168;
// The checkbox and drop zone are given relative to their card's top-left corner.
constexpr RECT CheckboxInCard = {352, 16, 374, 38};
constexpr RECT DropZoneInCard = {20, 92, 370, 152};
constexpr int FitMargin = 16;
// A single ellipsis character.
constexpr wchar_t Ellipsis[] = L"\u2026";

// Adds word to the lines, breaking it by characters when it is wider than a line.
void AddWord(std::vector<std::wstring>& lines, std::wstring& line, const std::wstring& word, int width,
             const MeasureText& measure) {
  const std::wstring joined = line.empty() ? word : line + L" " + word;
  if (measure(joined) <= width) {
    line = joined;
    return;
  }
  // The current line is closed before the word is broken into pieces.
  if (!line.empty()) lines.push_back(line);
  line.clear();
  for (wchar_t c : word) {
    // A character wider than the whole line still gets a line of its own, because an empty line
    // always takes one character.
    if (!line.empty() && measure(line + c) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += c;
  }
}

// text with cut characters taken out of its middle and an ellipsis in their place.
std::wstring CutMiddle(const std::wstring& text, size_t cut) {
  // cut must not exceed the size. Example: a 10-character text with cut 4 keeps 6, the first 3 and
  // the last 3 around the ellipsis. With cut equal to the size, only the ellipsis is left.
  const size_t kept = text.size() - cut;
  const size_t head = kept / 2;
  return text.substr(0, head) + Ellipsis + text.substr(text.size() - (kept - head));
}

// Card 3 is odd, so it starts at x 438 in row 1, at y 172 + 182 = 354.
POINT CardOrigin(int card) { return {card % 2 ? CardLeftOdd : CardLeftEven, CardTop + CardPitch * (card / 2)}; }

RECT Offset(const RECT& r, POINT origin) {
  return {origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom};
}

}  // namespace

// The order must follow ButtonIndex, because HitTest returns the array index and Click switches on
// it.
const ButtonDesign Buttons[ButtonCount] = {
    {L"Change", {724, 116, 820, 150}},  {L"Repair", {352, 734, 444, 774}},  {L"Uninstall", {452, 734, 564, 774}},
    {L"Install", {700, 734, 828, 774}}, {L"Add zips", {700, 30, 828, 66}}, {L"Controls", {562, 30, 690, 66}},
    {L"Update", {576, 734, 688, 774}},
};

// These are zero rectangles until LayoutWindow runs, and PtInRect finds no point in them.
RECT ButtonRects[ButtonCount];

// At 144 DPI, 860 becomes MulDiv(860, 144, 96) = 1290.
int Scaled(int value, int dpi) { return MulDiv(value, dpi, DesignDpi); }

RECT ScaledRect(const RECT& design, int dpi) {
  return {Scaled(design.left, dpi), Scaled(design.top, dpi), Scaled(design.right, dpi), Scaled(design.bottom, dpi)};
}

RECT CardDesignRect(int card) { return Offset({0, 0, CardWidth, CardHeight}, CardOrigin(card)); }
RECT CheckboxDesignRect(int card) { return Offset(CheckboxInCard, CardOrigin(card)); }
RECT DropZoneDesignRect(int card) { return Offset(DropZoneInCard, CardOrigin(card)); }

int HitTestRects(const RECT* buttons, const RECT* cards, int x, int y) {
  const POINT point = {x, y};
  // Buttons are tested before cards, so a point inside both returns the button.
  for (int i = 0; i < ButtonCount; ++i)
    if (PtInRect(&buttons[i], point)) return i;
  for (int i = 0; i < CardCount; ++i)
    if (PtInRect(&cards[i], point)) return HitCardFirst + i;
  return HitNothing;
}

int FitDpi(int screenDpi, int workWidth, int workHeight, int frameWidth, int frameHeight) {
  // Example: a 1366 × 728 work area with a 16 × 39 frame gives (1366 - 16 - 16) × 96 / 860 = 148
  // and (728 - 39 - 16) × 96 / 794 = 81.
  const int fitWidth = ((workWidth - frameWidth) - FitMargin) * DesignDpi / ClientDesignWidth;
  const int fitHeight = ((workHeight - frameHeight) - FitMargin) * DesignDpi / ClientDesignHeight;
  const int fit = fitWidth < fitHeight ? fitWidth : fitHeight;
  // In that example 81 is below a screen DPI of 96 and is used. A fit of zero or less, from a work
  // area smaller than the frame, falls back to the screen DPI.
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
  // Copied into a contiguous array, because the card rectangles sit inside the card records.
  for (int i = 0; i < CardCount; ++i) cards[i] = Cards[i].card;
  return HitTestRects(ButtonRects, cards, x, y);
}

int CardAt(int x, int y) {
  const POINT point = {x, y};
  for (int i = 0; i < CardCount; ++i)
    if (PtInRect(&Cards[i].card, point)) return i;
  return -1;
}

std::vector<std::wstring> WrapText(const std::wstring& text, int width, const MeasureText& measure) {
  std::vector<std::wstring> lines;
  std::wstring line;
  size_t start = 0;
  // The <= lets the text after the last space be read as a word. "a  b" yields "a", then an empty
  // piece that is skipped, then "b".
  while (start <= text.size()) {
    size_t end = text.find(L' ', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) AddWord(lines, line, text.substr(start, end - start), width, measure);
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::wstring> FitStatusLines(const std::wstring& text, int width, int maxLines, const MeasureText& measure) {
  const auto fits = [&](const std::wstring& t) { return int(WrapText(t, width, measure).size()) <= maxLines; };
  // A text that fits is wrapped whole, with no ellipsis.
  if (fits(text)) return WrapText(text, width, measure);
  // The fewest characters to take out: found by halving, then made sure of.
  size_t low = 1;
  size_t high = text.size();
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (fits(CutMiddle(text, mid))) high = mid;
    else low = mid + 1;
  }
  while (low < text.size() && !fits(CutMiddle(text, low))) ++low;
  return WrapText(CutMiddle(text, low), width, measure);
}
