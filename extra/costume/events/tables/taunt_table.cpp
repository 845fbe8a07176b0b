#include "extra/costume/events/tables/taunt_table.h"

#include "common/test_seams.h"

namespace vesk::extra {
namespace {

// The taunt rows known so far, 8 of the host's 114; the others are added here as they
// are read from the game (docs/host-data.md, "taunt rows"). An action not listed gives
// no taunt line, and the host is not asked about it.
constexpr TauntRow kTauntRows[] = {
    {0, 8021}, {0, 8023}, {0, 8024}, {0, 8025}, {1, 8015}, {1, 8016}, {48, 8089}, {48, 8090},
};

vesk::TestTable<TauntRow> g_tauntRows;

}  // namespace

std::span<const TauntRow> TauntTable() { return g_tauntRows.Or(kTauntRows); }

#ifdef VESK_TEST_SEAMS
void UseTauntRowsForTests(std::span<const TauntRow> rows) { g_tauntRows.Use(rows); }
#endif

bool IsTauntAction(uint32_t character, uint32_t action) {
  for (const TauntRow& row : TauntTable()) {
    if (row.character == character && row.action == action) return true;
  }
  return false;
}

}  // namespace vesk::extra
