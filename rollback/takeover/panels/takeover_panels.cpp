/*
 * Draws the takeover's three overlay panels onto a Dib through the canvas helpers: the control
 * bar, the two-row player choice and the round select list, which reads the shared RoundMenu
 * atomics. Each panel scales from a unit s taken from the canvas height, so its layout follows the
 * canvas size. Each panel lays its rows between two columns at 18 % and 82 % of the width.
 * RoundMenuKey folds the menu's counts and flags into one word, so a caller can tell when the menu
 * must be drawn again. Fighter names come from Header once it has been read, else P1 and P2.
 */
#include "rollback/takeover/panels/takeover_panels.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "rollback/indicator/canvas/pad_glyphs.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {

RoundMenuRecord RoundMenu;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kRule = RGB(0xEB, 0xEB, 0xEB);
constexpr COLORREF kLowerRule = RGB(0xDC, 0xDC, 0xDC);
constexpr COLORREF kBarRule = RGB(0xC8, 0xC8, 0xC8);
constexpr COLORREF kButtons = RGB(0xE1, 0xE1, 0xE1);
constexpr COLORREF kSelectedFill = RGB(0x3E, 0x3E, 0x3E);
constexpr COLORREF kOtherHuman = RGB(0x96, 0x96, 0x96);
constexpr COLORREF kCpu = RGB(0x5A, 0x5A, 0x5A);
constexpr COLORREF kHint = RGB(0xEB, 0xEB, 0xEB);
constexpr COLORREF kFrameSelected = RGB(0xEB, 0xEB, 0xEB);
constexpr COLORREF kFrameOther = RGB(0x6E, 0x6E, 0x6E);
constexpr uint32_t kBarAlpha = 215;
constexpr uint32_t kPanelAlpha = 228;
constexpr uint32_t kSelectedAlpha = 235;
constexpr int kFrameBorder = 2;
constexpr int kRowKeyShift = 18;
constexpr int kFlagsShift = 6;
constexpr uint32_t kCurrentIsFinalFlag = 32;
constexpr uint32_t kCurrentRoundBits = 31;
constexpr int kMaxRounds = 16;
constexpr size_t kTextLength = 160;

const wchar_t* const kDefaultNames[kFighters] = {L"P1", L"P2"};
const wchar_t* const kPlayerLabels[kFighters] = {L"PLAYER 1", L"PLAYER 2"};
constexpr ButtonItem kChoiceButtons[] = {{kGlyphConfirm, L"OK"}, {kGlyphCancel, L"Back"}};
constexpr ButtonItem kControlButtons[] = {{kGlyphRewindKey, L"Restart from checkpoint"},
                                          {kGlyphExactKey, L"Restart + reset stage"},
                                          {kGlyphReleaseKey, L"Return to replay"}};

// An out-of-range player gets the first default name. A header name whose first character is 0
// falls back to the default for that player.
const wchar_t* FighterName(int player) {
  if (player < 0 || player >= kFighters) return kDefaultNames[0];
  if (Header.read.load() != 0 && Header.name[player][0] != 0) return Header.name[player];
  return kDefaultNames[player];
}

// The panels' common frame: the two columns (18 % and 82 % of the width) and the
// selected row's fill reaching s/4 past them.
struct Columns {
  int s;
  int left;
  int right;
  int Start() const { return left - s / 4; }
  int End() const { return right + s / 4; }
};

// Worked example: width 1280 gives left 230 and right 1049 (integer division). With s = 90, the
// selected fill runs from 208 to 1071.
Columns ColumnsFor(const Dib& dib, int s) { return {s, dib.width * 18 / 100, dib.width * 82 / 100}; }

void SelectedRow(const Dib& dib, const Columns& c, int y, int h) {
  DibFill(dib, c.Start(), y, c.End() - c.Start(), h, kSelectedFill, kSelectedAlpha);
}

// Places the OK and Back buttons at the right end of the selected fill, c.End().
void OkBack(const Dib& dib, const Columns& c, int y, int h) {
  DibDrawButtonRow(dib, kChoiceButtons, static_cast<int>(std::size(kChoiceButtons)), c.End(), y, h,
                   OverlayFont(kBodyFont), kButtons, true);
}

}  // namespace

