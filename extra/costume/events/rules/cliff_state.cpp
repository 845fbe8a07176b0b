#include "extra/costume/events/rules/cliff_state.h"

namespace vesk::extra {
namespace {

CliffState g_cliff[2];

}  // namespace

CliffState& CliffStateOf(uint32_t side) { return g_cliff[side]; }

void SuppressCliff(uint32_t side) {
  g_cliff[side].armed = 0;
  g_cliff[side].suppressed = 1;
}

}  // namespace vesk::extra
