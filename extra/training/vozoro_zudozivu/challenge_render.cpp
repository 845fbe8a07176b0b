/*
 * Renders the challenge overlay elements. Each is drawn with GDI in white onto a black canvas,
 * converted by ConvertStrip, ConvertExerciseBox, ComposeSuccessFlash or ConvertChallengeList into
 * coloured translucent pixels, and then topped with the button discs that DrawCommandNotation
 * queued while drawing. Every renderer keeps the same order: BeginCanvas clears the canvas and the
 * glyph queue and points the glyph code at the canvas, then the drawing, then GdiFlush, then the
 * conversion that reads the canvas, then DrawButtonGlyphs (which reuses the canvas for letters),
 * and last EndCanvas. The strip, the exercise box and the flash share g_canvas; the list panel has
 * its own canvas, fonts and texture in g_list.
 */
#include "extra/training/vozoro_zudozivu/challenge_render.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "extra/training/vozoro_zudozivu/challenge_overlay.h"
#include "extra/training/vozoro_zudozivu/challenge_pixels.h"
#include "extra/training/vozoro_zudozivu/challenge_texts.h"
#include "extra/training/vozoro_zudozivu/command_glyphs.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"
#include "extra/training/vozoro_zudozivu/overlay_draw.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
// Single line, centred vertically in its rectangle; DT_NOPREFIX keeps an ampersand from being
// taken as a mnemonic underline.
constexpr UINT kLineFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr wchar_t kFlashWord[] = L"GOOD!";

// Strip places on the 1920-pixel reference width, and its box's share of the height.
constexpr int kReferenceWidth = 1920;
// Scaled by width / 1920 with truncation: at 1280 pixels the text starts at 1280 x 128 / 1920 = 85
// and the box at 462.
constexpr int kStripTextLeft = 128;
constexpr int kStripBoxLeft = 693;
constexpr int kStripBoxPercent = 52;
// The exercise box's markers, in hundredths of a line's height.
constexpr int kMarkerPercent = 22;

// List fonts, in hundredths of a row's height.
constexpr int kListTitlePercent = 70;
// With a 40-pixel row the title font is 28, the row font 23 and the button-letter font 17 pixels
// high.
constexpr int kListRowsPercent = 58;
constexpr int kListLettersPercent = 44;

// The list's own drawing state, separate from g_canvas; the texture's width and height are passed
// to EnsureOverlayTexture together with the texture.
struct ListResources {
  OverlayCanvas canvas;
  IDirect3DTexture9* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;
  HFONT title = nullptr;
  HFONT rows = nullptr;
  HFONT letters = nullptr;
};

// Render thread only; they live for the process.
OverlayCanvas g_canvas;
ListResources g_list;
FlashPlanes g_flashPlanes;

// Deletes the previous font before keeping the new one; GDI cannot delete a font that is still
// selected into a DC, which is why EndCanvas runs first.
void Remake(HFONT& font, HFONT made) {
  if (font != nullptr) DeleteObject(font);
  font = made;
}

void MakeListFonts(ListResources& list, int rowHeight) {
  Remake(list.title, CreateOverlayFont(rowHeight * kListTitlePercent / 100, 0, 900, true));
  Remake(list.rows, CreateOverlayFont(rowHeight * kListRowsPercent / 100, 0, 600, false));
  Remake(list.letters, CreateOverlayFont(rowHeight * kListLettersPercent / 100, 0, 700, false));
}

// Every element starts on a black canvas with no disc queued, drawing white shapes and
// white text on a transparent background.
void BeginCanvas(OverlayCanvas& canvas, HFONT font) {
  // Zeroes every pixel, so any pixel this element leaves undrawn has brightness 0 and no marks
  // from an earlier element remain.
  std::memset(canvas.pixels, 0, static_cast<size_t>(canvas.width) * canvas.height * sizeof *canvas.pixels);
  // Discs queued by an earlier element must not be composited onto this one.
  ClearButtonGlyphs();
  // DrawCommandNotation and DrawRingMarker draw through this DC, and DrawButtonGlyphs later reuses
  // these pixels as scratch space for the letters.
  SetGlyphTarget(canvas.dc, canvas.pixels);
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(canvas.dc, GetStockObject(WHITE_PEN));
  SetBkMode(canvas.dc, TRANSPARENT);
  SetTextColor(canvas.dc, kWhite);
  SelectObject(canvas.dc, font);
}

// The stock font goes back into the DC: a font still selected could not be deleted when
// the element's fonts are made anew.
void EndCanvas(HDC dc) { SelectObject(dc, GetStockObject(SYSTEM_FONT)); }

