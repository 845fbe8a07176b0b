// The round menu's pure rules: its rows, how a pad moves the selection, and which
// host buttons the round skip takes away or gives back.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kPadUp = 0x1;
inline constexpr uint32_t kPadDown = 0x2;

// The known rounds, plus the NEXT ROUND row while the current round is the last known.
int32_t RoundMenuRows(uint32_t knownRounds, bool currentIsLast);
// -1 (up), +1 (down) or 0: the d-pad first, else a change of the stick's vertical
// direction (StickDirection's +-2, or 0 inside the dead zone) to up or down.
int RoundMenuDirection(uint32_t pressed, int stickDirection, int previousStickDirection);
// The selection moved by direction, wrapping both ways over rows.
int32_t MoveRoundSelection(int32_t selection, int direction, int32_t rows);

}  // namespace vesk::rollback
