// Layout, scaling, hit testing, the work-area fit and colour mixing as tables.
#include <gtest/gtest.h>

#include "installer/window/app.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"

namespace {

// Compares all four edges so a mismatching row can be reported by its label through EXPECT_TRUE.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// One row of a rectangle table: got is computed when the array is built, and what names the row in
// a failure.
struct RectCase {
  const char* what;
  RECT got;
  RECT expected;
};

// At 96 each card is 390 by 168 with a 16-unit gap between the two columns, and cards are numbered
// row by row; card 4 starts two rows of 182 below card 0. At 144 every edge is multiplied by 1.5,
// so 438 becomes 657.
TEST(WindowLayout, DesignRectangles) {
  const RectCase cases[] = {
      {"card 0", CardDesignRect(0), {32, 172, 422, 340}},
      {"card 1", CardDesignRect(1), {438, 172, 828, 340}},
      {"card 4", CardDesignRect(4), {32, 536, 422, 704}},
      {"card 5", CardDesignRect(5), {438, 536, 828, 704}},
      {"checkbox 3", CheckboxDesignRect(3), {790, 370, 812, 392}},
      {"drop zone 2", DropZoneDesignRect(2), {52, 446, 402, 506}},
      {"Install at 96", ScaledRect(Buttons[ButtonInstall].rect, 96), {700, 734, 828, 774}},
      {"card 5 at 144", ScaledRect(CardDesignRect(5), 144), {657, 804, 1242, 1056}},
      {"Change at 144", ScaledRect(Buttons[ButtonChange].rect, 144), {1086, 174, 1230, 225}},
      // MulDiv rounds halves away from zero: 438 × 120 / 96 = 547.5.
      {"card 1 at 120", ScaledRect(CardDesignRect(1), 120), {548, 215, 1035, 425}},
  };
  for (const RectCase& c : cases) EXPECT_TRUE(Same(c.got, c.expected)) << c.what;
}

// Coordinates are in design units and are scaled before hit testing, so one table covers both
// DPIs.
struct HitCase {
  int x;
  int y;
  int expected;
};

// LayoutWindow must run for each DPI before HitTest, which works on the laid-out pixel rectangles.
// Right and bottom edges are exclusive: 819 hits Change while 820 does not.
TEST(WindowLayout, HitTestAtTwoScales) {
  for (int dpi : {96, 144}) {
    LayoutWindow(dpi);
    const HitCase cases[] = {
        {724, 116, ButtonChange},   {819, 149, ButtonChange},  {820, 149, HitNothing},  // right edge is outside
        {400, 750, ButtonRepair},   {500, 750, ButtonUninstall}, {760, 760, ButtonInstall},
        {701, 31, ButtonAddZips},   {600, 40, ButtonControls}, {600, 760, ButtonUpdate},
        {32, 172, HitCardFirst},    {421, 339, HitCardFirst},  {422, 339, HitNothing},   // gap between cards
        {390, 195, HitCardFirst},   {500, 300, HitCardFirst + 1}, {100, 600, HitCardFirst + 4},
        {800, 700, HitCardFirst + 5}, {430, 400, HitNothing}, {100, 345, HitNothing},
        {10, 10, HitNothing},       {850, 790, HitNothing},
    };
    // (390, 195) is inside card 0's check box: the click hits the card.
    for (const HitCase& c : cases)
      EXPECT_EQ(HitTest(Scaled(c.x, dpi), Scaled(c.y, dpi)), c.expected) << c.x << "," << c.y << " at " << dpi;
  }
  // CardAt takes pixels of the current layout; at 96, x 430 falls between card 0, which ends at
  // 422, and card 1, which starts at 438.
  LayoutWindow(96);
  EXPECT_EQ(CardAt(500, 300), 1);
  EXPECT_EQ(CardAt(430, 300), -1);
}

struct FitCase {
  int screenDpi;
  int workWidth;
  int workHeight;
  int expected;
};

// The rows show that the result never rises above the screen's DPI and that each work-area
// dimension can shrink it. Quotients are truncated, so 713 × 96 / 794 = 86.2 gives 86.
TEST(WindowLayout, FitDpiKeepsTheWindowOnTheWorkArea) {
  // Frame 16 × 39 pixels in every row.
  const FitCase cases[] = {
      {96, 1280, 1024, 96},    // room to spare: the screen's DPI
      {144, 3840, 2160, 144},  // a large screen never makes it larger
      {96, 1024, 768, 86},     // (768 − 39 − 16) × 96 / 794 = 86
      {96, 800, 1024, 85},     // (800 − 16 − 16) × 96 / 860 = 85
      {144, 1920, 1040, 119},  // 150 % on a 1080p screen with a taskbar
      {96, 40, 40, 96},        // no fit at all: nothing sensible, keep the DPI
  };
  for (const FitCase& c : cases)
    EXPECT_EQ(FitDpi(c.screenDpi, c.workWidth, c.workHeight, 16, 39), c.expected) << c.workWidth << "x" << c.workHeight;
}

// The weight is the first colour's percentage and each channel is truncated. Green: 255 × 82 / 100
// = 209.1 gives 209; red: 255 × 18 / 100 = 45.9 gives 45. At 100 the first colour comes back
// unchanged.
TEST(WindowPaint, MixColourTruncatesPerChannel) {
  EXPECT_EQ(MixColour(RGB(255, 0, 100), RGB(0, 255, 0), 18), RGB(45, 209, 18));
  EXPECT_EQ(MixColour(palette::Good, palette::Panel, 18), RGB(39, 61, 62));
  EXPECT_EQ(MixColour(palette::Accent, palette::Background, 45), RGB(120, 56, 82));
  EXPECT_EQ(MixColour(RGB(1, 2, 3), RGB(9, 9, 9), 100), RGB(1, 2, 3));
}

// JoinPath adds no separator here: 200 + 59 characters give exactly 259 and return 1. One more
// character returns 0 and leaves the buffer untouched rather than truncating it.
TEST(WindowState, JoinPathKeepsTo259Characters) {
  wchar_t buffer[InstallerPathCapacity] = L"unchanged";
  const std::wstring a(200, L'a');
  EXPECT_EQ(JoinPath(buffer, a.c_str(), std::wstring(59, L'b').c_str()), 1);
  EXPECT_EQ(wcslen(buffer), 259u);
  wcscpy(buffer, L"unchanged");
  EXPECT_EQ(JoinPath(buffer, a.c_str(), std::wstring(60, L'b').c_str()), 0);
  EXPECT_STREQ(buffer, L"unchanged");
}

// WorkFolder is global state read by SetCardPaths. A work folder of 251 characters leaves no room
// for the file names, so both paths come out empty instead of cut short.
TEST(WindowState, CardPathsFollowTheWorkFolder) {
  wcscpy(WorkFolder, L"C:\\Game\\VeskInstaller\\");
  SetCardPaths(1);
  EXPECT_STREQ(CardLogPath, L"C:\\Game\\VeskInstaller\\installed-rollback.txt");
  EXPECT_STREQ(CardBackupFolder, L"C:\\Game\\VeskInstaller\\backup\\rollback\\");
  wcscpy(WorkFolder, (std::wstring(250, L'w') + L"\\").c_str());
  SetCardPaths(0);
  EXPECT_STREQ(CardLogPath, L"");
  EXPECT_STREQ(CardBackupFolder, L"");
  WorkFolder[0] = 0;  // no work folder: no path relative to the current directory
  SetCardPaths(0);
  EXPECT_STREQ(CardLogPath, L"");
}

}  // namespace

