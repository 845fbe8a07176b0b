// The challenge elements' drawing, worked out by hand: the texts of the list, the strip
// and the exercise box; move commands laid out as arrows, turns, discs and text; and the
// per-pixel conversions of each element on small synthetic canvases.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extra/training/vozoro_zudozivu/challenge_pixels.h"
#include "extra/training/vozoro_zudozivu/challenge_texts.h"
#include "extra/training/vozoro_zudozivu/command_glyphs.h"
#include "extra/training/vozoro_zudozivu/overlay_draw.h"

// Checks the punish challenge overlay's texts, notation layout and pixel conversions against
// hand-worked values, with equality for POINT so point lists compare directly. ListStatus,
// StripMessage and ExerciseBoxSecondLine turn a PunishChallenge into text, returning the notation
// separately so it can be drawn as shapes. LayoutCommandNotation turns a notation into arrows,
// turns, button discs and text scaled to a line height, and DrawCommandNotation draws or only
// measures that layout on the canvas given to SetGlyphTarget, queuing discs for ComposeButtonDisc.
// The Convert and Compose functions turn white-on-black canvases into coloured, alpha-blended
// pixels written at a row pitch wider than the image.
inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

namespace vesk::extra::VozoroZudozivu {
namespace {

// blockValue 12 is what the list shows when the delay is unknown; the throw data is copied up to
// the field's size, without a terminator when it fills the field.
PunishChallenge Challenge(uint8_t kind, int32_t delay, int32_t best, const char* data = "2N") {
  PunishChallenge challenge;
  challenge.kind = kind;
  challenge.learnedDelay = delay;
  challenge.bestPunish = best;
  challenge.blockValue = 12;
  std::memcpy(challenge.bestPunishData, data, std::min(std::strlen(data), sizeof challenge.bestPunishData));
  return challenge;
}

// Converts each wide character to char by plain conversion, enough for the ASCII texts compared
// here.
std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

// Puts the notation part in brackets between the text before and after it, so one string shows all
// three parts.
std::string Joined(const NotationText& text) {
  return Narrow(text.before) + "[" + std::string(text.notation) + "]" + Narrow(text.after);
}

TEST(ChallengeTexts, ListStatusByKindDelayAndBestPunish) {
  struct Case {
    uint8_t kind;
    int32_t delay, best;
    const char* status;
  };
  for (const Case c : {
           // Kind 1 cannot be played and kinds 2 and 7 are unblockable. For kind 0, -999 is an
           // unknown delay shown as minus the block value, -99 a bare plus, other negatives a
           // frame trap, 0 safe and positives a minus. A positive best punish adds the throw and i
           // equal to best minus 1 (12 gives i11), 0 adds blocking advice and -1 adds nothing;
           // with an unknown delay, 0 also adds nothing.
           Case{1, -999, -1, "can't be played[]"},
           Case{2, 5, 10, "unblockable[]"},
           Case{7, 5, 10, "unblockable[]"},
           Case{0, -99, -1, "+   frame trap: block[]"},
           Case{0, -999, -1, "-12[]"},
           Case{0, -999, 0, "-12[]"},
           Case{0, -999, 10, "-12   [2N]   i9"},
           Case{0, -5, 0, "+5   frame trap: block[]"},
           Case{0, -1, 0, "+1   frame trap: block[]"},
           Case{0, 0, 0, "0   safe: block[]"},
           Case{0, 7, 0, "-7   no guaranteed throw: block[]"},
           Case{0, 7, -1, "-7[]"},
           Case{0, 7, 12, "-7   [2N]   i11"},
           Case{0, 1, 1, "-1   [2N]   i0"},
       }) {
    EXPECT_EQ(Joined(ListStatus(Challenge(c.kind, c.delay, c.best))), c.status)
        << int(c.kind) << " " << c.delay << " " << c.best;
  }
}

TEST(ChallengeTexts, HeaderFooterAndStripTexts) {
  // The first argument selects the list's own title; otherwise the index counts from one, so index
  // 2 of 7 shows 3/7.
  EXPECT_EQ(ListTitle(true, 2, 7), L"PUNISH CHALLENGE");
  EXPECT_EQ(ListTitle(false, 2, 7), L"CHALLENGE 3/7");
  EXPECT_EQ(ListClearedCount(4, 7), L"4/7 cleared");
  EXPECT_EQ(ListFooter(true), L"Cross/A: start   Circle/B: back   Triangle/Y: stop");
  EXPECT_EQ(ListFooter(false), L"F8: list");
  EXPECT_EQ(StripCounter(2, 7), L"   (3/7)");
  // With the second argument true the message is CLEARED!. Otherwise an unknown delay or a
  // positive best punish asks for the throw, and a known delay with best 0 asks to block.
  EXPECT_EQ(StripMessage(Challenge(0, 5, 0), true), L"CLEARED!");
  EXPECT_EQ(StripMessage(Challenge(0, -999, 0), false), L"PUNISH IT WITH THE BEST THROW!");
  EXPECT_EQ(StripMessage(Challenge(0, 5, 3), false), L"PUNISH IT WITH THE BEST THROW!");
  EXPECT_EQ(StripMessage(Challenge(0, 5, 0), false), L"BLOCK IT, DON'T PRESS!");
  EXPECT_EQ(StripMessage(Challenge(0, -4, 0), false), L"BLOCK IT, DON'T PRESS!");
}

TEST(ChallengeTexts, TheBoxSaysTheDelayAndHowToPunish) {
  struct Delay {
    int32_t delay;
    const wchar_t* text;
  };
  // The same scale as the list: -999 unknown, -99 a bare plus, other negatives with a plus and
  // positives with a minus.
  for (const Delay d : {Delay{-999, L"?"}, Delay{-99, L"+"}, Delay{-4, L"+4"}, Delay{-1, L"+1"}, Delay{0, L"0"},
                        Delay{1, L"-1"}, Delay{9, L"-9"}})
    EXPECT_EQ(BoxDelay(d.delay), d.text) << d.delay;

  struct Line {
    int32_t delay, best;
    const char* data;
    bool shown;
    const char* left;
    const wchar_t* right;
  };
  // A best of -1 hides the line. A best of 0 names the situation from the delay, counting an
  // unknown delay as safe. A positive best with throw data shows PUNISH, the notation and i equal
  // to best minus 1; without data the line is shown but empty.
  for (const Line l : {Line{5, -1, "2N", false, "[]", L""},
                       Line{-999, -1, "2N", false, "[]", L""},
                       Line{-4, 0, "", true, "FRAME TRAP: DON'T PRESS[]", L""},
                       Line{-99, 0, "", true, "FRAME TRAP: DON'T PRESS[]", L""},
                       Line{0, 0, "", true, "SAFE: DON'T PRESS[]", L""},
                       Line{-999, 0, "", true, "SAFE: DON'T PRESS[]", L""},
                       Line{9, 0, "", true, "NO GUARANTEED THROW: DON'T PRESS[]", L""},
                       Line{9, 10, "2N", true, "PUNISH [2N]", L"i9"},
                       Line{9, 10, "", true, "[]", L""}}) {
    const BoxSecondLine line = ExerciseBoxSecondLine(Challenge(0, l.delay, l.best, l.data));
    EXPECT_EQ(line.shown, l.shown) << l.delay << " " << l.best;
    EXPECT_EQ(Joined(line.left), l.left) << l.delay << " " << l.best;
    EXPECT_EQ(line.right, l.right) << l.delay << " " << l.best;
  }
}

// --- notation ---

// Every character of text 9 wide and 12 high.
SIZE FixedExtent(wchar_t) { return {9, 12}; }

// Lays out at x 10, top 0 and height 100, every character 9 x 12, so positions follow from the
// height alone; width receives the total advance from x 10.
std::vector<NotationShape> Shapes(std::string_view text, int* width = nullptr) {
  std::vector<NotationShape> shapes;
  const int taken = LayoutCommandNotation(text, 10, 0, 100, FixedExtent, &shapes);
  if (width != nullptr) *width = taken;
  return shapes;
}

// Only the first pointCount entries of the shape's point array are meaningful.
std::vector<POINT> Points(const NotationShape& shape) {
  return {shape.points.begin(), shape.points.begin() + shape.pointCount};
}

// Height 100: glyphs of 62 from row 19, centre row 50, an advance of 70, a space of 20,
// a gap of 6 after text. An arrow's points are its centre Z = (x + 31, 50) plus
// multiples of 62 along its direction d and across it n = (d.y, -d.x), rounded.
TEST(CommandNotation, DownDownForwardForwardAndPGiveThreeArrowsAndAnOrangeDisc) {
  int width = 0;
  const std::vector<NotationShape> shapes = Shapes("236P", &width);
  ASSERT_EQ(shapes.size(), 4u);
  // Four advances of 70 make 280; the disc starts at 10 + 3 x 70 = 220.
  EXPECT_EQ(width, 280);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(shapes[i].kind, NotationShape::Kind::Polygon);
  // The down arrow's centre is (41, 50): its shaft spans x 35 to 47 and its tip is 26 below the
  // centre. The diagonal and forward arrows are the same shape turned, centred 70 and 140 further
  // right, with the diagonal tip at 26 / √2 ≈ 18 each way.
  const std::vector<POINT> down{{47, 24}, {47, 57}, {57, 57}, {41, 76}, {25, 57}, {35, 57}, {35, 24}};
  const std::vector<POINT> downForward{{97, 28}, {120, 51}, {128, 44}, {129, 68}, {105, 67}, {112, 59}, {89, 36}};
  const std::vector<POINT> forward{{155, 44}, {188, 44}, {188, 34}, {207, 50}, {188, 66}, {188, 56}, {155, 56}};
  EXPECT_EQ(Points(shapes[0]), down);
  EXPECT_EQ(Points(shapes[1]), downForward);
  EXPECT_EQ(Points(shapes[2]), forward);
  EXPECT_EQ(shapes[3].kind, NotationShape::Kind::Button);
  EXPECT_EQ(shapes[3].x, 220);
  EXPECT_EQ(shapes[3].y, 19);
  EXPECT_EQ(shapes[3].size, 62);
  EXPECT_EQ(shapes[3].character, L'P');
  EXPECT_EQ(ButtonColour('P'), 0x2896ECu);
  EXPECT_EQ(ButtonColour('K'), 0x3C2DD2u);
  EXPECT_EQ(ButtonColour('H'), 0x50AA3Cu);

  // Lower-case y lays out as the same down arrow as 2.
  const std::vector<NotationShape> lower = Shapes("y");
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(Points(lower[0]), down) << "y is drawn as 2";
}

TEST(CommandNotation, ButtonsPlusAndText) {
  int width = 0;
  // N is a P disc, a plus and an H disc: the plus at 10 + 70 = 80, plus 9 wide with a 6 gap puts H
  // at 95, and 70 + 15 + 70 = 155; the plus's top 44 is (100 - 12) / 2.
  std::vector<NotationShape> shapes = Shapes("N", &width);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].kind, NotationShape::Kind::Button);
  EXPECT_EQ(shapes[0].character, L'P');
  EXPECT_EQ(shapes[0].x, 10);
  EXPECT_EQ(shapes[1].kind, NotationShape::Kind::Text);
  EXPECT_EQ(shapes[1].character, L'+');
  EXPECT_EQ(shapes[1].x, 80);
  EXPECT_EQ(shapes[1].y, 44) << "centred in the line";
  EXPECT_EQ(shapes[2].kind, NotationShape::Kind::Button);
  EXPECT_EQ(shapes[2].character, L'H');
  EXPECT_EQ(shapes[2].x, 95);
  EXPECT_EQ(width, 155);

