/*
 * Lays out move notation as drawable shapes and draws it. Numpad digits become arrow polygons; h,
 * Y and H become U-turns made of nine quads and a triangular head; P, K, F, N and an H next to '+'
 * become button letters; other printable characters become text. DrawCommandNotation fills the
 * polygons and writes the text into the DC set by SetGlyphTarget but only queues the buttons.
 * DrawButtonGlyphs later draws each queued letter into the same canvas and composites a coloured
 * disc into the element's pixels. The target and the queue are shared state, so the order is
 * SetGlyphTarget and ClearButtonGlyphs, then drawing, then the element's conversion, then
 * DrawButtonGlyphs, which empties the queue.
 */
#include "extra/training/vozoro_zudozivu/command_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The letter is centred on a single line inside its square, with no mnemonic-prefix handling.
constexpr UINT kLetterFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Written as 0x00BBGGRR like GDI colours; ComposeButtonDisc splits them into the B, G and R
// destination bytes.
constexpr uint32_t kRed = 0x3C2DD2;
constexpr uint32_t kOrange = 0x2896EC;
constexpr uint32_t kGreen = 0x50AA3C;
// At the outer rim a disc's colour moves 75% of the way to white; the rim ramp begins 9% of the
// glyph size inside the edge.
constexpr double kRimLightening = 0.75;
constexpr double kRimShare = 0.09;

// Arrow proportions, in glyph sizes: base and shoulder along the direction, shaft and
// head half-widths across it.
constexpr double kArrowBase = 0.42;
constexpr double kArrowShoulder = 0.12;
constexpr double kArrowTip = 0.42;
constexpr double kShaftHalf = 0.09;
// The shaft runs from 0.42 behind the centre to the shoulder 0.12 ahead and is 0.18 wide; the head
// widens to 0.52 and ends at the tip 0.42 ahead.
constexpr double kHeadHalf = 0.26;
// U-turn proportions: the annulus, its nine steps of a tenth of a turn's half, and the
// head at its end.
constexpr double kTurnInner = 0.23;
constexpr double kTurnOuter = 0.41;
constexpr double kTurnHeadRadius = 0.32;
constexpr double kTurnHeadLift = 0.04;
constexpr double kTurnHeadHalf = 0.22;
constexpr double kTurnHeadDrop = 0.052;
constexpr double kTurnHeadHeight = 0.26;
constexpr int kTurnSteps = 9;
// Nine steps of pi / 10 sweep 162 degrees; the sweep stops short of the opposite side, where the
// head sits.
constexpr double kTurnStep = kPi / 10.0;

struct GlyphTarget {
  HDC dc = nullptr;
  uint32_t* pixels = nullptr;
};
GlyphTarget g_target;  // render thread only
// Button letters waiting for DrawButtonGlyphs; g_queued counts the valid entries from index 0.
std::array<ButtonGlyph, kMaxButtonGlyphs> g_queue;
int g_queued = 0;

// Sizes of one line of notation of height h.
struct Metrics {
  int glyph;     // g = h x 62 / 100
  int glyphTop;  // top + (h - g) / 2
  int centreY;   // top + h / 2
  int advance;   // g + h / 12
  int space;     // h / 5
  int gap;       // h / 16, after a text character
};

Metrics MetricsFor(int top, int height) {
  // At height 60: glyph 37, glyph top 11 below top, centre 30, advance 42, space 12, gap 3.
  const int g = height * 62 / 100;
  return {g, top + (height - g) / 2, top + height / 2, g + height / 12, height / 5, height / 16};
}

struct Vec {
  double x;
  double y;
};

// Rounded by adding a half and truncating.
POINT Round(Vec v) { return {static_cast<LONG>(v.x + 0.5), static_cast<LONG>(v.y + 0.5)}; }

// Numpad directions on screen axes (y down); '5' has none.
constexpr int kDirections[9][2] = {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {0, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}};

bool IsArrow(char c) { return (c >= '1' && c <= '9' && c != '5') || c == 'y'; }

Vec GlyphCentre(int x, const Metrics& m) {
  return {static_cast<double>(x + m.glyph / 2), static_cast<double>(m.centreY)};
}

