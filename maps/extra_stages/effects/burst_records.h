// Where a sky burst's pass reads inside the driver's copy of the FIREWORKS effect file:
// an effect record at an offset, its element count, stride and data offset taken from
// the file itself and checked, in 64-bit sums, to keep every element the pass reads
// inside the copy. Plain data, no host access.
#pragma once

#include <cstdint>
#include <cstring>

#include "maps/extra_stages/core/effect_slots.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kRecordMinBytes = 40;
inline constexpr uint32_t kRecordWordBytes = 4;

// Where a pass reads: the record's start and its elements, as offsets into the copy.
struct RecordFit {
  uint32_t record;
  uint32_t data;    // offset of element 0
  uint32_t stride;  // bytes between elements
};

// True when a pass of count elements may read the record at offset in a copy of size
// bytes: at least 40 bytes from the offset, an element count (+0x18) of at least count,
// a stride (+0x1C, in words) of 1..4096, and offset + data offset (+0x24) + 4 x stride x
// count inside the copy, all computed without wrapping.
inline bool FitBurstRecord(const uint8_t* copy, uint32_t size, uint32_t offset, uint32_t count, RecordFit* out) {
  if (copy == nullptr || out == nullptr || offset > size || size - offset < kRecordMinBytes) return false;
  uint32_t elements, words, data;
  std::memcpy(&elements, copy + offset + kEntryElementCount, sizeof elements);
  std::memcpy(&words, copy + offset + kEntryElementWords, sizeof words);
  std::memcpy(&data, copy + offset + kEntryDataOffset, sizeof data);
  if (elements < count || words < 1 || words > kMaxElementWords) return false;
  const uint64_t start = static_cast<uint64_t>(offset) + data;
  const uint64_t end = start + static_cast<uint64_t>(kRecordWordBytes) * words * count;
  if (start > size || end > size) return false;
  *out = {offset, static_cast<uint32_t>(start), kRecordWordBytes * words};
  return true;
}

// Offset of element e of a fitted record (e below the pass's count).
inline uint32_t BurstElementOffset(const RecordFit& fit, uint32_t e) { return fit.data + fit.stride * e; }

}  // namespace TarnMaps::ExtraStages