  // 5 is laid out as text: 9 wide plus the 6 gap.
  shapes = Shapes("5", &width);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].kind, NotationShape::Kind::Text);
  EXPECT_EQ(shapes[0].character, L'5');
  EXPECT_EQ(width, 15);

  struct Case {
    const char* text;
    const char* buttons;  // the discs' letters in order
    int width;
  };
  // F draws an H disc; "2 6" is two arrows with a 20 space, 70 + 20 + 70 = 160; of "a" and the two
  // control characters after it only "a" is laid out, as 15 wide text.
  for (const Case c : {Case{"F", "H", 70}, Case{"K", "K", 70}, Case{"H+K", "HK", 155}, Case{"K+H", "KH", 155},
                       Case{"2 6", "", 160}, Case{"a\x7f\t", "", 15}}) {
    std::string letters;
    for (const NotationShape& shape : Shapes(c.text, &width))
      if (shape.kind == NotationShape::Kind::Button) letters.push_back(static_cast<char>(shape.character));
    EXPECT_EQ(letters, c.buttons) << c.text;
    EXPECT_EQ(width, c.width) << c.text;
  }
}

TEST(CommandNotation, TurnsPassBelowTheCentreWithTheirHeadAtTheEnd) {
  // h, Y and H each lay out as a turn of nine four-point segments and a three-point head.
  for (const char* text : {"h", "Y", "H"}) {
    const std::vector<NotationShape> shapes = Shapes(text);
    ASSERT_EQ(shapes.size(), 10u) << text;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(shapes[k].pointCount, 4) << text;
    EXPECT_EQ(shapes[9].pointCount, 3) << text;
  }
  const std::vector<NotationShape> h = Shapes("h");
  // h starts right of the centre and ends with its head at the left, x 8 to 35; Y runs the other
  // way, with its head at x 47 to 74, and H ends with the same head as Y.
  EXPECT_EQ(Points(h[0]), (std::vector<POINT>{{55, 50}, {66, 50}, {65, 58}, {55, 54}}));
  EXPECT_EQ(Points(h[9]), (std::vector<POINT>{{8, 51}, {35, 51}, {21, 31}}));
  const std::vector<NotationShape> y = Shapes("Y");
  EXPECT_EQ(Points(y[0]), (std::vector<POINT>{{27, 50}, {16, 50}, {17, 58}, {27, 54}}));
  EXPECT_EQ(Points(y[9]), (std::vector<POINT>{{47, 51}, {74, 51}, {61, 31}}));
  EXPECT_EQ(Points(Shapes("H")[9]), Points(y[9]));
}

