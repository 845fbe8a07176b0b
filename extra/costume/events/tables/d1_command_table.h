// Where the console edition's move scripts carry command 0xD1, which toggles a
// Schoolgirl-type costume between its two forms: one row per character, script and
// script position. The host build has no such command, so the rules find it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::extra {

struct D1Command {
  uint16_t character;
  uint16_t script;
  uint16_t position;     // the command's position in the console script
  uint16_t endPosition;  // the least maxPosition for which an ended script has passed it
};
static_assert(sizeof(D1Command) == 8);

inline constexpr size_t kD1Commands = 192;

// In table order, grouped by character; a character may have more than one group.
std::span<const D1Command, kD1Commands> D1CommandTable();

}  // namespace vesk::extra
