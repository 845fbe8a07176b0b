#include "extra/costume/events/tables/taunt_table.h"

namespace vesk::extra {
namespace {

// The rows known so far; the rest are the host's, added as they are read from the game.
constexpr TauntRow kRows[] = {
    {0, 8021}, {0, 8023}, {0, 8024}, {0, 8025}, {1, 8015}, {1, 8016}, {48, 8089}, {48, 8090},
};

}  // namespace

std::span<const TauntRow> TauntTable() { return kRows; }

bool IsTauntAction(uint32_t character, uint32_t action) {
  for (const TauntRow& row : kRows) {
    if (row.character == character && row.action == action) return true;
  }
  return false;
}

}  // namespace vesk::extra
