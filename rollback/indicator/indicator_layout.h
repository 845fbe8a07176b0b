// The online indicator's rules, apart from Direct3D: its colour from the session state,
// its digits, word and ping text, their widths and place, and the rectangles that draw
// them. The Present hook fills each rectangle with ColorFill; tests read them here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kIndicatorRed = 0xFFE02020;     // host waiting for a fight, no phase yet
inline constexpr uint32_t kIndicatorPurple = 0xFFB040F0;  // a desync was seen in this phase
inline constexpr uint32_t kIndicatorGreen = 0xFF20D020;   // inputs arrive in time
inline constexpr uint32_t kIndicatorOrange = 0xFFF09010;  // inputs late or prediction barred
inline constexpr uint32_t kIndicatorWhite = 0xFFFFFFFF;
inline constexpr uint32_t kIndicatorGrey = 0xFFB8B8B8;
inline constexpr uint32_t kNoIndicator = 0;

inline constexpr int32_t kMaxShownDelay = 99;
inline constexpr int32_t kMaxShownPing = 999;
inline constexpr uint32_t kFreshPacketMs = 500;
// Below this back buffer the indicator stays in the corner.
inline constexpr int32_t kMinCentredWidth = 320;
inline constexpr int32_t kMinCentredHeight = 240;
inline constexpr int32_t kCornerOffset = 8;
inline constexpr int32_t kHeightUnits = 1080;

inline constexpr size_t kFontGlyphRows = 7;
inline constexpr size_t kPingTextChars = 16;

// 5 x 7 glyph: one byte per row from the top, bit 4 the leftmost column.
struct FontGlyph {
  char character;
  uint8_t rows[kFontGlyphRows];
};
extern const FontGlyph IndicatorFont[];
extern const size_t IndicatorFontSize;
// Seven-segment masks of 0-9 (bit 0 top, 1 upper right, 2 lower right, 3 bottom,
// 4 lower left, 5 upper left, 6 middle).
extern const uint8_t SegmentMasks[10];

// The glyph of a character, null outside the font.
const FontGlyph* FindGlyph(char character);

// The state the indicator shows, read from the session and the settings.
struct IndicatorState {
  bool wanted = false;          // Indicator on
  bool netcodeDriving = false;  // the netcode step drives the match
  bool onlineMatch = false;     // the online-match test holds
  bool phaseActive = false;
  uint32_t gamePhase = 0;
  bool desyncSeen = false;
  bool settingsMismatch = false;
  bool pingMeasured = false;
  float ping = 0.0f;
  uint32_t packetAgeMs = 0;  // since the last input packet
  bool predictionBarred = false;
  int32_t delay = 0;
  bool showText = true;
  bool showPing = true;
  bool french = false;
  bool centred = true;  // IndicatorPosition 1
  uint32_t height = 62;
  int32_t scale = 1;
};

// The square's colour, kNoIndicator when nothing is drawn.
uint32_t IndicatorColour(const IndicatorState& state);

struct IndicatorContent {
  int32_t delay = 0;  // shown delay, 0..99
  int digits = 0;     // 0, 1 or 2
  const char* word = nullptr;
  char ping[kPingTextChars] = {};  // empty: no ping text
};
IndicatorContent ComputeIndicatorContent(const IndicatorState& state);

struct IndicatorWidths {
  int32_t digits = 0;
  int32_t word = 0;
  int32_t ping = 0;
};
IndicatorWidths ComputeIndicatorWidths(const IndicatorContent& content, int32_t scale);
// Width of a text of the pixel font at scale, 0 for an empty text.
int32_t PixelTextWidth(const char* text, int32_t scale);

struct IndicatorPoint {
  int32_t x = 0;
  int32_t y = 0;
};
// Top-left of the square. The back buffer size counts only when known (hasSize).
IndicatorPoint IndicatorPlace(const IndicatorState& state, const IndicatorWidths& widths, bool hasSize,
                              int32_t width, int32_t height);

// One ColorFill: right and bottom exclusive.
struct FillRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  uint32_t colour;
};

// Where the rectangles go: the Present hook fills them on the back buffer, tests keep them.
struct FillSink {
  void (*fill)(void* context, const FillRect& rect);
  void* context;
};

void DrawSegmentDigit(FillSink& sink, int32_t x, int32_t y, int32_t value, uint32_t colour, int32_t scale);
void DrawPixelText(FillSink& sink, int32_t x, int32_t y, const char* text, uint32_t colour, int32_t scale);
// The whole indicator: square, digits, word, ping text.
void DrawIndicator(FillSink& sink, const IndicatorState& state, const IndicatorContent& content,
                   const IndicatorPoint& at, uint32_t colour);

// The part of rect inside a width x height buffer; false when none of it is.
bool ClipToBuffer(FillRect& rect, int32_t width, int32_t height);

}  // namespace vesk::rollback
