// The PL attacks whose contact counts for the costume events: one row per character
// and action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::extra {

struct PlContactRow {
  uint8_t character;
  uint32_t action;
};

inline constexpr size_t kPlContactRows = 37;

std::span<const PlContactRow, kPlContactRows> PlContactAllowList();

// The (character, action) pair is one of the rows.
bool IsPlContactAllowed(uint8_t character, uint32_t action);

}  // namespace vesk::extra
