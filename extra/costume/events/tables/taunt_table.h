// The host's taunt actions per character: the renderer asks the host whether a taunt
// runs only while a fighter performs one of these. They only feed diagnostic lines.
#pragma once

#include <cstdint>
#include <span>

namespace vesk::extra {

struct TauntRow {
  uint8_t character;
  uint32_t action;
};

std::span<const TauntRow> TauntTable();
bool IsTauntAction(uint32_t character, uint32_t action);

#ifdef VESK_TEST_SEAMS
// In place of the recorded rows (an empty span: the recorded rows again).
void UseTauntRowsForTests(std::span<const TauntRow> rows);
#endif

}  // namespace vesk::extra
