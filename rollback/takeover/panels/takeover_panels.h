// The takeover's panels drawn on the overlay canvas: the player choice, the control
// bar and the round menu. The round menu shows the record below, which the round
// bookkeeping fills when it opens the menu and the menu's input moves.
#pragma once

#include <atomic>
#include <cstdint>

#include "rollback/indicator/canvas/overlay_canvas.h"

namespace vesk::rollback {

// The round menu as shown: its rows (the known rounds), one bank bit per round (an
// instant point exists), the round playing and whether it is the last known one.
struct RoundMenuRecord {
  std::atomic<uint32_t> open{0};
  std::atomic<int32_t> selection{0};
  std::atomic<int32_t> rows{0};
  std::atomic<uint32_t> bankBits{0};
  std::atomic<int32_t> current{-1};
  std::atomic<uint32_t> currentIsLast{0};
};
extern RoundMenuRecord RoundMenu;

// The fighters' faces as the player choice shows them (ARGB, row after row).
inline constexpr int kFaceWidth = 93;
inline constexpr int kFaceHeight = 54;

// Changes with every count and flag the round menu shows, so that any change draws it
// again.
uint32_t RoundMenuKey(int32_t rows, uint32_t bankBits, bool currentIsLast, int32_t current);
uint32_t CurrentRoundMenuKey();

// Human flags: bit i set while fighter i is played by a person.
void DrawPlayerChoice(const Dib& dib, int selection, uint32_t humanFlags, uint32_t faceState,
                      const uint32_t* const faces[2]);
void DrawControlBar(const Dib& dib, int player);
void DrawRoundMenu(const Dib& dib, int selection);

}  // namespace vesk::rollback
