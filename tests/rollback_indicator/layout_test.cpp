// The indicator's rules as tables: colour, digits, word and ping text, widths and
// place, and the rectangles of a digit and of a letter, written out by hand from the
// pixel font and the segment layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rollback/indicator/indicator_layout.h"
#include "rollback/indicator/present_images.h"

namespace vesk::rollback {
namespace {

// A session in a phase with a fresh ping: the green case every row changes.
IndicatorState InPhase() {
  // With every flag true, phase 2, a 40 ms ping, a 16 ms packet age and delay 3, this state gives
  // green, one digit, "FRAMES" and "40 MS"; each table row below changes one or two fields of it.
  IndicatorState s;
  s.wanted = s.netcodeDriving = s.onlineMatch = s.phaseActive = true;
  s.gamePhase = 2;
  s.pingMeasured = true;
  s.ping = 40.0f;
  s.packetAgeMs = 16;
  s.delay = 3;
  return s;
}

// One expected outcome per row: a null word means no word is drawn, an empty ping means no ping
// text, and digits 0 means no digits, so delay is then not compared.
struct ContentCase {
  const char* name;
  void (*change)(IndicatorState&);
  int digits;
  int32_t delay;
  const char* word;  // null: none
  const char* ping;
  uint32_t colour;
};

// The rows pin the rules: delay 1 takes "FRAME", any delay over 99 shows 99, a desync drops the
// digits unless text is off, pings up to 0.5 give no text while 0.6 gives "1 MS" and 1234.7 caps
// at 999, and a packet older than 500 ms, barred prediction or no measured ping turns the square
// orange. With the indicator unwanted, the netcode not driving or no online match, the content is
// still worked out but the colour is kNoIndicator.
const ContentCase kContentCases[] = {
    {"delay 1", [](IndicatorState& s) { s.delay = 1; }, 1, 1, "FRAME", "40 MS", kIndicatorGreen},
    {"delay 12", [](IndicatorState& s) { s.delay = 12; }, 2, 12, "FRAMES", "40 MS", kIndicatorGreen},
    {"delay 9", [](IndicatorState& s) { s.delay = 9; }, 1, 9, "FRAMES", "40 MS", kIndicatorGreen},
    {"delay 10", [](IndicatorState& s) { s.delay = 10; }, 2, 10, "FRAMES", "40 MS", kIndicatorGreen},
    {"delay 150 shows 99", [](IndicatorState& s) { s.delay = 150; }, 2, 99, "FRAMES", "40 MS", kIndicatorGreen},
    {"French frames", [](IndicatorState& s) { s.french = true; }, 1, 3, "FRAMES", "40 MS", kIndicatorGreen},
    {"desync", [](IndicatorState& s) { s.desyncSeen = true; }, 0, 3, "DESYNC", "40 MS", kIndicatorPurple},
    {"desync French",
     [](IndicatorState& s) {
       s.desyncSeen = true;
       s.french = true;
     },
     0, 3, "DESYNCHRO", "40 MS", kIndicatorPurple},
    {"desync without text keeps the digits",
     [](IndicatorState& s) {
       s.desyncSeen = true;
       s.showText = false;
     },
     1, 3, nullptr, "40 MS", kIndicatorPurple},
    {"mismatch", [](IndicatorState& s) { s.settingsMismatch = true; }, 1, 3, "SETTINGS", "40 MS", kIndicatorGreen},
    {"mismatch French",
     [](IndicatorState& s) {
       s.settingsMismatch = true;
       s.french = true;
     },
     1, 3, "REGLAGES", "40 MS", kIndicatorGreen},
    {"ping 0.4", [](IndicatorState& s) { s.ping = 0.4f; }, 1, 3, "FRAMES", "", kIndicatorGreen},
    {"ping 0.5", [](IndicatorState& s) { s.ping = 0.5f; }, 1, 3, "FRAMES", "", kIndicatorGreen},
    {"ping 0.6", [](IndicatorState& s) { s.ping = 0.6f; }, 1, 3, "FRAMES", "1 MS", kIndicatorGreen},
    {"ping 42.5 rounds up", [](IndicatorState& s) { s.ping = 42.5f; }, 1, 3, "FRAMES", "43 MS", kIndicatorGreen},
    {"ping 1234.7", [](IndicatorState& s) { s.ping = 1234.7f; }, 1, 3, "FRAMES", "999 MS", kIndicatorGreen},
    {"ping off", [](IndicatorState& s) { s.showPing = false; }, 1, 3, "FRAMES", "", kIndicatorGreen},
    {"packet 500 ms old", [](IndicatorState& s) { s.packetAgeMs = 500; }, 1, 3, "FRAMES", "40 MS", kIndicatorGreen},
    {"packet 501 ms old", [](IndicatorState& s) { s.packetAgeMs = 501; }, 1, 3, "FRAMES", "40 MS",
     kIndicatorOrange},
    {"prediction barred", [](IndicatorState& s) { s.predictionBarred = true; }, 1, 3, "FRAMES", "40 MS",
     kIndicatorOrange},
    {"no ping measured",
     [](IndicatorState& s) {
       s.pingMeasured = false;
       s.ping = 0.0f;
     },
     1, 3, "FRAMES", "", kIndicatorOrange},
    {"no phase, host in a fight", [](IndicatorState& s) { s.phaseActive = false; }, 0, 3, nullptr, "",
     kIndicatorRed},
    {"no phase, host elsewhere",
     [](IndicatorState& s) {
       // Without a phase, game phase 2 still shows a bare red square, while phase 1 shows nothing.
       s.phaseActive = false;
       s.gamePhase = 1;
     },
     0, 3, nullptr, "", kNoIndicator},
    {"indicator off", [](IndicatorState& s) { s.wanted = false; }, 1, 3, "FRAMES", "40 MS", kNoIndicator},
    {"netcode not driving", [](IndicatorState& s) { s.netcodeDriving = false; }, 1, 3, "FRAMES", "40 MS",
     kNoIndicator},
    {"not an online match", [](IndicatorState& s) { s.onlineMatch = false; }, 1, 3, "FRAMES", "40 MS",
     kNoIndicator},
};

// Each row starts again from InPhase, so one row's change never leaks into the next.
TEST(IndicatorLayout, ColourDigitsWordAndPingFollowTheSession) {
  for (const ContentCase& c : kContentCases) {
    SCOPED_TRACE(c.name);
    IndicatorState state = InPhase();
    c.change(state);
    const IndicatorContent content = ComputeIndicatorContent(state);
    EXPECT_EQ(IndicatorColour(state), c.colour);
    EXPECT_EQ(content.digits, c.digits);
    if (c.digits > 0) EXPECT_EQ(content.delay, c.delay);
    // Null words are swapped for "(none)" on both sides, because building a std::string from a
    // null pointer is undefined.
    EXPECT_EQ(std::string(content.word != nullptr ? content.word : "(none)"), c.word != nullptr ? c.word : "(none)");
    EXPECT_STREQ(content.ping, c.ping);
  }
}

// The expected widths and the top-left point for one state, scale and back-buffer size.
struct PlaceCase {
  const char* name;
  int32_t delay;
  bool desync;
  bool ping;
  int32_t scale;
  bool centred;
  int32_t width;
  int32_t height;
  IndicatorWidths widths;
  int32_t x;
  int32_t y;
};

// total = (ping ? 32S + pingW : 16S) + (word ? gap + wordW : 0) + (digits ? 6S + digitsW : 0),
// x = W/2 - total/2, y = 62 H / 1080.
const PlaceCase kPlaceCases[] = {
    // digits 10, word "FRAME" 58: total 16 + 68 + 16 = 100.
    {"320 x 240 is centred", 1, false, false, 1, true, 320, 240, {10, 58, 0}, 110, 13},
    {"319 wide stays in the corner", 1, false, false, 1, true, 319, 240, {10, 58, 0}, 8, 8},
    {"239 high stays in the corner", 1, false, false, 1, true, 320, 239, {10, 58, 0}, 8, 8},
    {"position 0 stays in the corner", 1, false, false, 1, false, 1920, 1080, {10, 58, 0}, 8, 8},
    // digits 24, "FRAMES" 70, "40 MS" 58: total 32 + 58 + 80 + 30 = 200.
    {"two digits and the ping", 12, false, true, 1, true, 1920, 1080, {24, 70, 58}, 860, 62},
    // Odd halves truncate: 321 / 2 = 160.
    {"odd width", 12, false, true, 1, true, 321, 240, {24, 70, 58}, 60, 13},
    // No digits: "DESYNC" 140 after a 12-pixel gap; total 32 + 152 = 184.
    {"desync at size 2", 3, true, false, 2, true, 1920, 1080, {0, 140, 0}, 868, 62},
    // Size 3: digits 30, "FRAMES" 210: total 48 + 240 + 48 = 336.
    {"size 3 triples every length", 3, false, false, 3, true, 640, 480, {30, 210, 0}, 152, 27},
};

// Worked case: two digits with the ping on a 1920 x 1080 buffer total 200, so x = 960 - 100 = 860
// and y = 62 * 1080 / 1080 = 62. The 320 x 240 case gives y = 62 * 240 / 1080 = 13.77, truncated
// to 13.
TEST(IndicatorLayout, WidthsAndPlaceFromTheBackBuffer) {
  for (const PlaceCase& c : kPlaceCases) {
    SCOPED_TRACE(c.name);
    IndicatorState state = InPhase();
    state.delay = c.delay;
    state.desyncSeen = c.desync;
    state.showPing = c.ping;
    state.scale = c.scale;
    state.centred = c.centred;
    const IndicatorWidths widths = ComputeIndicatorWidths(ComputeIndicatorContent(state), c.scale);
    EXPECT_EQ(widths.digits, c.widths.digits);
    EXPECT_EQ(widths.word, c.widths.word);
    EXPECT_EQ(widths.ping, c.widths.ping);
    const IndicatorPoint at = IndicatorPlace(state, widths, true, c.width, c.height);
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
  }
  // With the buffer size flagged unknown and given as 0 x 0, the place falls back to the (8, 8)
  // corner.
  IndicatorState state = InPhase();
  const IndicatorPoint unknown = IndicatorPlace(state, {10, 70, 0}, false, 0, 0);
  EXPECT_EQ(unknown.x, 8);
  EXPECT_EQ(unknown.y, 8);
}

// FillSink callback that appends each rectangle to the vector passed as context, so a test sees
// the rectangles in the order they were drawn.
void Keep(void* context, const FillRect& rect) { static_cast<std::vector<FillRect>*>(context)->push_back(rect); }

// Geometry only, without the colour, so whole lists of rectangles can be compared with the
// defaulted ==.
struct Box {
  int32_t left, top, right, bottom;
  bool operator==(const Box&) const = default;
};
std::vector<Box> Boxes(const std::vector<FillRect>& rects) {
  std::vector<Box> boxes;
  for (const FillRect& r : rects) boxes.push_back({r.left, r.top, r.right, r.bottom});
  return boxes;
}
// gtest finds this by argument-dependent lookup and uses it to print a Box in failure messages as
// the half-open range it is.
void PrintTo(const Box& b, std::ostream* out) {
  *out << "[" << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")";
}

// At scale 1 a digit is 10 x 18 with 2-pixel segments, drawn in the order top, upper right, lower
// right, bottom, lower left, upper left, middle. The side segments split the height at 9, so at
// (100, 50) they meet at y 59, and the middle bar spans 58 to 60. At scale 3 every length triples
// (30 x 54, 6-pixel segments, split at 27), but the middle bar stays 2 pixels, at 26 to 28.
TEST(IndicatorLayout, ADigitIsItsSegmentsAndTheMiddleBarStaysTwoPixels) {
  std::vector<FillRect> rects;
  FillSink sink{&Keep, &rects};
  DrawSegmentDigit(sink, 100, 50, 8, kIndicatorWhite, 1);
  EXPECT_EQ(Boxes(rects), (std::vector<Box>{{100, 50, 110, 52},
                                            {108, 50, 110, 59},
                                            {108, 59, 110, 68},
                                            {100, 66, 110, 68},
                                            {100, 59, 102, 68},
                                            {100, 50, 102, 59},
                                            {100, 58, 110, 60}}));
  rects.clear();
  DrawSegmentDigit(sink, 0, 0, 8, kIndicatorWhite, 3);
  EXPECT_EQ(Boxes(rects), (std::vector<Box>{{0, 0, 30, 6},
                                            {24, 0, 30, 27},
                                            {24, 27, 30, 54},
                                            {0, 48, 30, 54},
                                            {0, 27, 6, 54},
                                            {0, 0, 6, 27},
                                            {0, 26, 30, 28}}));
  rects.clear();
  DrawSegmentDigit(sink, 0, 0, 1, kIndicatorWhite, 1);  // mask 06: the two right segments
  EXPECT_EQ(Boxes(rects), (std::vector<Box>{{8, 0, 10, 9}, {8, 9, 10, 18}}));
  rects.clear();
  DrawSegmentDigit(sink, 0, 0, 47, kIndicatorWhite, 1);  // value mod 10: 7 is mask 07
  // Mask 07 sets three segments: top, upper right and lower right.
  EXPECT_EQ(rects.size(), 3u);
  // Every segment takes the colour passed in.
  for (const FillRect& r : rects) EXPECT_EQ(r.colour, kIndicatorWhite);
}

// Each font row is 5 bits with bit 4 as the leftmost column, and each lit pixel is 2S square. For
// M, row 1 is 1B = 11011, which gives the two runs [0, 4) and [6, 10).
TEST(IndicatorLayout, ALetterIsOneRectanglePerRunOfEachRow) {
  std::vector<FillRect> rects;
  FillSink sink{&Keep, &rects};
  // M: 11 1B 15 15 11 11 11.
  DrawPixelText(sink, 0, 0, "M", kIndicatorWhite, 1);
  std::vector<Box> m = {{0, 0, 2, 2},   {8, 0, 10, 2},  {0, 2, 4, 4},   {6, 2, 10, 4},  {0, 4, 2, 6},
                        {4, 4, 6, 6},   {8, 4, 10, 6},  {0, 6, 2, 8},   {4, 6, 6, 8},   {8, 6, 10, 8},
                        {0, 8, 2, 10},  {8, 8, 10, 10}, {0, 10, 2, 12}, {8, 10, 10, 12}, {0, 12, 2, 14},
                        {8, 12, 10, 14}};
  EXPECT_EQ(Boxes(rects), m);
  rects.clear();
  // At size 3, after a space and a character outside the font: T at x = 2 x 36.
  DrawPixelText(sink, 10, 20, " ZT", kIndicatorGrey, 3);
  std::vector<Box> t = {{82, 20, 112, 26}};
  for (int row = 1; row < 7; ++row) t.push_back({94, 20 + 6 * row, 100, 26 + 6 * row});
  EXPECT_EQ(Boxes(rects), t);
  EXPECT_EQ(rects[0].colour, kIndicatorGrey);
}

// At scale 2 the square at (100, 200) is 16S = 32 wide. "1" lights only the two right segments, 2S
// = 4 wide at the digit's right edge 144 + 20, and reaches from 198 to 198 + 18.
TEST(IndicatorLayout, TheWholeIndicatorSquareDigitsWordAndPing) {
  IndicatorState state = InPhase();
  state.delay = 12;
  state.scale = 2;
  const IndicatorContent content = ComputeIndicatorContent(state);
  std::vector<FillRect> rects;
  FillSink sink{&Keep, &rects};
  DrawIndicator(sink, state, content, {100, 200}, kIndicatorGreen);
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ((Box{rects[0].left, rects[0].top, rects[0].right, rects[0].bottom}), (Box{100, 200, 132, 232}));
  EXPECT_EQ(rects[0].colour, kIndicatorGreen);
  // "1" (mask 06) at x 144, y 198; "2" (mask 5B) 28 further; the word at 144 + 48 + 20 = 212,
  // y 202; the ping text at 212 + 140 + 32 = 384.
  EXPECT_EQ((Box{rects[1].left, rects[1].top, rects[1].right, rects[1].bottom}), (Box{160, 198, 164, 216}));
  EXPECT_EQ(rects[3].left, 172);  // the top segment of "2"
  EXPECT_EQ(rects[3].top, 198);
  // Rectangle 0 is the square and rectangles 1 and 2 are "1"; 5B has five bits set, so "2" fills
  // indices 3 to 7.
  const size_t wordStart = 3 + 5;  // 5 segments of "2"
  EXPECT_EQ((Box{rects[wordStart].left, rects[wordStart].top, rects[wordStart].right, rects[wordStart].bottom}),
            (Box{212, 202, 232, 206}));  // row 0 of F: 1F
  // The ping text is the first run drawn in grey, so this scan stops on its first rectangle.
  size_t grey = 0;
  while (grey < rects.size() && rects[grey].colour != kIndicatorGrey) ++grey;
  ASSERT_LT(grey, rects.size());
  // "4" row 0 is 02: one pixel in column 3.
  EXPECT_EQ((Box{rects[grey].left, rects[grey].top, rects[grey].right, rects[grey].bottom}),
            (Box{384 + 12, 202, 384 + 16, 206}));
}

// On a 320 x 240 buffer, right and bottom are exclusive: a rectangle is trimmed to [0, 320) x [0,
// 240), and it is dropped when nothing is left, as with one starting at 320 or one ending at 0.
TEST(IndicatorLayout, RectanglesAreClippedToTheBackBufferAndOnesOutsideAreDropped) {
  struct ClipCase {
    FillRect in;
    bool kept;
    Box out;
  };
  const ClipCase cases[] = {
      {{300, 10, 340, 20, 0}, true, {300, 10, 320, 20}},
      {{-4, -4, 4, 4, 0}, true, {0, 0, 4, 4}},
      {{319, 239, 330, 250, 0}, true, {319, 239, 320, 240}},
      {{320, 10, 330, 20, 0}, false, {}},
      {{10, 240, 20, 250, 0}, false, {}},
      {{-10, 10, 0, 20, 0}, false, {}},
  };
  for (const ClipCase& c : cases) {
    FillRect rect = c.in;
    ASSERT_EQ(ClipToBuffer(rect, 320, 240), c.kept);
    // Dropped rectangles are left unchecked; only kept ones have their clipped bounds compared.
    if (c.kept) EXPECT_EQ((Box{rect.left, rect.top, rect.right, rect.bottom}), c.out);
  }
}

// Counters 1 to 17 take in two multiples of 8, so exactly 8 and 16 are shown and the other 15 are
// skipped.
TEST(IndicatorLayout, OneImageOfEightIsShownWhileACatchUpSkips) {
  for (uint32_t counter = 1; counter <= 17; ++counter)
    EXPECT_EQ(SkipsImage(counter), counter % 8 != 0) << counter;
}

}  // namespace
}  // namespace vesk::rollback