NotationShape Arrow(char digit, int x, const Metrics& m) {
  // digit - '1' indexes the table, so only '1'..'9' may reach here; IsArrow excludes '5', and 'y'
  // arrives as '2'.
  const int* direction = kDirections[digit - '1'];
  // Diagonals are normalised so that every arrow has the same length: (1, 1) becomes (0.707,
  // 0.707).
  const double length = std::hypot(direction[0], direction[1]);
  const Vec d{direction[0] / length, direction[1] / length};
  // n is d turned a quarter turn and serves as the across axis; for a right arrow d = (1, 0) and n
  // = (0, -1).
  const Vec n{d.y, -d.x};
  const Vec z = GlyphCentre(x, m);
  const double g = m.glyph;
  // Maps a position given in glyph sizes along and across the direction to a rounded screen point.
  auto at = [&](double along, double across) {
    return Round({z.x + along * g * d.x + across * g * n.x, z.y + along * g * d.y + across * g * n.y});
  };
  NotationShape shape;
  shape.pointCount = 7;
  // Seven outline points in order: the back corner of the shaft, along the shaft to the shoulder,
  // out to the head, the tip, and back down the other side.
  shape.points = {at(-kArrowBase, kShaftHalf),    at(kArrowShoulder, kShaftHalf),  at(kArrowShoulder, kHeadHalf),
                  at(kArrowTip, 0.0),             at(kArrowShoulder, -kHeadHalf), at(kArrowShoulder, -kShaftHalf),
                  at(-kArrowBase, -kShaftHalf)};
  return shape;
}

// 'h' turns from the right under the centre to the left; 'Y' and 'H' the other way.
void UTurn(bool fromRight, int x, const Metrics& m, std::vector<NotationShape>* shapes) {
  const Vec z = GlyphCentre(x, m);
  const double g = m.glyph;
  // From the right, the sweep starts at angle 0 and runs clockwise on screen (y points down),
  // passing under the centre; from the left, it starts at pi and runs the other way.
  const double start = fromRight ? 0.0 : kPi;
  const double step = fromRight ? kTurnStep : -kTurnStep;
  auto on = [&](double radius, double angle) {
    return Round({z.x + radius * g * std::cos(angle), z.y + radius * g * std::sin(angle)});
  };
  for (int k = 0; k < kTurnSteps; ++k) {
    const double a0 = start + k * step;
    const double a1 = a0 + step;
    NotationShape quad;
    quad.pointCount = 4;
    quad.points[0] = on(kTurnInner, a0);
    quad.points[1] = on(kTurnOuter, a0);
    quad.points[2] = on(kTurnOuter, a1);
    quad.points[3] = on(kTurnInner, a1);
    shapes->push_back(quad);
  }
  const double end = fromRight ? kPi : 0.0;
  // The head sits at radius 0.32 at the far end of the sweep, raised by 0.04 glyph sizes, as a
  // triangle pointing up.
  const Vec e{z.x + kTurnHeadRadius * g * std::cos(end), z.y + kTurnHeadRadius * g * std::sin(end) - kTurnHeadLift * g};
  NotationShape head;
  head.pointCount = 3;
  head.points[0] = Round({e.x - kTurnHeadHalf * g, e.y + kTurnHeadDrop * g});
  head.points[1] = Round({e.x + kTurnHeadHalf * g, e.y + kTurnHeadDrop * g});
  head.points[2] = Round({e.x, e.y - kTurnHeadHeight * g});
  shapes->push_back(head);
}

bool BesidePlus(std::string_view text, size_t i) {
  // True when a '+' is directly before or after position i: in "P+H" the H at index 2 qualifies.
  return (i > 0 && text[i - 1] == '+') || (i + 1 < text.size() && text[i + 1] == '+');
}

class Layout {
 public:
  Layout(int x, int top, int height, const TextExtent& extent, std::vector<NotationShape>* shapes)
      : m_(MetricsFor(top, height)), top_(top), height_(height), pen_(x), extent_(extent), shapes_(shapes) {}

  int Pen() const { return pen_; }

  // Every character advances the pen whether or not shapes are being collected, so measuring and
  // drawing give the same width.
  void Add(std::string_view text, size_t i) {
    const char c = text[i];
    if (IsArrow(c)) {
      // 'y' draws the same arrow as '2'.
      if (shapes_ != nullptr) shapes_->push_back(Arrow(c == 'y' ? '2' : c, pen_, m_));
      pen_ += m_.advance;
    } else if (c == 'P' || c == 'K' || c == 'F') {
      // 'F' is shown as an H button.
      Button(c == 'F' ? 'H' : c);
    } else if (c == 'N') {
      // N expands into three pieces: a P button, a '+' text and an H button.
      Button('P');
      Text(L'+');
      Button('H');
    } else if (c == 'H' && BesidePlus(text, i)) {
      Button('H');
    } else if (c == 'h' || c == 'Y' || c == 'H') {
      if (shapes_ != nullptr) UTurn(c == 'h', pen_, m_, shapes_);
      pen_ += m_.advance;
    } else if (c == ' ') {
      pen_ += m_.space;
    } else if (c >= 0x21 && c <= 0x7E) {
      Text(static_cast<wchar_t>(c));
    }
  }