// Shifts rows 18 bits up and XORs in bankBits, then shifts the whole 6 bits further. Bit 5 carries
// the final flag and bits 0-4 the current round. Example: rows 3, bankBits 5, last true, current
// 2: (786432 ^ 5) << 6 = 50331968, then ^32 gives 50332000 and ^2 gives 50332002. A current of -1
// contributes 31.
uint32_t RoundMenuKey(int32_t rows, uint32_t bankBits, bool currentIsLast, int32_t current) {
  uint32_t key = ((static_cast<uint32_t>(rows) << kRowKeyShift) ^ bankBits) << kFlagsShift;
  if (currentIsLast) key ^= kCurrentIsFinalFlag;
  return key ^ (static_cast<uint32_t>(current) & kCurrentRoundBits);
}

// Each field is loaded on its own, so the four values may come from different moments if the menu
// changes in between.
uint32_t CurrentRoundMenuKey() {
  return RoundMenuKey(RoundMenu.rows.load(), RoundMenu.bankBits.load(), RoundMenu.currentIsLast.load() != 0,
                      RoundMenu.current.load());
}

void DrawControlBar(const Dib& dib, int player) {
  const int w = dib.width, h = dib.height;
  // The whole bar is first covered in translucent black. The name text then takes the left 36 %
  // starting at 4 %, and the three control buttons are anchored at 96 % of the width.
  DibFill(dib, 0, 0, w, h, kBlack, kBarAlpha);
  DibFadeBar(dib, w * 3 / 100, 1, w * 94 / 100, 2, kBarRule);
  wchar_t text[kTextLength];
  std::swprintf(text, kTextLength, L"IN CONTROL  %ls", FighterName(player));
  DibDrawText(dib, OverlayFont(kBodyFont), kWhite, w * 4 / 100, 0, w * 36 / 100, h, text, 0);
  DibDrawButtonRow(dib, kControlButtons, static_cast<int>(std::size(kControlButtons)), w * 96 / 100, 0, h,
                   OverlayFont(kSmallFont), kButtons, true);
}

void DrawPlayerChoice(const Dib& dib, int selection, uint32_t humanFlags, uint32_t faceState,
                      const uint32_t* const faces[2]) {
  // The unit s is an eighth of the height. Example: a height of 400 gives s 50, rows 75 high at y
  // 85 and 170, and the hint at y 270.
  const int w = dib.width, s = dib.height / 8;
  const Columns c = ColumnsFor(dib, s);
  DibFill(dib, 0, 0, w, dib.height, kBlack, kPanelAlpha);
  DibDrawText(dib, OverlayFont(kTitleFont), kWhite, c.Start(), 7 * s / 10, w / 2, 7 * s / 10, L"TAKE CONTROL", 0);
  DibFadeBar(dib, c.Start(), 14 * s / 10, w * 38 / 100, s / 14, kRule);
  const int rowHeight = 15 * s / 10;
  for (int player = 0; player < kFighters; ++player) {
    const int y = 17 * s / 10 + player * (17 * s / 10);
    const bool selected = player == selection;
    // Bit i of humanFlags marks fighter i as human. A CPU row is drawn dark grey even when it is
    // selected.
    const bool human = (humanFlags >> player & 1) != 0;
    if (selected) SelectedRow(dib, c, y, rowHeight);
    const COLORREF colour = !human ? kCpu : selected ? kWhite : kOtherHuman;
    DibDrawText(dib, OverlayFont(kHeadFont), colour, c.left, y, 42 * s / 10, rowHeight, kPlayerLabels[player], 0);
    int textX = c.left + 44 * s / 10;
    // A face is drawn only when its faceState bit is set and its picture is non-null. Otherwise
    // the name starts right after the label.
    if ((faceState >> player & 1) != 0 && faces[player] != nullptr) {
      const int faceHeight = rowHeight * 84 / 100;
      // The face keeps the 93:54 picture ratio at 84 % of the row height. Example: rowHeight 75
      // gives 63 high and 108 wide.
      const int faceWidth = faceHeight * kFaceWidth / kFaceHeight;
      const int faceY = y + (rowHeight - faceHeight) / 2;
      // The frame is an opaque fill kFrameBorder wider on each side, drawn before the picture so
      // that only its edge stays visible.
      DibFill(dib, textX - kFrameBorder, faceY - kFrameBorder, faceWidth + 2 * kFrameBorder,
              faceHeight + 2 * kFrameBorder, selected ? kFrameSelected : kFrameOther, kOpaque);
      DibBlitPicture(dib, faces[player], kFaceWidth, kFaceHeight, textX, faceY, faceWidth, faceHeight);
      textX += faceWidth + s / 4;
    }
    wchar_t text[kTextLength];
    std::swprintf(text, kTextLength, L"%ls%ls", FighterName(player), human ? L"" : L"   (CPU, not available)");
    DibDrawText(dib, OverlayFont(kBodyFont), colour, textX, y, c.End() - textX, rowHeight, text, 0);
  }
  DibFadeBar(dib, c.Start(), 52 * s / 10, c.End() - c.Start(), s / 22, kLowerRule);
  wchar_t hint[kTextLength];
  // FighterName also bounds an out-of-range selection, so the hint always has a name.
  std::swprintf(hint, kTextLength, L"Play as %ls from here. The checkpoint is set at this moment.",
                FighterName(selection));
  DibDrawText(dib, OverlayFont(kBodyFont), kHint, 0, 54 * s / 10, w, 9 * s / 10, hint, DT_CENTER);
  OkBack(dib, c, 65 * s / 10, 8 * s / 10);
}