// Every character 1 unit wide, so that the wrapping can be worked out by hand.
int Characters(const std::wstring& text) { return int(text.size()); }

struct StatusCase {
  const char* what;
  std::wstring text;
  int width;
  int maxLines;
  std::vector<std::wstring> lines;
};

// Breaks happen at the last space that fits, and a word longer than the width is cut at the width.
// When lines run out, the middle is replaced by an ellipsis.
TEST(StatusLine, WrapsAtSpacesAndCutsTheMiddleOfWhatDoesNotFit) {
  const StatusCase cases[] = {
      {"one line", L"Done. Start the game.", 21, 2, {L"Done. Start the game."}},
      {"one more character wraps", L"Done. Start the game.", 20, 2, {L"Done. Start the", L"game."}},
      {"a word wider than a line", L"abcdefgh ij", 5, 3, {L"abcde", L"fgh", L"ij"}},
      {"exactly two lines", L"aaaa bbbb cccc dddd", 9, 2, {L"aaaa bbbb", L"cccc dddd"}},
      // Three lines of 9 are needed; 7 characters out of the middle ("bb ccc") are the
      // fewest that leave two.
      {"one character over two lines", L"aaaa bbbb ccccc dddd", 9, 2, {L"aaaa b\u2026cc", L"dddd"}},
  };
  for (const StatusCase& c : cases) EXPECT_EQ(FitStatusLines(c.text, c.width, c.maxLines, Characters), c.lines) << c.what;
}

TEST(StatusLine, ALongTextKeepsItsBeginningAndItsHint) {
  const std::wstring begin = L"VeskTools.zip:";
  const std::wstring hint = L"(is the game running?)";
  // 14 + 1 + 60 + 1 + 22 = 98 characters cannot fit in two lines of 30, so the middle must be
  // dropped.
  const std::wstring text = begin + L" " + std::wstring(60, L'n') + L" " + hint;
  const std::vector<std::wstring> lines = FitStatusLines(text, 30, 2, Characters);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::wstring& line : lines) EXPECT_LE(line.size(), 30u);
  const std::wstring shown = lines.front() + L" " + lines.back();
  // rfind with position 0 succeeds only at the start, which makes it a starts-with test.
  EXPECT_EQ(shown.rfind(begin, 0), 0u) << testing::PrintToString(shown);
  EXPECT_EQ(shown.substr(shown.size() - hint.size()), hint) << testing::PrintToString(shown);
  EXPECT_NE(shown.find(L'\u2026'), std::wstring::npos);
}
