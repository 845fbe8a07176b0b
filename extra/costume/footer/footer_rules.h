// The costume footer's decisions, apart from the hooks and the window that act on them:
// the R1 latch, what a pending toggle does to the two effect switches, when the overlay
// shows, its placement and font, the texts, and where and how bright the star marks are.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "extra/kit/host_places.h"

namespace vesk::extra::Footer {

// Host offsets the footer reads or changes.
inline constexpr uint32_t GameCostumeSelectVtbl = 0xC0CEA4;
inline constexpr uint32_t kUpdateSlot = GameCostumeSelectVtbl + 33 * 4;  // 0xC0CF28
inline constexpr uint32_t kStockUpdate = 0x6BDAE0;
inline constexpr uint32_t GameMenuState = 0xF8A7AC;
inline constexpr uint32_t GamePlayerSlots = 0x10877B8;
inline constexpr uint32_t GameSelectCursors = 0x2053F70;
inline constexpr uint32_t kCursorRecordSize = 80;
inline constexpr uint32_t kCursorCount = 5;
inline constexpr uint32_t kCostumeBaseBytes = 0x989A91;  // + 20 x character
inline constexpr uint32_t kCostumeBaseBytesStride = 20;
inline constexpr uint32_t kCostumeBaseWords = 0x9725F8;  // + 4 x character
inline constexpr uint32_t kScreenWord = 0x207EE34;  // must be readable on the screen
inline constexpr uint32_t GameTitleText = 0x7C7E30;

inline constexpr uint32_t kCostumeMenuState = 4;
inline constexpr uint32_t kOnlineGameState = 3;
inline constexpr uint32_t kEntryCountOffset = 0x54;
inline constexpr uint32_t kEntryArrayOffset = 0x5C;
inline constexpr uint32_t kMaxEntries = 16;
inline constexpr uint32_t kFirstSelectionKind = 5;
inline constexpr uint32_t kLastSelectionKind = 8;
inline constexpr uint32_t kPadCount = 4;
inline constexpr uint32_t kR1 = 0x2000;

// The host's text record and the fields the footer uses.
inline constexpr size_t kTextRecordSize = 132;
inline constexpr size_t kRecordCleared = 0x20;
inline constexpr size_t kRecordClearedSize = 8;
inline constexpr size_t kRecordText = 0x40;
inline constexpr size_t kRecordScaleX = 0x4C;
inline constexpr size_t kRecordScaleY = 0x50;
inline constexpr size_t kRecordX = 0x54;
inline constexpr size_t kRecordY = 0x58;
inline constexpr size_t kRecordColour = 0x5C;  // red, green, blue, alpha
inline constexpr size_t kMaxTextCharacters = 255;

inline constexpr uint32_t kFreshMs = 200;       // the slot hook and the help line count as current
inline constexpr uint32_t kStarDelayMs = 150;   // no star right after a cursor change
inline constexpr uint32_t kStarPeriodMs = 1200;
inline constexpr float kHelpLineTop = 500.0f;   // exclusive
inline constexpr float kHelpLineBottom = 760.0f;  // exclusive
inline constexpr float kFooterLineShift = 270.0f;
inline constexpr uint32_t kLastCharacter = 48;
inline constexpr uint32_t kNoCursorValue = 0xFF;
inline constexpr uint32_t kNoMarker = 0xFFFF;
inline constexpr int kMaxCostumeNumber = 254;

// Both effect switches on, one of them, none.
enum class State { kOn, kMixed, kOff };
State StateOf(bool destruction, bool transformation);
// "Costume effects: ON" ..., or "Save failed" after a failed save.
std::wstring_view OverlayText(State state, bool saveFailed);
// "@[pad:R1] Costume effects: ON" ...
const wchar_t* FooterLineText(State state);

// One slot-hook call's R1 latch step. held: R1 in the pad word; read: the pad index
// and the word were read and the index is below kPadCount.
struct LatchStep {
  uint8_t latch;
  bool toggle;
};
LatchStep StepR1Latch(uint8_t latch, bool visible, bool read, bool held);

// The value both switches take for a pending toggle count; none for an even count.
struct Toggle {
  bool apply;
  bool on;
};
Toggle ToggleFor(uint32_t count, bool destruction, bool transformation);

struct ShowInputs {
  bool screenActive;
  bool foregroundOurs;
  uint32_t now;
  uint32_t lastSlotTick;
  bool textHook;
  uint32_t lastLineTick;
};
bool ShowOverlay(const ShowInputs& in);

// h x 30 / 1147, at least 14.
int FontHeight(int clientHeight);
// The overlay's screen rectangle over the game window's client area.
RECT OverlayRect(POINT origin, int width, int height);

// The help line the footer follows: y strictly between the two bounds, "@[pad:Decide]" in the text.
bool IsHelpLine(float y, std::wstring_view text);

// 49 slots by character id; null for an empty slot or an id past the last.
const char* CharacterName(uint32_t id);
// 0.725 + 0.275 cos(2 pi (elapsed mod period) / period).
float StarAlpha(uint32_t elapsedMs);
struct StarPlace {
  float x;
  float y;
};
StarPlace StarPosition(uint32_t side, bool online, float recordX);

}  // namespace vesk::extra::Footer
