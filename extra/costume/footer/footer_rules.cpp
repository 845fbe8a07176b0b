/*
 * Pure functions with no host access that the hooks and worker call for each decision. They map
 * the two switches to a state and its texts, step the R1 latch and turn a press count into a
 * switch value. They also gate the overlay by freshness, size and place it from the game client,
 * and place and pulse the star marks.
 */
#include "extra/costume/footer/footer_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vesk::extra::Footer {
namespace {

constexpr int kFontNumerator = 30;
constexpr int kFontDenominator = 1147;
constexpr int kMinFontHeight = 14;
// The overlay spans 46% to 73% of the client width and 88.5% to 93.7% of its height.
constexpr int kLeftPercent = 46;
constexpr int kWidthPercent = 27;
constexpr int kTopPerMille = 885;
constexpr int kHeightPerMille = 52;

// Star alpha swings between 0.45 and 1.0.
constexpr float kAlphaMiddle = 0.725f;
constexpr float kAlphaSwing = 0.275f;

constexpr float kOfflineSide0X = 203.75f;
constexpr float kOfflineSide1Shift = 85.75f;
constexpr float kOfflineY = 338.75f;
constexpr float kOnlineSide0X = 201.75f;
constexpr float kOnlineSide1Shift = 88.25f;
constexpr float kOnlineY = 321.75f;

// Indexed by character id; null marks an id without a name, and the array size ties the last index
// to kLastCharacter.
constexpr std::array<const char*, kLastCharacter + 1> kCharacterNames = {
    "ZACK",    "TINA",     "JANNLEE", "EIN",     "HAYABUSA", "KASUMI",   "GENFU",  "HELENA", "LEON",
    "BASS",    "KOKORO",   "HAYATE",  "LEIFANG", "AYANE",    "ELIOT",    "LISA",   "ALPHA152", nullptr,
    nullptr,   "BRAD",     "CHRISTIE", "HITOMI", nullptr,    nullptr,    "BAYMAN", nullptr,  nullptr,
    nullptr,   nullptr,    "RIG",     "MILA",    "AKIRA",    "SARAH",    "PAI",    nullptr,  nullptr,
    nullptr,   nullptr,    nullptr,   "MOMIJI",  "RACHEL",   "JACKY",    "MARIE",  "PHASE4", "NYOTENGU",
    "HONOKA",  "RAIDOU",   "NAOTORA", "MAI"};

}  // namespace

State StateOf(bool destruction, bool transformation) {
  if (destruction && transformation) return State::kOn;
  return destruction || transformation ? State::kMixed : State::kOff;
}

std::wstring_view OverlayText(State state, bool saveFailed) {
  if (saveFailed) return L"Save failed";
  switch (state) {
    case State::kOn:
      return L"Costume effects: ON";
    case State::kMixed:
      return L"Costume effects: MIXED";
    case State::kOff:
      break;
  }
  return L"Costume effects: OFF";
}

const wchar_t* FooterLineText(State state) {
  switch (state) {
    case State::kOn:
      return L"@[pad:R1] Costume effects: ON";
    case State::kMixed:
      return L"@[pad:R1] Costume effects: MIXED";
    case State::kOff:
      break;
  }
  return L"@[pad:R1] Costume effects: OFF";
}

// A toggle fires only when R1 is seen held with the latch armed, and the latch is then cleared, so
// holding R1 yields one toggle. A visible, read frame without R1 re-arms it; a hidden or unread
// frame clears it, so a press carried in from elsewhere does not toggle.
LatchStep StepR1Latch(uint8_t latch, bool visible, bool read, bool held) {
  if (visible && read && held) return {0, latch != 0};
  return {static_cast<uint8_t>(visible && read ? 1 : 0), false};
}

Toggle ToggleFor(uint32_t count, bool destruction, bool transformation) {
  // Presses pair off, so an even count leaves the switches alone. An odd count turns both on
  // unless both already are: MIXED and OFF go to ON, and ON goes to OFF.
  if (count % 2 == 0) return {false, false};
  return {true, !(destruction && transformation)};
}

bool ShowOverlay(const ShowInputs& in) {
  if (!in.screenActive || !in.foregroundOurs) return false;
  // Unsigned subtraction keeps the age correct across a tick-count wraparound.
  if (in.now - in.lastSlotTick >= kFreshMs) return false;
  // Without the text hook the overlay shows whenever the slot hook is fresh; with it, only when
  // the help line has not been drawn for 200 ms.
  return !in.textHook || in.now - in.lastLineTick >= kFreshMs;
}

// Example: a client height of 1080 gives 28, and 400 gives 10, which is raised to 14.
int FontHeight(int clientHeight) { return std::max(clientHeight * kFontNumerator / kFontDenominator, kMinFontHeight); }

RECT OverlayRect(POINT origin, int width, int height) {
  // Example: a 1280x720 client at (0,0) gives left 588, top 637, right 933 and bottom 674.
  const LONG left = origin.x + width * kLeftPercent / 100;
  const LONG top = origin.y + height * kTopPerMille / 1000;
  return {left, top, left + width * kWidthPercent / 100, top + height * kHeightPerMille / 1000};
}

bool IsHelpLine(float y, std::wstring_view text) {
  return y > kHelpLineTop && y < kHelpLineBottom && text.find(L"@[pad:Decide]") != std::wstring_view::npos;
}

// The bounds check comes first, so ids above 48 get null instead of reading past the array.
const char* CharacterName(uint32_t id) { return id <= kLastCharacter ? kCharacterNames[id] : nullptr; }

float StarAlpha(uint32_t elapsedMs) {
  // Example: 300 ms into the 1200 ms period gives phase 0.25, cos 0 and alpha 0.725; 0 ms gives
  // 1.0 and 600 ms gives 0.45.
  const double phase = static_cast<double>(elapsedMs % kStarPeriodMs) / kStarPeriodMs;
  return static_cast<float>(kAlphaMiddle + kAlphaSwing * std::cos(2.0 * std::numbers::pi * phase));
}

StarPlace StarPosition(uint32_t side, bool online, float recordX) {
  // Side 0 uses a fixed x, any other side sits a fixed distance left of the record's x, and online
  // uses its own y.
  if (online) return {side == 0 ? kOnlineSide0X : recordX - kOnlineSide1Shift, kOnlineY};
  return {side == 0 ? kOfflineSide0X : recordX - kOfflineSide1Shift, kOfflineY};
}

}  // namespace vesk::extra::Footer