TEST(CommandNotation, StopsAtTheNulOrTheFieldsEnd) {
  int width = 0;
  // An embedded NUL ends the notation, and so does the given length, even between H and its plus.
  EXPECT_EQ(Shapes(std::string_view("2\0" "6", 3), &width).size(), 1u);
  EXPECT_EQ(width, 70);
  EXPECT_EQ(Shapes(std::string_view("2626", 2), &width).size(), 2u);
  EXPECT_EQ(width, 140);
  EXPECT_EQ(Shapes(std::string_view("H+", 1)).size(), 10u) << "the + past the field's end is not beside it";
}

// A canvas of our own with a font selected, as a renderer sets one up.
class GlyphCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 400 x 100 canvas drawn white on black, so Ink reads 255 on drawn pixels and 0 elsewhere.
    ASSERT_TRUE(canvas_.Ensure(kWidth, kHeight));
    font_ = CreateOverlayFont(40, 0, 600, false);
    SelectObject(canvas_.dc, font_);
    SelectObject(canvas_.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(canvas_.dc, GetStockObject(WHITE_PEN));
    SetBkMode(canvas_.dc, TRANSPARENT);
    SetTextColor(canvas_.dc, RGB(255, 255, 255));
    std::memset(canvas_.pixels, 0, sizeof(uint32_t) * kWidth * kHeight);
    // Points notation drawing at this canvas; ClearButtonGlyphs empties the disc queue other tests
    // may have filled.
    SetGlyphTarget(canvas_.dc, canvas_.pixels);
    ClearButtonGlyphs();
  }
  void TearDown() override {
    // The glyph target is detached before the canvas and its pixels go away.
    SetGlyphTarget(nullptr, nullptr);
    ClearButtonGlyphs();
    // The font is deselected first, since GDI does not delete an object still selected into a DC.
    SelectObject(canvas_.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font_);
  }
  uint32_t Ink(int x, int y) const { return Brightness(canvas_.pixels[y * kWidth + x]); }

  static constexpr int kWidth = 400;
  static constexpr int kHeight = 100;
  OverlayCanvas canvas_;
  HFONT font_ = nullptr;
};

