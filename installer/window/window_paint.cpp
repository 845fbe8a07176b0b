// The main window is redrawn whole on every invalidation (a worker's progress arrives
// often), so it is drawn into a memory bitmap and copied in one BitBlt to avoid flicker.
#include "installer/window/window_paint.h"

#include <cwchar>
#include <string>
#include <vector>

#include "installer/window/app.h"
#include "installer/window/window_layout.h"

namespace {

// Indexes FontDesigns and Fonts, with FontCount as their size.
enum FontIndex { FontTitle, FontSmallBold, FontCardTitle, FontBody, FontSmall, FontButton, FontCount };

struct FontDesign {
  int height;
  int weight;
};
// Character heights in design pixels, scaled in CreateWindowFonts, and weights, both in FontIndex
// order.
constexpr FontDesign FontDesigns[FontCount] = {{30, 900}, {11, 600}, {17, 600}, {13, 400}, {11, 400}, {14, 600}};
// Null until CreateWindowFonts runs.
HFONT Fonts[FontCount];

constexpr UINT TextLine = DT_SINGLELINE | DT_NOPREFIX;
constexpr UINT TextCentred = TextLine | DT_CENTER | DT_VCENTER;
// The title's shear: each pixel down moves the text 0.21 pixels to the left.
constexpr float TitleSlant = 0.21f;
// The design y at which the shear moves nothing.
constexpr int TitleSlantOrigin = 26;
// The header corner is drawn as 24 right-aligned strips, the first 12 in one colour and the rest
// in another.
constexpr int CornerSteps = 24;
constexpr int CornerNearSteps = 12;
constexpr int PillPercent = 18;
constexpr int HoverBorderPercent = 60;
constexpr int BusyPercent = 45;
// Matches the %.95ls precision used in PaintDropZone.
constexpr size_t ExpectedZipMost = 95;
constexpr wchar_t CheckMark[] = L"\u2713";

int S(int value) { return Scaled(value, DpiScale); }

// The warning state's pill, as the game.exe pill shows it.
COLORREF IncompletePill() { return MixColour(palette::Warning, palette::Panel, PillPercent); }

RECT SR(int left, int top, int right, int bottom) { return ScaledRect({left, top, right, bottom}, DpiScale); }

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Leaves the font selected in dc, so later measuring uses whatever font Text last chose.
void Text(HDC dc, const wchar_t* text, RECT r, FontIndex font, COLORREF colour, UINT format) {
  SelectObject(dc, Fonts[font]);
  SetTextColor(dc, colour);
  DrawTextW(dc, text, -1, &r, format);
}

const wchar_t* FileNameOf(const wchar_t* path) {
  const wchar_t* slash = wcsrchr(path, L'\\');
  return slash ? slash + 1 : path;
}

// Draws the outline only, because NULL_BRUSH leaves the inside as already painted. The old pen is
// put back before the new one is deleted, since a selected pen must not be deleted.
void DashedRoundRect(HDC dc, const RECT& r, COLORREF colour, int radius) {
  HPEN pen = CreatePen(PS_DASH, 1, colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int corner = S(radius);
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void PaintTitle(HDC dc) {
  // World transforms need GM_ADVANCED.
  SetGraphicsMode(dc, GM_ADVANCED);
  // The transform maps x to x - 0.21 y + 0.21 S(26). At 96 DPI the row at y 26 stays put and the
  // bottom at y 66 moves 8.4 pixels left, so the title leans forward.
  XFORM slant = {1.0f, 0.0f, -TitleSlant, 1.0f, TitleSlant * float(S(TitleSlantOrigin)), 0.0f};
  SetWorldTransform(dc, &slant);
  Text(dc, L"OSTREL", SR(32, 22, 432, 66), FontTitle, palette::BrightText, TextLine);
  // The transform goes back to identity before GM_COMPATIBLE is set, which requires it.
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetGraphicsMode(dc, GM_COMPATIBLE);
}

void PaintHeader(HDC dc, const RECT& client) {
  FillSolid(dc, client, palette::Background);
  for (int k = 0; k < CornerSteps; ++k) {
    // Strip k starts S(420 - 6k) left of the right edge and is S(6 + 4k) tall. Strip 0 is 420 wide
    // and 6 tall, strip 23 is 282 wide and 98 tall, and each later strip is drawn over the earlier
    // ones.
    const RECT step = {client.right - S(420 - 6 * k), 0, client.right, S(6 + 4 * k)};
    FillSolid(dc, step, k < CornerNearSteps ? palette::CornerNear : palette::CornerFar);
  }
  PaintTitle(dc);
  FillSolid(dc, SR(34, 72, 154, 75), palette::Accent);
  Text(dc, L"I N S T A L L E R      1.5", SR(34, 80, 434, 98), FontSmallBold, palette::MutedText, TextLine);
  Text(dc, L"Each zip goes to its card. Nothing is downloaded.", SR(200, 40, 550, 58), FontSmall, palette::MutedText,
       TextLine | DT_RIGHT);
}

void PaintGameFolder(HDC dc) {
  const RECT panel = SR(32, 108, 828, 158);
  FillRoundRect(dc, panel.left, panel.top, panel.right, panel.bottom, palette::Panel, palette::Border, 14);
  Text(dc, L"GAME FOLDER", SR(48, 114, 248, 128), FontSmall, palette::MutedText, TextLine);
  const RECT folder = SR(48, 130, 548, 150);
  // ShortenedFolder measures with the font already in dc, so FontBody is selected before it is
  // called.
  SelectObject(dc, Fonts[FontBody]);
  Text(dc, ShortenedFolder(dc, GameFolder, folder.right - folder.left).c_str(), folder, FontBody, palette::BrightText,
       TextLine);
  const COLORREF state = KnownExe ? palette::Good : palette::Warning;
  const RECT pill = SR(566, 122, 712, 144);
  // The pill is filled with 18% of the state colour mixed into the panel colour, and bordered with
  // the full state colour.
  FillRoundRect(dc, pill.left, pill.top, pill.right, pill.bottom, MixColour(state, palette::Panel, PillPercent), state,
                22);
  Text(dc, KnownExe ? L"Tarn 1.10C" : L"Unknown game.exe", pill, FontSmall, state, TextCentred);
}

void PaintDropZone(HDC dc, const InstallerCard& card) {
  const RECT& zone = card.dropZone;
  // An empty zipPath means no zip has been chosen for the card.
  const bool hasZip = card.zipPath[0] != 0;
  DashedRoundRect(dc, zone, hasZip ? card.accent : palette::MutedText, 12);
  const RECT first = {zone.left + S(14), zone.top + S(8), zone.right - S(14), zone.top + S(30)};
  const RECT second = {zone.left + S(14), zone.top + S(31), zone.right - S(14), zone.bottom - S(6)};
  if (hasZip) {
    Text(dc, FileNameOf(card.zipPath), first, FontBody, palette::BrightText, TextLine | DT_END_ELLIPSIS);
    // The label takes the Good colour for an official zip and the Warning colour otherwise.
    Text(dc, card.label, second, FontSmall, card.official ? palette::Good : palette::Warning,
         TextLine | DT_END_ELLIPSIS);
    return;
  }
  wchar_t prompt[ExpectedZipMost + 16];
  // %.95ls caps the expected name at 95 characters, so "Drop ", the name and " here" fit the
  // buffer. The last slot is zeroed because _snwprintf leaves a cut text unterminated.
  _snwprintf(prompt, sizeof prompt / sizeof prompt[0] - 1, L"Drop %.95ls here", card.expectedZip);
  prompt[sizeof prompt / sizeof prompt[0] - 1] = 0;
  Text(dc, prompt, first, FontBody, palette::MutedText, TextCentred);
  Text(dc, L"or click to browse", second, FontSmall, palette::DimText, TextCentred);
}

void PaintCard(HDC dc, int index, bool busy) {
  const InstallerCard& card = Cards[index];
  const RECT& r = card.card;
  // There is no hover look while busy, matching the ignored clicks.
  const bool hovered = !busy && HoverIndex == HitCardFirst + index;
  FillRoundRect(dc, r.left, r.top, r.right, r.bottom, hovered ? palette::PanelHover : palette::Panel,
                hovered ? MixColour(card.accent, palette::Border, HoverBorderPercent) : palette::Border, 18);
  // An accent bar 4 design pixels wide down the card's left edge, stopping 18 short of each end.
  FillSolid(dc, {r.left + S(1), r.top + S(18), r.left + S(5), r.bottom - S(18)}, card.accent);
  Text(dc, card.name, {r.left + S(20), r.top + S(14), r.right - S(140), r.top + S(40)}, FontCardTitle,
       palette::BrightText, TextLine);
  Text(dc, card.description, {r.left + S(20), r.top + S(42), r.right - S(20), r.top + S(84)}, FontSmall,
       palette::MutedText, DT_WORDBREAK | DT_NOPREFIX);

  const RECT pill = {r.right - S(144), r.top + S(17), r.right - S(46), r.top + S(37)};
  // Three states: a log whose journal finished, a log whose journal did not, and no log at all.
  if (card.installed && !card.incomplete) {
    FillRoundRect(dc, pill.left, pill.top, pill.right, pill.bottom, palette::InstalledPill, palette::Good, 20);
    Text(dc, L"Installed", pill, FontSmall, palette::Good, TextCentred);
  } else if (card.installed) {
    FillRoundRect(dc, pill.left, pill.top, pill.right, pill.bottom, IncompletePill(), palette::Warning, 20);
    Text(dc, L"Incomplete", pill, FontSmall, palette::Warning, TextCentred);
  } else {
    FillRoundRect(dc, pill.left, pill.top, pill.right, pill.bottom, palette::NotInstalledPill, palette::Border, 20);
    Text(dc, L"Not installed", pill, FontSmall, palette::MutedText, TextCentred);
  }

  const RECT& box = card.checkbox;
  if (card.ticked) {
    FillRoundRect(dc, box.left, box.top, box.right, box.bottom, card.accent, card.accent, 8);
    Text(dc, CheckMark, box, FontBody, palette::Background, TextCentred);
  } else {
    FillRoundRect(dc, box.left, box.top, box.right, box.bottom, palette::Panel, palette::MutedText, 8);
  }
  PaintDropZone(dc, card);
}

void PaintProgressAndStatus(HDC dc) {
  const RECT track = SR(32, 720, 828, 724);
  FillSolid(dc, track, palette::PanelHover);
  int permille = ProgressPermille;
  // Clamped to 0–1000, so 500 fills half the track.
  permille = permille < 0 ? 0 : permille > 1000 ? 1000 : permille;
  FillSolid(dc, {track.left, track.top, track.left + (track.right - track.left) * permille / 1000, track.bottom},
            palette::Accent);
  wchar_t status[StatusCapacity];
  // Painted from a local copy of the status text.
  CopyStatus(status);
  PaintStatusText(dc, status);
}

void PaintButton(HDC dc, int index, bool busy) {
  // Install and Add zips are drawn filled with the accent colour.
  const bool primary = index == ButtonInstall || index == ButtonAddZips;
  const bool hovered = !busy && HoverIndex == index;
  COLORREF fill;
  COLORREF border;
  COLORREF label;
  if (primary) {
    fill = hovered ? palette::AccentHover : palette::Accent;
    border = fill;
    label = palette::Background;
  } else {
    fill = hovered ? palette::PanelHover : palette::Panel;
    border = hovered ? palette::MutedText : palette::Border;
    label = busy ? palette::MutedText : palette::BrightText;
  }
  // While busy, every fill is mixed 45% with the background. Primary borders are mixed too,
  // because their border equals their fill.
  if (busy) {
    fill = MixColour(fill, palette::Background, BusyPercent);
    if (primary) border = MixColour(border, palette::Background, BusyPercent);
  }
  const RECT& r = ButtonRects[index];
  FillRoundRect(dc, r.left, r.top, r.right, r.bottom, fill, border, 12);
  Text(dc, Buttons[index].label, r, FontButton, label, TextCentred);
}

int StatusLineHeight(HDC dc) {
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  // Never 0, because StatusLines divides the area height by it.
  return metrics.tmHeight > 0 ? int(metrics.tmHeight) : 1;
}

}  // namespace

RECT StatusRect() { return SR(32, 734, 344, 774); }

std::vector<std::wstring> StatusLines(HDC dc, const wchar_t* text) {
  const RECT area = StatusRect();
  // This selects FontSmall, which PaintStatusText then measures and draws with, so StatusLines
  // must run first.
  SelectObject(dc, Fonts[FontSmall]);
  const int lineHeight = StatusLineHeight(dc);
  const int height = area.bottom - area.top;
  // At least one line: an area 40 pixels high with 15-pixel lines gives 2.
  const int maxLines = height / lineHeight > 1 ? height / lineHeight : 1;
  const auto measure = [dc](const std::wstring& t) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, t.c_str(), int(t.size()), &size);
    return int(size.cx);
  };
  return FitStatusLines(text, area.right - area.left, maxLines, measure);
}

