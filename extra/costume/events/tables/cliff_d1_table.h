// The console cliffhanger scripts and the frame of their 0xD1, per character. Characters
// without a row have no cliffhanger toggle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::extra {

struct CliffD1Row {
  uint32_t character;
  uint32_t script;
  int32_t frame;  // the motion frame the console's 0xD1 runs at
};

inline constexpr size_t kCliffD1Rows = 31;
std::span<const CliffD1Row, kCliffD1Rows> CliffD1Table();

// The character's row, or null.
const CliffD1Row* FindCliffD1Row(uint32_t character);

}  // namespace vesk::extra