SIZE Extent(HDC dc, std::wstring_view text) {
  SIZE size{};
  // An empty view and a failed measurement both give a zero size, so callers add nothing to their
  // pen.
  if (text.empty() || !GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size)) size = {};
  return size;
}

// Text from x, centred in the line; returns its width.
int TextAt(HDC dc, std::wstring_view text, int x, int top, int height) {
  if (text.empty()) return 0;
  const SIZE size = Extent(dc, text);
  // In a 60-pixel line, text 24 pixels high starts 18 pixels below top.
  TextOutW(dc, x, top + (height - size.cy) / 2, text.data(), static_cast<int>(text.size()));
  return size.cx;
}

void TextEndingAt(HDC dc, std::wstring_view text, int right, int top, int height) {
  // The text is measured first so that its right edge lands on right.
  TextAt(dc, text, right - Extent(dc, text).cx, top, height);
}

int NotationWidth(std::string_view notation, int height) {
  // With draw false the notation is only laid out, measuring text characters with the glyph
  // target's DC; because it starts at x 0, the returned advance is the width.
  return DrawCommandNotation(notation.data(), notation.size(), 0, 0, height, false);
}

int DrawNotationText(HDC dc, const NotationText& text, int x, int top, int height) {
  // The pieces go left to right, each starting where the previous one ended, and an empty piece
  // adds no width; the result is the whole advance from x.
  int pen = x + TextAt(dc, text.before, x, top, height);
  pen += DrawCommandNotation(text.notation.data(), text.notation.size(), pen, top, height, true);
  pen += TextAt(dc, text.after, pen, top, height);
  return pen - x;
}

void NotationTextEndingAt(HDC dc, const NotationText& text, int right, int top, int height) {
  // Each piece is measured the same way DrawNotationText advances over it, so the drawn text ends
  // exactly at right.
  const int width = Extent(dc, text.before).cx + NotationWidth(text.notation, height) + Extent(dc, text.after).cx;
  DrawNotationText(dc, text, right - width, top, height);
}

bool CanvasHolds(int width, int height) {
  // The renderers never resize the shared canvas; EnsureOverlayDib must already have made it
  // exactly this size.
  return g_canvas.pixels != nullptr && g_canvas.width == width && g_canvas.height == height;
}

void ClearPixels(uint8_t* pixels, int pitch, int width, int height) {
  // Rows are stepped by pitch, which may exceed width x 4; a pixel with all four bytes zero is
  // transparent.
  for (int y = 0; y < height; ++y)
    std::memset(pixels + static_cast<ptrdiff_t>(y) * pitch, 0, static_cast<size_t>(width) * 4);
}

int32_t Count() { return static_cast<int32_t>(Challenges().size()); }

void DrawListRows(const ListResources& list, int width, int rows, int first, int rowHeight,
                  std::vector<RowInk>& inks) {
  HDC dc = list.canvas.dc;
  const std::vector<PunishChallenge>& challenges = Challenges();
  const bool open = ListOpen();
  // A challenge counts as running while an exercise is armed, and at any time while the list is
  // closed.
  const bool running = ExerciseArmed() || !open;
  // With a 40-pixel row the margin is 13 and the box side 20, so the box spans x 13 to 33 and sits
  // 10 pixels below the row top; the notation starts at x 40, past the box.
  const int margin = rowHeight / 3;
  const int side = rowHeight / 2;
  const auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  for (int row = 1; row <= rows; ++row) {
    const int32_t index = first + row - 1;
    // An index outside the list (negative, or past the end) leaves the row blank with the plain
    // grey ink.
    if (index < 0 || index >= Count()) {
      inks.push_back(ChallengeRowInk(false, false, false));
      continue;
    }
    const PunishChallenge& challenge = challenges[static_cast<size_t>(index)];
    const int top = row * rowHeight;
    const int boxTop = top + (rowHeight - side) / 2;
    const RECT box{margin, boxTop, margin + side, boxTop + side};
    // A cleared challenge gets a filled white box; otherwise only the box outline is drawn.
    if (challenge.cleared != 0) {
      FillRect(dc, &box, white);
    } else {
      FrameRect(dc, &box, white);
    }
    const std::string_view notation = ChallengeNotation(challenge);
    DrawCommandNotation(notation.data(), notation.size(), rowHeight, top, rowHeight, true);
    const NotationText status = ListStatus(challenge);
    if (!status.Empty()) NotationTextEndingAt(dc, status, width - margin, top, rowHeight);
    inks.push_back(ChallengeRowInk(challenge.cleared != 0, running && index == CurrentChallenge(),
                                   open && index == Selection()));
  }
}