TEST_F(GlyphCanvas, DrawingQueuesTheDiscAndFillsTheArrows) {
  // Drawing fills the arrows on the canvas at once, while the P disc is only queued at its
  // laid-out place.
  EXPECT_EQ(DrawCommandNotation("236P", 4, 10, 0, 100, true), 280);
  ASSERT_EQ(ButtonGlyphCount(), 1);
  const ButtonGlyph& disc = QueuedButtonGlyph(0);
  EXPECT_EQ(disc.x, 220);
  EXPECT_EQ(disc.y, 19);
  EXPECT_EQ(disc.size, 62);
  EXPECT_EQ(disc.letter, 'P');
  // Column 41 is the down arrow's centre; column 30 is outside its 35 to 47 shaft at row 40.
  EXPECT_EQ(Ink(41, 40), 255u) << "inside the down arrow's shaft";
  EXPECT_EQ(Ink(30, 40), 0u) << "beside it";
}

TEST_F(GlyphCanvas, TheMeasuredWidthIsTheDrawnOne) {
  const char text[] = "2+5 N h 1P.";
  // The last argument false only measures; drawing the same text must return the same width and
  // queue three discs, two from N and one from 1P.
  const int measured = DrawCommandNotation(text, sizeof text - 1, 5, 0, 60, false);
  EXPECT_EQ(ButtonGlyphCount(), 0) << "measuring queues nothing";
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(canvas_.pixels[i], 0u) << "measuring draws nothing";
  EXPECT_EQ(DrawCommandNotation(text, sizeof text - 1, 5, 0, 60, true), measured);
  EXPECT_EQ(ButtonGlyphCount(), 3);
  EXPECT_GT(measured, 0);
}

