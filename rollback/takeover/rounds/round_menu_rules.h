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

namespace vesk::rollback {

// The pad holding the rewind button while the round buttons may act, and whether one
// acted while it was held.
struct RewindHold {
  int32_t pad = -1;
  bool acted = false;
};
// One image: the first pad holding the rewind button is remembered (a new hold starts
// with no action). On release, the pad whose record gets the rewind button back, so a
// short press without a round button still reaches the host; -1 when none.
int32_t FollowRewindHold(RewindHold& hold, const uint32_t* held, uint32_t pads, uint32_t rewindButton);
// The rewind button back in a host pad record's first two words (pressed and held).
void PutBackRewind(uint32_t* firstTwoWords, uint32_t rewindButton);

}  // namespace vesk::rollback
