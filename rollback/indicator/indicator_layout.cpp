/*
 * Turns an IndicatorState into rectangles without touching Direct3D. IndicatorColour picks the
 * square's colour or none, ComputeIndicatorContent picks the delay digits, word and ping text,
 * ComputeIndicatorWidths and IndicatorPlace size and place the row, and DrawIndicator emits a
 * square, seven-segment digits and 5x7 pixel-font text through a FillSink. IndicatorPlace and
 * DrawIndicator use the same unit lengths, each multiplied by the scale. ClipToBuffer trims a
 * rectangle for a sink that writes into a buffer of fixed size.
 */
#include "rollback/indicator/indicator_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rollback/net/online/online_state.h"

namespace vesk::rollback {

const FontGlyph IndicatorFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
};
// Glyph count, bounding FindGlyph's linear search.
const size_t IndicatorFontSize = sizeof IndicatorFont / sizeof IndicatorFont[0];

// Indexed by digit value; bit n lights the segment whose Segment value is n.
const uint8_t SegmentMasks[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

namespace {

// Lengths in units of the scale.
constexpr int32_t kSquareSide = 16;
constexpr int32_t kSquareGap = 6;
constexpr int32_t kDigitAdvance = 14;
constexpr int32_t kDigitGap = 4;
constexpr int32_t kDigitWidth = 10;
constexpr int32_t kDigitHeight = 18;
constexpr int32_t kSegmentThickness = 2;
// Half of kDigitHeight: the upper vertical segments end here and the lower ones start here.
constexpr int32_t kSegmentHalf = 9;
constexpr int32_t kMiddleBarPixels = 2;  // the middle bar keeps this height at every scale
constexpr int32_t kWordGap = 10;
constexpr int32_t kCharAdvance = 12;
constexpr int32_t kCharGap = 2;
constexpr int32_t kPingGap = 16;
// Each font pixel is 2 x 2 units, so a 7-row glyph is 14 units tall.
constexpr int32_t kGlyphPixel = 2;
// Bit 4 is the leftmost column, so a bit's column is kGlyphTopBit - bit.
constexpr int kGlyphTopBit = 4;
constexpr int kDigitBase = 10;

enum Segment { kTop, kUpperRight, kLowerRight, kBottom, kLowerLeft, kUpperLeft, kMiddle, kSegments };

void Fill(FillSink& sink, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  sink.fill(sink.context, FillRect{left, top, right, bottom, colour});
}

const char* Word(const IndicatorState& state, int32_t delay) {
  // No word without an active phase or with text turned off.
  if (!state.phaseActive || !state.showText) return nullptr;
  // A desync outranks a settings mismatch, which outranks the frame count; FRAME is used only for
  // a delay of exactly 1.
  if (state.desyncSeen) return state.french ? "DESYNCHRO" : "DESYNC";
  if (state.settingsMismatch) return state.french ? "REGLAGES" : "SETTINGS";
  return delay == 1 ? "FRAME" : "FRAMES";
}

}  // namespace

const FontGlyph* FindGlyph(char character) {
  for (size_t i = 0; i < IndicatorFontSize; ++i) {
    if (IndicatorFont[i].character == character) return &IndicatorFont[i];
  }
  return nullptr;
}

uint32_t IndicatorColour(const IndicatorState& state) {
  // All three gates must hold, or nothing is drawn.
  if (!state.wanted || !state.netcodeDriving || !state.onlineMatch) return kNoIndicator;
  // Before a phase is active the square is red only while the host is in kFightPhase.
  if (!state.phaseActive) return state.gamePhase == kFightPhase ? kIndicatorRed : kNoIndicator;
  if (state.desyncSeen) return kIndicatorPurple;
  // Green needs a measured ping, an input packet no older than 500 ms and prediction not barred;
  // anything else is orange.
  const bool inTime = state.pingMeasured && state.packetAgeMs <= kFreshPacketMs && !state.predictionBarred;
  return inTime ? kIndicatorGreen : kIndicatorOrange;
}

IndicatorContent ComputeIndicatorContent(const IndicatorState& state) {
  IndicatorContent content;
  // A delay of 150 shows as 99 and -3 as 0.
  content.delay = std::clamp(state.delay, 0, kMaxShownDelay);
  const bool desync = state.showText && state.phaseActive && state.desyncSeen;
  // Digits give way only to a desync shown as text; with showText off they stay after a desync.
  if (state.phaseActive && !desync) content.digits = content.delay < kDigitBase ? 1 : 2;
  content.word = Word(state, content.delay);
  if (state.showPing && state.phaseActive && state.pingMeasured && state.ping > 0.5f) {
    // Rounds half up and caps: ping 42.6 gives "43 MS", 1500 gives "999 MS"; a ping at or below
    // 0.5 leaves the text empty.
    const auto shown = static_cast<int32_t>(std::min(std::trunc(state.ping + 0.5f), static_cast<float>(kMaxShownPing)));
    std::snprintf(content.ping, sizeof content.ping, "%d MS", static_cast<int>(shown));
  }
  return content;
}

int32_t PixelTextWidth(const char* text, int32_t scale) {
  const auto letters = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
  // Each letter advances 12 units but the last drops its 2-unit gap: "FRAMES" at scale 2 is (72 -
  // 2) * 2 = 140.
  return letters > 0 ? (kCharAdvance * letters - kCharGap) * scale : 0;
}

IndicatorWidths ComputeIndicatorWidths(const IndicatorContent& content, int32_t scale) {
  IndicatorWidths widths;
  // Two digits at scale 1 take 28 - 4 = 24.
  if (content.digits > 0) widths.digits = (kDigitAdvance * content.digits - kDigitGap) * scale;
  widths.word = PixelTextWidth(content.word, scale);
  widths.ping = PixelTextWidth(content.ping, scale);
  return widths;
}

IndicatorPoint IndicatorPlace(const IndicatorState& state, const IndicatorWidths& widths, bool hasSize,
                              int32_t width, int32_t height) {
  // Without a known size, or below 320 x 240, the square sits in the corner at (8, 8).
  const bool centred = state.centred && hasSize && width >= kMinCentredWidth && height >= kMinCentredHeight;
  if (!centred) return {kCornerOffset, kCornerOffset};
  const int32_t s = state.scale;
  const int32_t a = widths.digits != 0 ? kSquareGap * s + widths.digits : 0;
  const int32_t b = widths.word != 0 ? (widths.digits != 0 ? kWordGap * s : kSquareGap * s) + widths.word : 0;
  // At scale 1 with digits 24, "FRAMES" 70 and "43 MS" 58: a = 30, b = 80, total = 32 + 58 + 80 +
  // 30 = 200, so a 1920-wide buffer gives x = 960 - 100 = 860.
  const int32_t total =
      (widths.ping != 0 ? (kSquareSide + kPingGap) * s + widths.ping : kSquareSide * s) + b + a;
  // height is in 1080ths of the buffer: 62 on a 720-high buffer gives 62 * 720 / 1080 = 41; the
  // 64-bit product keeps the multiply from overflowing.
  const auto y = static_cast<int32_t>(static_cast<int64_t>(state.height) * height / kHeightUnits);
  return {width / 2 - total / 2, y};
}

void DrawSegmentDigit(FillSink& sink, int32_t x, int32_t y, int32_t value, uint32_t colour, int32_t s) {
  // Folds any value, negatives included, into 0..9, so callers can pass the whole delay for the
  // ones digit.
  const uint8_t mask = SegmentMasks[(value % kDigitBase + kDigitBase) % kDigitBase];
  const int32_t w = kDigitWidth * s, t = kSegmentThickness * s, half = kSegmentHalf * s, h = kDigitHeight * s;
  for (int segment = 0; segment < kSegments; ++segment) {
    if ((mask & (1u << segment)) == 0) continue;
    switch (segment) {
      case kTop: Fill(sink, x, y, x + w, y + t, colour); break;
      case kUpperRight: Fill(sink, x + w - t, y, x + w, y + half, colour); break;
      case kLowerRight: Fill(sink, x + w - t, y + half, x + w, y + h, colour); break;
      case kBottom: Fill(sink, x, y + h - t, x + w, y + h, colour); break;
      case kLowerLeft: Fill(sink, x, y + half, x + t, y + h, colour); break;
      case kUpperLeft: Fill(sink, x, y, x + t, y + half, colour); break;
      // The middle bar is centred on half and stays kMiddleBarPixels tall at every scale.
      default: Fill(sink, x, y + half - kMiddleBarPixels / 2, x + w, y + half + kMiddleBarPixels / 2, colour); break;
    }
  }
}

void DrawPixelText(FillSink& sink, int32_t x, int32_t y, const char* text, uint32_t colour, int32_t s) {
  const int32_t pixel = kGlyphPixel * s;
  // A character outside the font draws nothing yet still advances, so the space in "43 MS" leaves
  // a gap.
  for (; *text != '\0'; ++text, x += kCharAdvance * s) {
    const FontGlyph* glyph = FindGlyph(*text);
    if (glyph == nullptr) continue;
    for (int32_t row = 0; row < static_cast<int32_t>(kFontGlyphRows); ++row) {
      const uint8_t bits = glyph->rows[row];
      int bit = kGlyphTopBit;
      while (bit >= 0) {
        if ((bits & (1u << bit)) == 0) {
          --bit;
          continue;
        }
        const int first = bit;
        while (bit >= 0 && (bits & (1u << bit)) != 0) --bit;
        Fill(sink, x + pixel * (kGlyphTopBit - first), y + pixel * row, x + pixel * (kGlyphTopBit - bit),
             y + pixel * (row + 1), colour);
      }
    }
  }
}

void DrawIndicator(FillSink& sink, const IndicatorState& state, const IndicatorContent& content,
                   const IndicatorPoint& at, uint32_t colour) {
  const int32_t s = state.scale;
  const IndicatorWidths widths = ComputeIndicatorWidths(content, s);
  Fill(sink, at.x, at.y, at.x + kSquareSide * s, at.y + kSquareSide * s, colour);
  int32_t cursor = at.x + (kSquareSide + kSquareGap) * s;
  if (content.digits > 0) {
    if (content.digits == 1) {
      // Digits start one unit above the square; 18 units tall against its 16, they overhang it by
      // one unit at top and bottom.
      DrawSegmentDigit(sink, cursor, at.y - s, content.delay, kIndicatorWhite, s);
    } else {
      // Tens, then ones: 47 draws 4, then 47, which the modulo turns into 7.
      DrawSegmentDigit(sink, cursor, at.y - s, content.delay / kDigitBase, kIndicatorWhite, s);
      DrawSegmentDigit(sink, cursor + kDigitAdvance * s, at.y - s, content.delay, kIndicatorWhite, s);
    }
    // The word gap is added after the digits whether or not a word follows.
    cursor += widths.digits + kWordGap * s;
  }
  if (content.word != nullptr) {
    // Text starts one unit down; 14 units tall, it sits inside the 16-unit square.
    DrawPixelText(sink, cursor, at.y + s, content.word, kIndicatorWhite, s);
    cursor += widths.word;
  }
  // Ping text is grey and starts kPingGap units after whatever was drawn before it.
  if (content.ping[0] != '\0') DrawPixelText(sink, cursor + kPingGap * s, at.y + s, content.ping, kIndicatorGrey, s);
}

bool ClipToBuffer(FillRect& rect, int32_t width, int32_t height) {
  rect.left = std::max(rect.left, 0);
  rect.top = std::max(rect.top, 0);
  rect.right = std::min(rect.right, width);
  rect.bottom = std::min(rect.bottom, height);
  // Each edge is clamped on its own, so a rectangle wholly off one side ends with right <= left or
  // bottom <= top and gives false.
  return rect.left < rect.right && rect.top < rect.bottom;
}

}  // namespace vesk::rollback