void PaintStatusText(HDC dc, const wchar_t* text) {
  const RECT area = StatusRect();
  const std::vector<std::wstring> lines = StatusLines(dc, text);
  SetTextColor(dc, palette::MutedText);
  const int lineHeight = StatusLineHeight(dc);
  const int height = area.bottom - area.top;
  // The block of lines is centred vertically in the status area.
  int top = area.top + (height - lineHeight * int(lines.size())) / 2;
  for (const std::wstring& line : lines) {
    RECT r = {area.left, top, area.right, top + lineHeight};
    DrawTextW(dc, line.c_str(), -1, &r, TextLine);
    top += lineHeight;
  }
}

std::wstring ShortenedFolder(HDC dc, const wchar_t* folder, int width) {
  std::wstring text = folder;
  // Without its last "\" the folder's own name is the path's last element, the one a
  // path ellipsis keeps.
  if (text.size() > 1 && text.back() == L'\\') text.pop_back();
  std::vector<wchar_t> shown(text.begin(), text.end());
  shown.resize(text.size() + 5, 0);  // DT_MODIFYSTRING may add up to four characters
  // Drawn once where nothing shows, for the shortened text it leaves in the buffer.
  HDC scratch = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(scratch, GetCurrentObject(dc, OBJ_FONT));
  // One pixel high and width wide, because only the width matters to the path ellipsis.
  RECT r = {0, 0, width, 1};
  // The count passed is the text's own length, not the enlarged buffer's. DrawTextW writes the
  // shortened, zero-terminated text back into shown.
  DrawTextW(scratch, shown.data(), int(text.size()), &r, TextLine | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
  SelectObject(scratch, old);
  DeleteDC(scratch);
  // Copied into the returned string up to the first zero.
  return shown.data();
}

COLORREF MixColour(COLORREF a, COLORREF b, int percent) {
  // Example: a = 200 and b = 40 at 18 percent gives (3600 + 3280) / 100 = 68.
  const auto channel = [percent](int x, int y) { return (x * percent + y * (100 - percent)) / 100; };
  return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
             channel(GetBValue(a), GetBValue(b)));
}