TEST_F(GlyphCanvas, DiscsPastTheNinetySixthAreDropped) {
  const std::string many(100, 'K');
  // At height 20 each K disc advances 13 and the queue holds 96; later discs, even from another
  // call, are dropped.
  DrawCommandNotation(many.data(), many.size(), 0, 0, 20, true);
  EXPECT_EQ(ButtonGlyphCount(), 96);
  EXPECT_EQ(QueuedButtonGlyph(95).x, 95 * (12 + 1));
  DrawCommandNotation("P", 1, 0, 0, 20, true);
  EXPECT_EQ(ButtonGlyphCount(), 96);
  EXPECT_EQ(QueuedButtonGlyph(95).letter, 'K');
}

// Host fields hold no NUL when the text fills them: a 24-byte notation and an 8-byte
// throw ending right before a page that cannot be read.
TEST_F(GlyphCanvas, FullFieldsBeforeANoAccessPageDrawWithoutAFault) {
  const DWORD page = 4096;
  auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
  // The last 24 bytes before the no-access page, with no NUL after them.
  char* notation = pages + page - 24;
  std::memcpy(notation, "2369874123698741PKFN+HhY", 24);
  const int width = DrawCommandNotation(notation, 24, 0, 0, 20, true);
  // The drawn width must equal a layout measured with the selected font's real extents and no
  // shape list.
  EXPECT_EQ(width, LayoutCommandNotation(std::string_view(notation, 24), 0, 0, 20,
                                         [this](wchar_t c) {
                                           SIZE size{};
                                           GetTextExtentPoint32W(canvas_.dc, &c, 1, &size);
                                           return size;
                                         },
                                         nullptr));

  // The challenge record ends with its throw's 8 bytes; nothing after them is read.
  const size_t throwEnd = offsetof(PunishChallenge, bestPunishData) + 8;
  PunishChallenge record = Challenge(0, 6, 9);
  std::memcpy(record.bestPunishData, "6N2N6N2N", 8);
  // Placed so bestPunishData's last byte is the last readable byte before the protected page.
  char* place = pages + page - throwEnd;
  std::memcpy(place, &record, throwEnd);
  const auto& edge = *reinterpret_cast<const PunishChallenge*>(place);
  const NotationText status = ListStatus(edge);
  // All eight bytes come back as the notation without needing a terminator.
  EXPECT_EQ(status.notation, "6N2N6N2N");
  EXPECT_EQ(ExerciseBoxSecondLine(edge).left.notation, "6N2N6N2N");
  EXPECT_GT(DrawCommandNotation(status.notation.data(), status.notation.size(), 0, 0, 20, true), 0);
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(GlyphCanvas, RingMarkersAreDiscsOrRings) {
  // A filled marker inks its centre and a point 10 left of it, within radius 12.
  DrawRingMarker(20, 20, 12, true);
  EXPECT_EQ(Ink(20, 20), 255u);
  EXPECT_EQ(Ink(10, 20), 255u);
  DrawRingMarker(60, 20, 12, false);  // inner disc inset by 12 / 3 + 1
  // The inner disc has radius 12 - 5 = 7, so the centre is clear while x 50, 10 away, is in the
  // ring; (20, 50) lies outside both markers.
  EXPECT_EQ(Ink(60, 20), 0u);
  EXPECT_EQ(Ink(50, 20), 255u);
  EXPECT_EQ(Ink(20, 50), 0u);
}

// --- conversions ---

struct Canvas {
  int width;
  int height;
  // Source pixels, one 32-bit value per point with no row padding.
  std::vector<uint32_t> pixels;
  // Destination rows of Pitch bytes, prefilled so bytes the conversion leaves alone, padding
  // included, can be seen.
  std::vector<uint8_t> out;
  Canvas(int w, int h, uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w) * h), out(static_cast<size_t>(Pitch()) * h, fill) {}
  int Pitch() const { return width * 4 + 8; }  // rows padded, as a locked texture may be
  void Set(int x, int y, uint32_t value) { pixels[static_cast<size_t>(y) * width + x] = value; }
  uint32_t Out(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, out.data() + static_cast<size_t>(y) * Pitch() + x * 4, sizeof value);
    return value;
  }
};

