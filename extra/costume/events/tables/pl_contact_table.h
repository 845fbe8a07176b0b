// The PL moves whose contact toggles the author's Schoolgirl form: per row the
// character, the start and contact actions with their modes, and the console scripts
// the two actions launch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::extra {

struct PlContactTableRow {
  uint32_t character;
  uint32_t startAction;
  uint32_t contactAction;
  uint32_t startScript;
  uint32_t contactScript;
  uint8_t startMode;
  uint8_t contactMode;
};
static_assert(sizeof(PlContactTableRow) == 24);

inline constexpr size_t kPlContactTableRows = 37;
inline constexpr uint8_t kPlStartMode = 13;

std::span<const PlContactTableRow, kPlContactTableRows> PlContactTable();

}  // namespace vesk::extra
