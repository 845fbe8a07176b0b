/*
 * Reads AZUCHI1 break records and operations out of raw byte tables, checking every record index
 * against the whole records the span holds. FindAzBreak scans the records through AzBreakAt, and
 * AzBreakOps clamps a record's operation range so that AzOpAt can be used on any index inside it.
 */
#include "maps/extra_stages/driver/az_breaks.h"

#include <cstring>

namespace TarnMaps::ExtraStages {
namespace {

uint32_t Le32(const uint8_t* at) {
  uint32_t value;
  // memcpy avoids an unaligned read; the value comes out in host byte order, which is
  // little-endian on Windows targets.
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

std::optional<AzBreak> AzBreakAt(std::span<const uint8_t> breaks, size_t j) {
  if (j >= breaks.size() / kAzBreakBytes) return std::nullopt;
  const uint8_t* at = breaks.data() + kAzBreakBytes * j;
  return AzBreak{Le32(at), at[4], at[5], Le32(at + 8)};
}

std::optional<size_t> FindAzBreak(std::span<const uint8_t> breaks, uint32_t node) {
  for (size_t j = 0; j < breaks.size() / kAzBreakBytes; ++j) {
    if (AzBreakAt(breaks, j)->node == node) return j;
  }
  return std::nullopt;
}

AzOpRange AzBreakOps(std::span<const uint8_t> ops, const AzBreak& record) {
  const size_t whole = ops.size() / kAzOpBytes;
  // For example, a 30-byte ops table holds 10 operations: first 8 with count 5 gives [8, 10), and
  // first 12 gives the empty range [10, 10).
  const size_t first = record.first < whole ? record.first : whole;
  const size_t end = size_t{record.first} + record.count;
  return {first, end < whole ? end : whole};
}

// Performs no bounds check, so index must come from an AzBreakOps range.
AzOp AzOpAt(std::span<const uint8_t> ops, size_t index) {
  const uint8_t* at = ops.data() + kAzOpBytes * index;
  return {at[0], at[1], at[2]};
}

}  // namespace TarnMaps::ExtraStages
