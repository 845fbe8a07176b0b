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

}  // namespace vesk::extra