 private:
  void Button(char letter) {
    // Buttons are only recorded here; their letter and disc come later from DrawButtonGlyphs.
    if (shapes_ != nullptr) {
      NotationShape shape;
      shape.kind = NotationShape::Kind::Button;
      shape.x = pen_;
      shape.y = m_.glyphTop;
      shape.size = m_.glyph;
      shape.character = static_cast<wchar_t>(letter);
      shapes_->push_back(shape);
    }
    pen_ += m_.advance;
  }

  void Text(wchar_t c) {
    // The width comes from the DC's current font; with no DC the size is zero and the character
    // advances only by the gap.
    const SIZE size = extent_(c);
    if (shapes_ != nullptr) {
      NotationShape shape;
      shape.kind = NotationShape::Kind::Text;
      shape.x = pen_;
      shape.y = top_ + (height_ - size.cy) / 2;
      shape.character = c;
      shapes_->push_back(shape);
    }
    pen_ += size.cx + m_.gap;
  }

  Metrics m_;
  int top_;
  int height_;
  int pen_;
  const TextExtent& extent_;
  std::vector<NotationShape>* shapes_;
};

void QueueButtonGlyph(const NotationShape& shape) {
  // Buttons beyond kMaxButtonGlyphs are dropped, although the layout has already advanced past
  // them.
  if (g_queued >= kMaxButtonGlyphs) return;
  g_queue[static_cast<size_t>(g_queued++)] = {shape.x, shape.y, shape.size, static_cast<uint8_t>(shape.character)};
}

uint8_t Toward(uint8_t old, double target, double coverage) {
  // Blends old toward target by coverage, with rounding: 0 toward 255 at coverage 0.5 gives 128.
  return static_cast<uint8_t>(old + coverage * (target - old) + 0.5);
}

}  // namespace

void SetGlyphTarget(HDC dc, uint32_t* pixels) { g_target = {dc, pixels}; }
void ClearButtonGlyphs() { g_queued = 0; }
int ButtonGlyphCount() { return g_queued; }
const ButtonGlyph& QueuedButtonGlyph(int index) { return g_queue[static_cast<size_t>(index)]; }

int LayoutCommandNotation(std::string_view text, int x, int top, int height, const TextExtent& extent,
                          std::vector<NotationShape>* shapes) {
  Layout layout(x, top, height, extent, shapes);
  // The layout stops at the first NUL even within length, so fixed-size fields with trailing zeros
  // lay out correctly.
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) layout.Add(text, i);
  return layout.Pen() - x;
}

int DrawCommandNotation(const char* text, size_t length, int x, int top, int height, bool draw) {
  if (text == nullptr) return 0;
  HDC dc = g_target.dc;
  const TextExtent extent = [dc](wchar_t c) {
    SIZE size{};
    if (dc == nullptr || !GetTextExtentPoint32W(dc, &c, 1, &size)) size = {};
    return size;
  };
  const std::string_view notation(text, length);
  // Measuring only: nothing is drawn or queued.
  if (!draw) return LayoutCommandNotation(notation, x, top, height, extent, nullptr);
  std::vector<NotationShape> shapes;
  const int width = LayoutCommandNotation(notation, x, top, height, extent, &shapes);
  for (const NotationShape& shape : shapes) {
    switch (shape.kind) {
      case NotationShape::Kind::Polygon:
        // Polygons are filled with the DC's selected brush and pen, which are white after
        // BeginCanvas.
        if (dc != nullptr) Polygon(dc, shape.points.data(), shape.pointCount);
        break;
      case NotationShape::Kind::Button:
        QueueButtonGlyph(shape);
        break;
      case NotationShape::Kind::Text:
        if (dc != nullptr) TextOutW(dc, shape.x, shape.y, &shape.character, 1);
        break;
    }
  }
  return width;
}

uint32_t ButtonColour(uint8_t letter) {
  // Any letter other than K and P, H included, is green.
  if (letter == 'K') return kRed;
  if (letter == 'P') return kOrange;
  return kGreen;
}