void DrawList(ListResources& list, int width, int height, int rows, int first, uint8_t* pixels, int pitch) {
  // The header and the footer take one row each: a 480-pixel panel with 10 rows has rows of 480 /
  // 12 = 40 pixels.
  const int rowHeight = height / (rows + 2);
  const int margin = rowHeight / 3;
  HDC dc = list.canvas.dc;
  BeginCanvas(list.canvas, list.title);
  const bool open = ListOpen();
  long cleared = 0;
  // Adds up each challenge's cleared field as it stands.
  for (const PunishChallenge& challenge : Challenges()) cleared += static_cast<long>(challenge.cleared);
  RECT header{margin, 0, width - margin, rowHeight};
  const std::wstring title = ListTitle(open, CurrentChallenge(), Count());
  const std::wstring clearedText = ListClearedCount(cleared, Count());
  // The title and the count share the header rectangle, one aligned left and the other right.
  DrawTextW(dc, title.c_str(), -1, &header, DT_LEFT | kLineFormat);
  DrawTextW(dc, clearedText.c_str(), -1, &header, DT_RIGHT | kLineFormat);

  SelectObject(dc, list.rows);
  // The header ink comes first, then one ink per row from DrawListRows, then the footer ink: rows
  // + 2 inks in all, one per row band.
  std::vector<RowInk> inks{kHeaderInk};
  DrawListRows(list, width, rows, first, rowHeight, inks);
  TextAt(dc, ListFooter(open), margin, (rows + 1) * rowHeight, rowHeight);
  inks.push_back(kFooterInk);
  // GDI may batch its drawing; the flush makes the DIB's bytes complete before
  // ConvertChallengeList reads them.
  GdiFlush();
  ConvertChallengeList(list.canvas.pixels, width, height, rowHeight, inks, pixels, pitch);
  // This must follow the conversion, because it clears and redraws a square of the canvas for each
  // button letter.
  DrawButtonGlyphs(pixels, pitch, width, height, list.letters);
  EndCanvas(dc);
}

}  // namespace

bool EnsureOverlayDib(int width, int height) { return g_canvas.Ensure(width, height); }