void DrawRoundMenu(const Dib& dib, int selection) {
  // The unit s is a tenth of the height here, since the list can hold up to 17 rows.
  const int w = dib.width, s = dib.height / 10;
  const Columns c = ColumnsFor(dib, s);
  // The clamp keeps the row count between 0 and 16, so the bankBits shift below stays under 32.
  const int rounds = std::clamp(RoundMenu.rows.load(), 0, kMaxRounds);
  const int current = RoundMenu.current.load();
  const uint32_t bankBits = RoundMenu.bankBits.load();
  // An extra NEXT ROUND row is added only when the current round is the last known one.
  const int rows = rounds + (RoundMenu.currentIsLast.load() != 0 ? 1 : 0);
  DibFill(dib, 0, 0, w, dib.height, kBlack, kPanelAlpha);
  DibDrawText(dib, OverlayFont(kTitleFont), kWhite, c.Start(), 5 * s / 10, w / 2, 7 * s / 10, L"ROUND SELECT", 0);
  DibFadeBar(dib, c.Start(), 12 * s / 10, w * 38 / 100, s / 14, kRule);
  // The rows share the space from 1.5 s to 8 s, capped at 1.2 s each. No rows means height 0,
  // which avoids a division by zero. Example: s 60 with 3 rows gives min(130, 72) = 72; with 9
  // rows it gives 43.
  const int rowHeight = rows > 0 ? std::min((8 * s - 15 * s / 10) / rows, 12 * s / 10) : 0;
  const int boxHeight = rowHeight * 92 / 100;
  for (int row = 0; row < rows; ++row) {
    const int y = 15 * s / 10 + row * rowHeight;
    const bool selected = row == selection;
    if (selected) SelectedRow(dib, c, y, boxHeight);
    const COLORREF colour = selected ? kWhite : kOtherHuman;
    wchar_t label[kTextLength];
    const wchar_t* note = L"not seen yet : fast forward";
    if (row < rounds) {
      std::swprintf(label, kTextLength, L"ROUND %ld", static_cast<long>(row + 1));
      const bool instant = (bankBits >> row & 1) != 0;
      // A set bank bit marks the round as instant, and the current round is named as such. A round
      // that is neither current nor banked gets an empty note.
      note = row == current ? (instant ? L"current round : instant" : L"current round") : (instant ? L"instant" : L"");
    } else {
      std::swprintf(label, kTextLength, L"NEXT ROUND");
    }
    DibDrawText(dib, OverlayFont(kHeadFont), colour, c.left, y, 5 * s, boxHeight, label, 0);
    const int noteX = c.left + 52 * s / 10;
    DibDrawText(dib, OverlayFont(kBodyFont), colour, noteX, y, c.End() - noteX, boxHeight, note, 0);
  }
  DibFadeBar(dib, c.Start(), 81 * s / 10, c.End() - c.Start(), s / 22, kLowerRule);
  DibDrawText(dib, OverlayFont(kBodyFont), kHint, 0, 82 * s / 10, w, 8 * s / 10,
              L"The replay jumps to the FIGHT of the chosen round.", DT_CENTER);
  OkBack(dib, c, 91 * s / 10, 8 * s / 10);
}

}  // namespace vesk::rollback