void ComposeButtonDisc(const uint32_t* canvas, int canvasWidth, const ButtonGlyph& glyph, uint8_t* pixels,
                       int pitch) {
  const uint32_t colour = ButtonColour(glyph.letter);
  // Destination bytes are B, G, R, A; the colour is 0x00BBGGRR.
  const double channels[3] = {static_cast<double>((colour >> 16) & 0xFF), static_cast<double>((colour >> 8) & 0xFF),
                              static_cast<double>(colour & 0xFF)};
  const double radius = glyph.size / 2.0;
  // For size 37 the radius is 18.5 and the rim ramp starts at 18.5 - 3.33 = 15.17.
  const double rimStart = radius - kRimShare * glyph.size;
  for (int j = 0; j < glyph.size; ++j) {
    const uint32_t* source = canvas + static_cast<ptrdiff_t>(glyph.y + j) * canvasWidth + glyph.x;
    uint8_t* out = pixels + static_cast<ptrdiff_t>(glyph.y + j) * pitch + static_cast<ptrdiff_t>(glyph.x) * 4;
    for (int i = 0; i < glyph.size; ++i, out += 4) {
      // Distance from the disc centre to the centre of this pixel.
      const double d = std::hypot(i + 0.5 - radius, j + 0.5 - radius);
      // Coverage ramps over one pixel at the edge: d = 18 with radius 18.5 gives 0.5.
      const double coverage = std::clamp(radius - d, 0.0, 1.0);
      if (coverage <= 0.0) continue;
      // 0 inside rimStart, rising to 1 one pixel beyond it.
      const double rim = std::clamp(d - rimStart, 0.0, 1.0);
      // The letter's brightness, read from the canvas's two low bytes where DrawButtonGlyphs drew
      // it white on black.
      const uint32_t ink = std::max(source[i] & 0xFF, (source[i] >> 8) & 0xFF);
      for (int k = 0; k < 3; ++k) {
        // The colour is lightened toward white at the rim, then moved further toward full white
        // where the letter is.
        const double lit = channels[k] + (255.0 - channels[k]) * kRimLightening * rim;
        out[k] = Toward(out[k], lit + (255.0 - lit) * ink / 255.0, coverage);
      }
      // Alpha rises toward opaque by the same coverage, so the disc's edge blends with what the
      // conversion wrote.
      out[3] = Toward(out[3], 255.0, coverage);
    }
  }
}

void DrawButtonGlyphs(uint8_t* pixels, int pitch, int width, int height, HFONT font) {
  HDC dc = g_target.dc;
  uint32_t* canvas = g_target.pixels;
  if (dc != nullptr && canvas != nullptr && pixels != nullptr) {
    // The letter font goes into the target DC; EndCanvas later selects it out again.
    SelectObject(dc, font);
    SetTextColor(dc, kWhite);
    for (int k = 0; k < g_queued; ++k) {
      const ButtonGlyph& glyph = g_queue[static_cast<size_t>(k)];
      // The loops below index canvas and pixels directly, so only glyphs lying wholly inside width
      // x height are drawn.
      if (glyph.x < 0 || glyph.y < 0 || glyph.x + glyph.size > width || glyph.y + glyph.size > height) continue;
      // The square is cleared to black so that only this letter's brightness is read; the canvas
      // has already been converted, so its old content is not needed.
      for (int j = 0; j < glyph.size; ++j)
        std::memset(canvas + static_cast<ptrdiff_t>(glyph.y + j) * width + glyph.x, 0,
                    static_cast<size_t>(glyph.size) * sizeof *canvas);
      RECT square{glyph.x, glyph.y, glyph.x + glyph.size, glyph.y + glyph.size};
      const wchar_t letter = glyph.letter;
      DrawTextW(dc, &letter, 1, &square, kLetterFormat);
      // Flushes GDI so the DIB holds the letter before it is read.
      GdiFlush();
      ComposeButtonDisc(canvas, width, glyph, pixels, pitch);
    }
  }
  // The queue is emptied even when nothing could be drawn.
  g_queued = 0;
}

void DrawRingMarker(int centreX, int centreY, int radius, bool filled) {
  HDC dc = g_target.dc;
  if (dc == nullptr) return;
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(WHITE_PEN));
  Ellipse(dc, centreX - radius, centreY - radius, centreX + radius, centreY + radius);
  if (filled) return;
  // An unfilled marker is a ring: radius 8 gives an inset of 3, so a black disc of radius 5 sits
  // inside the white one.
  const int inset = radius / 3 + 1;
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  Ellipse(dc, centreX - radius + inset, centreY - radius + inset, centreX + radius - inset, centreY + radius - inset);
  // White is selected again so later shapes on the canvas stay white.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(WHITE_PEN));
}

}  // namespace vesk::extra::VozoroZudozivu
