/*
 * Pure helpers for the round menu: the row count, the up or down step from pad bits or the stick,
 * the wrapped selection, and the rewind-button hold. FollowRewindHold keeps its state in the
 * caller's RewindHold from one image to the next.
 */
#include "rollback/takeover/rounds/round_menu_rules.h"

namespace vesk::rollback {
namespace {

constexpr int kStickVertical = 2;  // StickDirection's second axis

}  // namespace

int32_t RoundMenuRows(uint32_t knownRounds, bool currentIsLast) {
  return static_cast<int32_t>(knownRounds) + (currentIsLast ? 1 : 0);
}

int RoundMenuDirection(uint32_t pressed, int stickDirection, int previousStickDirection) {
  if ((pressed & kPadUp) != 0) return -1;
  if ((pressed & kPadDown) != 0) return 1;
  // The stick only counts on a change, so holding it down moves the selection once rather than
  // every image.
  if (stickDirection == previousStickDirection) return 0;
  if (stickDirection == kStickVertical) return 1;
  if (stickDirection == -kStickVertical) return -1;
  return 0;
}

int32_t MoveRoundSelection(int32_t selection, int direction, int32_t rows) {
  if (rows <= 0) return 0;
  // C++ % keeps the dividend's sign. With 4 rows, selection 0 moved by -1 gives -1, which is
  // lifted to 3. Selection 3 moved by +1 gives 0.
  const int32_t moved = (selection + direction) % rows;
  return moved < 0 ? moved + rows : moved;
}

int32_t FollowRewindHold(RewindHold& hold, const uint32_t* held, uint32_t pads, uint32_t rewindButton) {
  int32_t holding = -1;
  for (uint32_t pad = 0; pad < pads && holding < 0; ++pad) {
    if ((held[pad] & rewindButton) != 0) holding = static_cast<int32_t>(pad);
  }
  if (holding >= 0) {
    // Only the start of a hold records a pad. Later images keep the recorded pad and its acted
    // flag, and -1 is returned while anything is held.
    if (hold.pad < 0) hold = {holding, false};
    return -1;
  }
  const int32_t released = hold.pad;
  const bool acted = hold.acted;
  hold = {};
  // Release clears the hold. The pad is returned only if nothing marked it acted.
  return released >= 0 && !acted ? released : -1;
}

void PutBackRewind(uint32_t* firstTwoWords, uint32_t rewindButton) {
  firstTwoWords[0] |= rewindButton;
  firstTwoWords[1] |= rewindButton;
}

}  // namespace vesk::rollback