void CreateWindowFonts(int dpi) {
  for (int i = 0; i < FontCount; ++i) {
    // Fonts made for an earlier DPI are deleted before the new ones are created.
    if (Fonts[i]) DeleteObject(Fonts[i]);
    // A negative height asks for that character height in pixels, so 13 at 144 DPI gives 20.
    Fonts[i] = CreateFontW(-Scaled(FontDesigns[i].height, dpi), 0, 0, 0, FontDesigns[i].weight, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                           L"Segoe UI");
  }
}

void FillRoundRect(HDC dc, int left, int top, int right, int bottom, COLORREF fill, COLORREF border, int radius) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, border);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // Same as S(radius).
  const int corner = MulDiv(radius, DpiScale, DesignDpi);
  RoundRect(dc, left, top, right, bottom, corner, corner);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void PaintMainWindow(HWND window) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made compatible with the screen DC, because a new memory DC holds only a 1 × 1
  // monochrome bitmap.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  // The old font is saved so it can be put back before the DC is deleted.
  HGDIOBJ oldFont = SelectObject(dc, Fonts[FontBody]);
  // Text is drawn over the panels without a background box.
  SetBkMode(dc, TRANSPARENT);

  // Read once, so every part of one frame agrees on the busy look.
  const bool busy = BusyFlag != 0;
  // Painted back to front: background and header, game folder, cards, progress and status, then
  // buttons.
  PaintHeader(dc, client);
  PaintGameFolder(dc);
  for (int i = 0; i < CardCount; ++i) PaintCard(dc, i, busy);
  PaintProgressAndStatus(dc);
  for (int i = 0; i < ButtonCount; ++i) PaintButton(dc, i, busy);

  // The finished frame reaches the screen in one copy.
  BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldFont);
  // The bitmap is selected out before it is deleted.
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(window, &ps);
}
