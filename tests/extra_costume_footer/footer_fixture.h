// The costume screen in the fake host: the screen object with one selecting entry per
// side, seat 0's pad, the five select cursors (none selecting) and the stock words the
// footer installs over; a real game window of 640 x 480 client pixels; a settings file
// of the test's own with both costume effects on. The footer is installed, and its
// clock, foreground window and host text routine are the test's.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::test {

inline constexpr uint32_t kBase = 0x400000;
inline constexpr uint32_t kScreenObject = 0x1E00000;
inline constexpr uint32_t kHelpText = 0x1E01000;

// One call of the host's text routine that the footer made.
struct Drawn {
  std::wstring text;
  float x, y, scaleX, scaleY;
  std::array<float, 4> colour;
  std::array<uint8_t, 8> cleared;
  uintptr_t second;
};

class FooterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:

  static void Advance(uint32_t ms);
  static void SetFront(HWND window);
  static HWND GameWindow();
  static void SetMenuState(uint32_t state);
  static void SetPad(uint8_t index, bool r1);
  // A cursor record: character, side, costume index.
  static void SetCursor(uint32_t index, uint8_t character, uint8_t side, uint8_t costume);
  // The two words the costume number is counted from.
  static void SetCostumeBase(uint8_t character, uint8_t first, uint32_t second);
  static void SetGameState(uint32_t state);
  // The host's slot-33 call, after the host function (the entry's work).
  static void Slot();
  // The host drew a text record with the text at x, y; the footer's draws since then.
  static std::vector<Drawn> Text(const std::wstring& text, float x, float y);
  static std::string SettingsPath();
  static int SavedOption(const char* key);
  static void Switches(bool destruction, bool transformation);
};

}  // namespace vesk::test
