/*
 * Keeps each side's cliffhanger episode and its two-record launch history in file-level arrays
 * indexed by side, returns references to them, and resets them for one side or for both at once.
 */
#include "extra/costume/events/rules/cliff_state.h"

namespace vesk::extra {
namespace {

constexpr uint32_t kSides = 2;

CliffState g_cliff[kSides];
CliffHistory g_history[kSides][kCliffHistoryRecords];

}  // namespace

CliffState& CliffStateOf(uint32_t side) { return g_cliff[side]; }

CliffHistory (&CliffHistoryOf(uint32_t side))[kCliffHistoryRecords] { return g_history[side]; }

void ResetCliffState(uint32_t side) { g_cliff[side] = CliffState{}; }

void ClearCliffState() {
  for (uint32_t side = 0; side < kSides; ++side) {
    ResetCliffState(side);
    for (CliffHistory& record : g_history[side]) record = CliffHistory{};
  }
}

// Clears armed and sets suppressed, leaving the other episode fields as they are.
void SuppressCliff(uint32_t side) {
  g_cliff[side].armed = 0;
  g_cliff[side].suppressed = 1;
}

}  // namespace vesk::extra
