// The challenge elements' conversions from the canvas GDI drew on (white on black) to
// the element's translucent A8R8G8B8 pixels. A canvas pixel's brightness L (0..255) is
// the largest of its three colour bytes; colours are 0x00BBGGRR as GDI takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::extra::VozoroZudozivu {

uint32_t Brightness(uint32_t canvasPixel);

// The strip: a dark band (alpha 156 where nothing is drawn) with green text, the box
// near white or, cleared, red inside its frame, and near white from the message on
// while it says "cleared".
struct StripLayout {
  int boxLeft = 0;
  int boxTop = 0;
  int boxSide = 0;
  int messageX = 0;
};
void ConvertStrip(const uint32_t* canvas, int width, int height, const StripLayout& layout, bool cleared,
                  bool highlight, uint8_t* pixels, int pitch);

// The exercise box: two lines of height / 2, each a grey panel with light edge rows that
// fades out to the right; a missing second line stays transparent.
void ConvertExerciseBox(const uint32_t* canvas, int width, int height, bool secondLine, uint8_t* pixels, int pitch);

// The success flash: white letters with a dark outline of k pixels, a square dilation of
// the letters through two planes of width x height bytes.
int FlashOutlineRadius(int height);
void ComposeSuccessFlash(const uint32_t* canvas, int width, int height, uint8_t* rowMaximum, uint8_t* dilation,
                         uint8_t* pixels, int pitch);

// The flash's two planes, grown (never shrunk) as elements need; none after a failed
// allocation, so that nothing is drawn with them.
class FlashPlanes {
 public:
  FlashPlanes() = default;
  ~FlashPlanes();
  FlashPlanes(const FlashPlanes&) = delete;
  FlashPlanes& operator=(const FlashPlanes&) = delete;

  bool Reserve(size_t area);
  uint8_t* First() const { return first_; }
  uint8_t* Second() const { return second_; }
  size_t Capacity() const { return capacity_; }

 private:
  void Free();

  uint8_t* first_ = nullptr;
  uint8_t* second_ = nullptr;
  size_t capacity_ = 0;
};

// The list: every row's text colour over its background (red, green, blue, alpha).
struct RowInk {
  uint32_t foreground = 0;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;
};
inline constexpr RowInk kHeaderInk{0xFFFFFF, 0, 0, 0, 208};
inline constexpr RowInk kFooterInk{0xAAAAAA, 14, 16, 22, 168};
// Gold when cleared; light blue for the current challenge while it runs (an exercise
// armed or the list closed); light grey otherwise; the selected row on its own background.
RowInk ChallengeRowInk(bool cleared, bool currentRunning, bool selected);
// Rows of rowHeight pixels take the inks in order (header first); pixel rows below the
// last take the last ink.
void ConvertChallengeList(const uint32_t* canvas, int width, int height, int rowHeight,
                          const std::vector<RowInk>& rows, uint8_t* pixels, int pitch);

}  // namespace vesk::extra::VozoroZudozivu
