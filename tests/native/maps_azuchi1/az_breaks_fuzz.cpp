// The AZUCHI1 break tables as a stage pack may give them.
// Input: byte 0 and bytes 1..2 choose how many bytes the two tables hold (at most their
// 132 and 444), the rest fills them (missing bytes 0). Each table lives in a buffer of
// exactly its size, so a read past it is caught. For every record index and for every
// node a record names, the reader's answer is compared with the oracle's: the record's
// fields cut out by position, and its operations listed one by one, each kept only when
// its three bytes lie inside the operations table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "maps/extra_stages/driver/az_breaks.h"

namespace {

using TarnMaps::ExtraStages::AzBreak;
using TarnMaps::ExtraStages::AzBreakAt;
using TarnMaps::ExtraStages::AzBreakOps;
using TarnMaps::ExtraStages::AzOpAt;
using TarnMaps::ExtraStages::AzOpRange;
using TarnMaps::ExtraStages::FindAzBreak;

constexpr size_t kBreaksMax = 132;
constexpr size_t kOpsMax = 444;

struct Op {
  uint8_t kind, node, value;
  bool operator==(const Op&) const = default;
};

// ---- the oracle

uint32_t Word(const uint8_t* bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

bool OracleRecord(const uint8_t* breaks, size_t size, size_t j, uint32_t& node, uint8_t& first, uint8_t& count,
                  uint32_t& sound) {
  if (12 * j + 12 > size) return false;
  node = Word(breaks, 12 * j);
  first = breaks[12 * j + 4];
  count = breaks[12 * j + 5];
  sound = Word(breaks, 12 * j + 8);
  return true;
}

std::vector<Op> OracleOps(const uint8_t* ops, size_t size, uint8_t first, uint8_t count) {
  std::vector<Op> list;
  for (unsigned k = 0; k < count; ++k) {
    const size_t i = size_t{first} + k;
    if (3 * i + 3 > size) continue;
    list.push_back({ops[3 * i], ops[3 * i + 1], ops[3 * i + 2]});
  }
  return list;
}

// ---- the reader

std::vector<Op> ReaderOps(std::span<const uint8_t> ops, const AzBreak& record) {
  std::vector<Op> list;
  const AzOpRange range = AzBreakOps(ops, record);
  for (size_t i = range.first; i < range.end; ++i) {
    const auto op = AzOpAt(ops, i);
    list.push_back({op.kind, op.node, op.value});
  }
  return list;
}

void Check(bool same) {
  if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t breaksSize = data[0] % (kBreaksMax + 1);
  const size_t opsSize = (size_t{data[1]} | size_t{data[2]} << 8) % (kOpsMax + 1);
  data += 3;
  size -= 3;
  // Exact-size buffers: a read past either table is an overflow.
  std::unique_ptr<uint8_t[]> breaks(new uint8_t[breaksSize]);
  std::unique_ptr<uint8_t[]> ops(new uint8_t[opsSize]);
  uint8_t* b = breaks.get();
  uint8_t* o = ops.get();
  for (size_t i = 0; i < breaksSize; ++i) b[i] = i < size ? data[i] : 0;
  for (size_t i = 0; i < opsSize; ++i) o[i] = breaksSize + i < size ? data[breaksSize + i] : 0;
  const std::span<const uint8_t> breakSpan(b, breaksSize);
  const std::span<const uint8_t> opSpan(o, opsSize);
  for (size_t j = 0; j <= kBreaksMax / 12 + 1; ++j) {
    uint32_t node = 0, sound = 0;
    uint8_t first = 0, count = 0;
    const bool whole = OracleRecord(b, breaksSize, j, node, first, count, sound);
    const auto record = AzBreakAt(breakSpan, j);
    Check(record.has_value() == whole);
    if (!whole) continue;
    Check(record->node == node && record->first == first && record->count == count && record->sound == sound);
    Check(ReaderOps(opSpan, *record) == OracleOps(o, opsSize, first, count));
    // The node's first record in table order.
    size_t firstOfNode = j;
    for (size_t k = 0; k < j; ++k) {
      uint32_t other = 0, s = 0;
      uint8_t f = 0, c = 0;
      OracleRecord(b, breaksSize, k, other, f, c, s);
      if (other == node) {
        firstOfNode = k;
        break;
      }
    }
    const auto found = FindAzBreak(breakSpan, node);
    Check(found.has_value() && *found == firstOfNode);
  }
  return 0;
}