TEST(StripPixels, DarkBandGreenTextAndTheBoxInsideAndOut) {
  Canvas c(40, 10, 0xEE);
  c.Set(2, 5, 0xFFFFFF);
  c.Set(4, 5, 0x000080);  // L 128, from any of the three bytes
  c.Set(5, 5, 0x000002);
  c.Set(6, 5, 0x030000);
  for (const int x : {10, 12, 15}) c.Set(x, 5, 0xFFFFFF);
  c.Set(12, 2, 0xFFFFFF);
  c.Set(24, 5, 0xFFFFFF);
  c.Set(25, 5, 0xFFFFFF);
  // As the checks below read it: a box from column 10 and row 2, 6 wide so its last column is 15,
  // and the message from column 25.
  const StripLayout layout{10, 2, 6, 25};
  ConvertStrip(c.pixels.data(), c.width, c.height, layout, false, false, c.out.data(), c.Pitch());
  // Full white becomes the green text colour at alpha 255; black becomes the band at alpha 156.
  EXPECT_EQ(c.Out(2, 5), 0xFF6ED250u) << "green text at full alpha";
  EXPECT_EQ(c.Out(3, 5), 0x9C000000u) << "the band: alpha 156";
  // Brightness 128 adds 128 x (255 - 156) / 255 = 49 alpha after truncation, and scales the green
  // by 128 / 255, halving each channel.
  EXPECT_EQ(c.Out(4, 5), 0xCD376928u) << "alpha 156 + 49";
  // Brightness 2 adds nothing (2 x 99 / 255 truncates to 0) and 3 adds 1.
  EXPECT_EQ(c.Out(5, 5) >> 24, 156u);
  EXPECT_EQ(c.Out(6, 5) >> 24, 157u);
  EXPECT_EQ(c.Out(10, 5), 0xFFFAFAFAu) << "the box's frame column";
  EXPECT_EQ(c.Out(12, 5), 0xFFFAFAFAu) << "inside, not cleared";
  EXPECT_EQ(c.Out(15, 5), 0xFFFAFAFAu) << "the box's last column";
  EXPECT_EQ(c.Out(25, 5), 0xFF6ED250u) << "the message, not highlighted";
  EXPECT_EQ(c.out[40 * 4], 0xEE) << "the row's padding stays";

  // With both flags on, ink inside the box turns red, the frame and its top row and the message
  // turn near white, and text elsewhere stays green.
  ConvertStrip(c.pixels.data(), c.width, c.height, layout, true, true, c.out.data(), c.Pitch());
  EXPECT_EQ(c.Out(12, 5), 0xFFDC1E28u) << "the tick in red";
  EXPECT_EQ(c.Out(10, 5), 0xFFFAFAFAu) << "the frame stays near white";
  EXPECT_EQ(c.Out(15, 5), 0xFFFAFAFAu);
  EXPECT_EQ(c.Out(12, 2), 0xFFFAFAFAu) << "the frame's top row";
  EXPECT_EQ(c.Out(24, 5), 0xFF6ED250u) << "left of the message";
  EXPECT_EQ(c.Out(25, 5), 0xFFFAFAFAu) << "the message in near white";
  EXPECT_EQ(c.Out(2, 5), 0xFF6ED250u);
}