bool RenderChallengeList(IDirect3DDevice9* device, int width, int height, int rows, int first) {
  ListResources& list = g_list;
  // A rows value of 0 is accepted; it gives a header and a footer of height / 2 each.
  if (device == nullptr || width <= 0 || height <= 0 || rows < 0) return false;
  // Fonts are made only here, when the canvas is first made or resized, from the row height of
  // that call.
  if (list.canvas.pixels == nullptr || list.canvas.width != width || list.canvas.height != height) {
    if (!list.canvas.Ensure(width, height)) return false;
    MakeListFonts(list, height / (rows + 2));
  }
  // Makes or remakes the texture at width x height; on failure nothing has been drawn.
  if (!EnsureOverlayTexture(device, &list.texture, &list.textureWidth, &list.textureHeight, width, height))
    return false;
  D3DLOCKED_RECT locked{};
  if (FAILED(list.texture->LockRect(0, &locked, nullptr, 0))) return false;
  // Draws straight into the locked texture, stepping rows by its pitch.
  DrawList(list, width, height, rows, first, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
  list.texture->UnlockRect(0);
  return true;
}

IDirect3DTexture9* ChallengeListTexture() { return g_list.texture; }
void ReleaseChallengeListTexture() { ReleaseOverlayTexture(&g_list.texture); }

void RenderChallengeStrip(uint8_t* pixels, int pitch, int width, int height, const PunishChallenge* challenge,
                          bool highlight) {
  if (pixels == nullptr) return;
  // Without a challenge, or with a canvas of another size, the element is cleared to transparent
  // instead of keeping old pixels.
  if (challenge == nullptr || !CanvasHolds(width, height)) {
    ClearPixels(pixels, pitch, width, height);
    return;
  }
  const OverlayFonts& fonts = ElementFonts();
  HDC dc = g_canvas.dc;
  BeginCanvas(g_canvas, fonts.strip[0]);
  const int textLeft = width * kStripTextLeft / kReferenceWidth;
  const std::string_view notation = ChallengeNotation(*challenge);
  // The notation and the counter share one line the full strip height; the counter starts where
  // the notation's advance ends.
  const int drawn = DrawCommandNotation(notation.data(), notation.size(), textLeft, 0, height, true);
  TextAt(dc, StripCounter(CurrentChallenge(), Count()), textLeft + drawn, 0, height);

  StripLayout layout;
  // The box side is 52% of the height and the box is centred vertically: at height 60 the side is
  // 31 and the top 14.
  const int s = height * kStripBoxPercent / 100;
  layout.boxSide = s;
  layout.boxLeft = width * kStripBoxLeft / kReferenceWidth;
  layout.boxTop = (height - s) / 2;
  const RECT box{layout.boxLeft, layout.boxTop, layout.boxLeft + s, layout.boxTop + s};
  FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (challenge->cleared != 0) {
    const int l = layout.boxLeft;
    const int t = layout.boxTop;
    // A six-point check mark inside the box, filled with the white stock brush; at side 31 its
    // first points are (l+6, t+15), (l+12, t+23) and (l+27, t+5).
    const POINT tick[6] = {{l + s / 5, t + s / 2},          {l + 2 * s / 5, t + 3 * s / 4},
                           {l + 9 * s / 10, t + s / 6},     {l + 9 * s / 10, t + s / 3},
                           {l + 2 * s / 5, t + 9 * s / 10}, {l + s / 5, t + 2 * s / 3}};
    Polygon(dc, tick, 6);
  }
  // The message starts half a strip height past the box; ConvertStrip colours from this x onward
  // as the message.
  layout.messageX = layout.boxLeft + s + height / 2;
  // The highlighted message uses the third strip font; strip[1] is the font for the button
  // letters.
  if (highlight) SelectObject(dc, fonts.strip[2]);
  TextAt(dc, StripMessage(*challenge, highlight), layout.messageX, 0, height);
  GdiFlush();
  ConvertStrip(g_canvas.pixels, width, height, layout, challenge->cleared != 0, highlight, pixels, pitch);
  DrawButtonGlyphs(pixels, pitch, width, height, fonts.strip[1]);
  EndCanvas(dc);
}

void RenderExerciseBox(uint8_t* pixels, int pitch, int width, int height, const PunishChallenge* challenge,
                       bool firstFilled, bool secondFilled) {
  if (pixels == nullptr) return;
  if (challenge == nullptr || !CanvasHolds(width, height)) {
    ClearPixels(pixels, pitch, width, height);
    return;
  }
  const OverlayFonts& fonts = ElementFonts();
  HDC dc = g_canvas.dc;
  BeginCanvas(g_canvas, fonts.box[0]);
  const int line = height / 2;
  const int markerX = 3 * line / 4;
  const int radius = line * kMarkerPercent / 100;
  const int textX = 3 * line / 2;
  const int right = width - height / 6;
  // Marker centres sit at the middle of each line, at height / 4 and at height / 4 + line.
  DrawRingMarker(markerX, height / 4, radius, firstFilled);
  DrawNotationText(dc, {std::wstring(kBoxBlock), ChallengeNotation(*challenge), {}}, textX, 0, line);
  TextEndingAt(dc, BoxDelay(challenge->learnedDelay), right, 0, line);
  const BoxSecondLine second = ExerciseBoxSecondLine(*challenge);
  if (second.shown) {
    DrawRingMarker(markerX, height / 4 + line, radius, secondFilled);
    DrawNotationText(dc, second.left, textX, line, line);
    TextEndingAt(dc, second.right, right, line, line);
  }
  GdiFlush();
  // ConvertExerciseBox also receives second.shown, so a hidden second line stays transparent.
  ConvertExerciseBox(g_canvas.pixels, width, height, second.shown, pixels, pitch);
  DrawButtonGlyphs(pixels, pitch, width, height, fonts.box[1]);
  EndCanvas(dc);
}

void RenderSuccessFlash(uint8_t* pixels, int pitch, int width, int height) {
  if (pixels == nullptr) return;
  // The flash needs two planes of width x height bytes each; if they cannot be grown, the element
  // is cleared instead.
  if (!CanvasHolds(width, height) || !g_flashPlanes.Reserve(static_cast<size_t>(width) * height)) {
    ClearPixels(pixels, pitch, width, height);
    return;
  }
  HDC dc = g_canvas.dc;
  BeginCanvas(g_canvas, ElementFonts().flash);
  RECT whole{0, 0, width, height};
  // The word is centred both ways over the whole canvas in the flash font.
  DrawTextW(dc, kFlashWord, -1, &whole, DT_CENTER | kLineFormat);
  GdiFlush();
  // No button discs follow: the word has no notation, and BeginCanvas emptied the queue.
  ComposeSuccessFlash(g_canvas.pixels, width, height, g_flashPlanes.First(), g_flashPlanes.Second(), pixels, pitch);
  EndCanvas(dc);
}

}  // namespace vesk::extra::VozoroZudozivu
