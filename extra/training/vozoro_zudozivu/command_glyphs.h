// Move commands in numpad notation as the challenge elements show them: directions as
// arrows, turns as U-turn arrows, buttons as coloured discs with their letter, anything
// else as text; and the round markers of the exercise box.
//
// Arrows, turns, text and markers are drawn white on the glyph target's canvas and take
// the element's colours in its conversion. Button discs are queued instead and put on
// the element's pixels after that conversion, so that they keep their own colours.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vesk::extra::VozoroZudozivu {

inline constexpr int kMaxButtonGlyphs = 96;

struct ButtonGlyph {
  int32_t x = 0;
  int32_t y = 0;
  int32_t size = 0;
  uint8_t letter = 0;  // 'H', 'K' or 'P'
};

// The canvas the notation, the markers and the discs' letters are drawn on: its DC and
// its pixels, rows as wide as the element being rendered.
void SetGlyphTarget(HDC dc, uint32_t* pixels);
// The queue of discs, emptied by every renderer before it draws.
void ClearButtonGlyphs();
int ButtonGlyphCount();
const ButtonGlyph& QueuedButtonGlyph(int index);

// One shape of a laid-out notation, in canvas pixels.
struct NotationShape {
  enum class Kind : uint8_t { Polygon, Button, Text };
  Kind kind = Kind::Polygon;
  int pointCount = 0;
  std::array<POINT, 7> points{};
  int x = 0;  // button square's corner, or text origin
  int y = 0;
  int size = 0;           // button square's side
  wchar_t character = 0;  // button letter, or the character of the text
};
using TextExtent = std::function<SIZE(wchar_t)>;

// Lays the notation out from x on a line of the given top and height, reading the text
// up to its NUL or its end, whichever comes first (host fields need not hold a NUL).
// Returns the width taken (the next x minus x); shapes, when given, receive what is drawn.
int LayoutCommandNotation(std::string_view text, int x, int top, int height, const TextExtent& extent,
                          std::vector<NotationShape>* shapes);

// Draws the notation of a field of length bytes on the glyph target and queues its
// discs; with draw false only measures. Returns the width.
int DrawCommandNotation(const char* text, size_t length, int x, int top, int height, bool draw);

// The colour of a button's disc (0x00BBGGRR): K red, P orange, others green.
uint32_t ButtonColour(uint8_t letter);

// Puts one disc on the element's pixels: its colour lightened toward its rim, the white
// letter of the canvas over it, blended in by the disc's coverage of each pixel.
void ComposeButtonDisc(const uint32_t* canvas, int canvasWidth, const ButtonGlyph& glyph, uint8_t* pixels,
                       int pitch);

// Draws every queued disc that lies wholly inside the element, with its letter in the
// given font, then empties the queue.
void DrawButtonGlyphs(uint8_t* pixels, int pitch, int width, int height, HFONT font);

// A white disc of the radius, or a white ring of a third of it when not filled.
void DrawRingMarker(int centreX, int centreY, int radius, bool filled);

}  // namespace vesk::extra::VozoroZudozivu