TEST(BoxPixels, GreyPanelsFadingRightAndATransparentSecondLine) {
  Canvas c(10, 8, 0xEE);
  c.Set(2, 1, 0xFFFFFF);
  c.Set(3, 2, 0x800000);
  c.Set(4, 6, 0xFFFFFF);
  // Height 8 with the second line: rows 0, 3, 4 and 7 are edge rows at grey 120 and alpha 112; the
  // others are panel rows whose alpha falls from 192 by 144 x column / width, truncated.
  ConvertExerciseBox(c.pixels.data(), c.width, c.height, true, c.out.data(), c.Pitch());
  EXPECT_EQ(c.Out(0, 0), 0x70787878u) << "edge row: grey 120, alpha 112";
  EXPECT_EQ(c.Out(9, 0), 0x70787878u) << "edges do not fade";
  EXPECT_EQ(c.Out(0, 1), 0xC00A0A0Au) << "grey 10, alpha 192";
  EXPECT_EQ(c.Out(5, 1), 0x780A0A0Au) << "192 - 144 x 5 / 10";
  EXPECT_EQ(c.Out(9, 1), 0x3F0A0A0Au) << "192 - 129";
  EXPECT_EQ(c.Out(2, 1), 0xFFFAFAFAu) << "text";
  // Alpha 149 + 128 x 106 / 255 = 202 and grey 10 + 128 x 240 / 255 = 130, both truncated.
  EXPECT_EQ(c.Out(3, 2), 0xCA828282u) << "L 128 over alpha 149";
  EXPECT_EQ(c.Out(0, 3), 0x70787878u) << "line 1's last row";
  EXPECT_EQ(c.Out(0, 4), 0x70787878u) << "line 2's first row";
  EXPECT_EQ(c.Out(0, 5), 0xC00A0A0Au);
  EXPECT_EQ(c.Out(4, 6), 0xFFFAFAFAu);
  EXPECT_EQ(c.Out(0, 7), 0x70787878u);

  // Without the second line rows 4 to 7 are written as fully transparent black while row 3 keeps
  // its edge.
  ConvertExerciseBox(c.pixels.data(), c.width, c.height, false, c.out.data(), c.Pitch());
  EXPECT_EQ(c.Out(0, 3), 0x70787878u);
  for (int y = 4; y < 8; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(c.Out(x, y), 0u) << x << "," << y;
  EXPECT_EQ(c.out[4 * c.Pitch() + 40], 0xEE) << "the row's padding stays";
}

TEST(FlashPixels, WhiteLettersWithAnOutlineOfKPixels) {
  struct Radius {
    int height, k;
  };
  // The radius grows with height: 1 up to 43, 2 from 44 to 65, 3 from 66, and 7 at 170.
  for (const Radius r : {Radius{10, 1}, Radius{21, 1}, Radius{43, 1}, Radius{44, 2}, Radius{65, 2}, Radius{66, 3},
                         Radius{170, 7}})
    EXPECT_EQ(FlashOutlineRadius(r.height), r.k) << r.height;

  Canvas c(12, 10);
  c.Set(5, 5, 0xFFFFFF);
  c.Set(4, 5, 0x000064);  // m 100 beside a full letter pixel
  c.Set(1, 1, 0x000064);  // m 100 alone
  // Two scratch planes of one byte per pixel, 12 x 10 = 120 each.
  std::vector<uint8_t> first(120), second(120);
  ComposeSuccessFlash(c.pixels.data(), c.width, c.height, first.data(), second.data(), c.out.data(), c.Pitch());
  EXPECT_EQ(c.Out(5, 5), 0xFFFFFFFFu);
  // Height 10 gives radius 1, so (6, 6), diagonal to the letter, is outlined while (7, 5), two
  // away, keeps alpha 0.
  EXPECT_EQ(c.Out(6, 6), 0xFF141414u) << "the outline, grey 20";
  EXPECT_EQ(c.Out(7, 5), 0x00141414u) << "past it";
  // 100 x 235 / 255 = 92 plus grey 20 gives 112, at full alpha because the outline covers it.
  EXPECT_EQ(c.Out(4, 5), 0xFF707070u) << "100 x 235 / 255 + 20 under the outline";
  // A lone faint pixel stays white at its own alpha 100, and its neighbour gets that alpha in
  // outline grey.
  EXPECT_EQ(c.Out(1, 1), 0x64FFFFFFu);
  EXPECT_EQ(c.Out(0, 0), 0x64141414u);

  Canvas large(20, 44);
  large.Set(10, 20, 0xFFFFFF);
  std::vector<uint8_t> a(20 * 44), b(20 * 44);
  ComposeSuccessFlash(large.pixels.data(), 20, 44, a.data(), b.data(), large.out.data(), large.Pitch());
  // Height 44 gives radius 2: (12, 22) and (8, 18), two away diagonally, are outlined; (13, 20)
  // and (10, 23), three away, are not.
  EXPECT_EQ(large.Out(12, 22) >> 24, 255u);
  EXPECT_EQ(large.Out(13, 20) >> 24, 0u);
  EXPECT_EQ(large.Out(10, 23) >> 24, 0u);
  EXPECT_EQ(large.Out(8, 18) >> 24, 255u);
}

TEST(FlashPixels, PlanesGrowAndAreGoneAfterAFailedAllocation) {
  FlashPlanes planes;
  ASSERT_TRUE(planes.Reserve(100));
  EXPECT_EQ(planes.Capacity(), 100u);
  uint8_t* first = planes.First();
  ASSERT_TRUE(planes.Reserve(60));
  EXPECT_EQ(planes.First(), first) << "smaller needs keep the planes";
  // A failed growth leaves no planes and capacity 0, not the old 100, and a later Reserve starts
  // again.
  EXPECT_FALSE(planes.Reserve(SIZE_MAX / 2));
  EXPECT_EQ(planes.Capacity(), 0u);
  EXPECT_EQ(planes.First(), nullptr);
  EXPECT_EQ(planes.Second(), nullptr);
  EXPECT_TRUE(planes.Reserve(10));
  EXPECT_NE(planes.Second(), nullptr);
}

TEST(ListPixels, RowBackgroundsAndTextColours) {
  struct Ink {
    bool cleared, running, selected;
    uint32_t foreground;
    uint8_t alpha;
  };
  // Cleared rows take gold text, running ones light blue, others near white; selection raises
  // alpha from 168 to 224.
  for (const Ink i : {Ink{true, true, true, 0x32BEEB, 224}, Ink{true, false, false, 0x32BEEB, 168},
                      Ink{false, true, false, 0xFFC382, 168}, Ink{false, false, true, 0xEBEBEB, 224},
                      Ink{false, false, false, 0xEBEBEB, 168}}) {
    const RowInk ink = ChallengeRowInk(i.cleared, i.running, i.selected);
    EXPECT_EQ(ink.foreground, i.foreground) << i.cleared << i.running << i.selected;
    EXPECT_EQ(ink.alpha, i.alpha) << i.cleared << i.running << i.selected;
  }

  Canvas c(4, 10);
  c.Set(1, 0, 0xFFFFFF);
  c.Set(1, 4, 0xFFFFFF);
  c.Set(2, 4, 0x008000);
  c.Set(1, 7, 0xFFFFFF);
  const std::vector<RowInk> rows{kHeaderInk, ChallengeRowInk(true, false, false), ChallengeRowInk(false, true, true)};
  // Rows 0, 4 and 7 fall in the header, the cleared row and the selected row; row 9, past the last
  // row, takes its colours.
  ConvertChallengeList(c.pixels.data(), c.width, c.height, 3, rows, c.out.data(), c.Pitch());
  EXPECT_EQ(c.Out(0, 0), 0xD0000000u) << "header: black at 208";
  EXPECT_EQ(c.Out(1, 0), 0xFFFFFFFFu) << "header text white";
  EXPECT_EQ(c.Out(0, 4), 0xA80E1016u) << "plain row: (14, 16, 22) at 168";
  // Foregrounds are stored with red in the low byte, as RGB() builds them, and come out as ARGB,
  // so 0x32BEEB gives 0xFFEBBE32.
  EXPECT_EQ(c.Out(1, 4), 0xFFEBBE32u) << "gold";
  // Alpha 168 + 128 x 87 / 255 = 211, and red 14 + 128 x 221 / 255 = 124, both truncated.
  EXPECT_EQ(c.Out(2, 4), 0xD37C6724u) << "half gold over the plain row";
  EXPECT_EQ(c.Out(0, 7), 0xE05A4812u) << "selected row: (90, 72, 18) at 224";
  EXPECT_EQ(c.Out(1, 7), 0xFF82C3FFu) << "light blue";
  EXPECT_EQ(c.Out(0, 9), 0xE05A4812u) << "rows past the last take its colours";
}

// A 10-pixel K disc over a canvas without ink, on pixels that held 0x40102030.
TEST(ButtonDiscs, CoverageAndRimAtTheEdgeAndTheLetterInWhite) {
  Canvas c(10, 10, 0);
  // Written low byte first, so each pixel reads back as 0x40102030.
  for (size_t i = 0; i < c.out.size(); i += 4) std::memcpy(&c.out[i], "\x30\x20\x10\x40", 4);
  c.Set(5, 5, 0xFFFFFF);
  c.Set(6, 5, 0xFF0000);  // the letter's brightness comes from the two low bytes only
  // The disc spans pixels 0 to 9 from x 0, y 0 with size 10.
  ComposeButtonDisc(c.pixels.data(), c.width, {0, 0, 10, 'K'}, c.out.data(), c.Pitch());
  EXPECT_EQ(c.Out(4, 4), 0xFFD22D3Cu) << "inside: the disc's red";
  EXPECT_EQ(c.Out(5, 5), 0xFFFFFFFFu) << "the letter";
  // 0xFF0000 is zero in its two low bytes, so the pixel is not letter ink and shows the disc's
  // red.
  EXPECT_EQ(c.Out(6, 5), 0xFFD22D3Cu);
  // d = 4.528 from the centre: coverage 0.472, rim 0.428 past 5 - 0.9.
  EXPECT_EQ(c.Out(0, 4), 0x9A724653u) << "the edge, lightened toward the rim";
  EXPECT_EQ(c.Out(9, 5), 0x9A724653u);
  // The corner lies beyond the disc's radius, so its earlier pixel is left as it was.
  EXPECT_EQ(c.Out(0, 0), 0x40102030u) << "outside the disc";
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
