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
  if (stickDirection == previousStickDirection) return 0;
  if (stickDirection == kStickVertical) return 1;
  if (stickDirection == -kStickVertical) return -1;
  return 0;
}

int32_t MoveRoundSelection(int32_t selection, int direction, int32_t rows) {
  if (rows <= 0) return 0;
  const int32_t moved = (selection + direction) % rows;
  return moved < 0 ? moved + rows : moved;
}

}  // namespace vesk::rollback
