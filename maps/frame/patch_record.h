// PatchRecord: one verified change of host memory as the parts keep it (a target, a
// length and two fixed-width byte fields), and the all-or-nothing transaction over a
// part's list of them. Both are thin layers over the shared expected-bytes changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps {

// Field widths of the parts that keep records.
inline constexpr size_t kCrimsonRecordWidth = 52;     // Crimson, DNZ-Complete
inline constexpr size_t kSmallRecordWidth = 16;       // DNZ-Name, DNZ-Thumbnail, RandomStages
inline constexpr size_t kPatchQueueRecordWidth = 64;  // the extra-stage queue

template <size_t W>
struct PatchRecord {
  uint32_t target;  // a host address; an offset from the host base for RandomStages
  uint32_t length;  // 1..W: the first length bytes of each field count
  uint8_t expected[W];
  uint8_t replacement[W];
};
static_assert(sizeof(PatchRecord<kCrimsonRecordWidth>) == 8 + 2 * kCrimsonRecordWidth);
static_assert(sizeof(PatchRecord<kSmallRecordWidth>) == 8 + 2 * kSmallRecordWidth);
static_assert(sizeof(PatchRecord<kPatchQueueRecordWidth>) == 8 + 2 * kPatchQueueRecordWidth);

enum class PatchTargets : uint8_t {
  Absolute,      // target is an address in this process
  FromHostBase,  // target is an offset from the host's image base
};

struct PatchRules {
  // Every target must hold its expected bytes before anything is written (RandomStages);
  // otherwise each record is compared right before its own write.
  bool checkAllFirst = false;
  PatchTargets targets = PatchTargets::Absolute;
};

struct PatchOutcome {
  bool applied = false;
  size_t failedIndex = 0;        // the record that failed its compare or its write
  size_t written = 0;            // records written before the failure
  bool rollbackComplete = true;  // every written record holds its expected bytes again
  bool badRecord = false;        // a length outside 1..W: nothing was written
  bool unexpected = false;       // a target did not hold its expected bytes
};

uintptr_t PatchAddress(uint32_t target, PatchTargets targets);

PatchOutcome ApplyPatchChanges(std::span<const vesk::ByteChange> changes, const PatchRules& rules);

// Writes the replacement (restore false) or the expected bytes (restore true) under
// VirtualProtect, flushes, and reads back: true when the target holds what was asked
// and the protection was put back.
template <size_t W>
bool ApplyPatchRecord(const PatchRecord<W>& record, bool restore, PatchTargets targets = PatchTargets::Absolute) {
  if (record.length == 0 || record.length > W) return false;
  return vesk::WriteVerifiedBytes(PatchAddress(record.target, targets),
                                  restore ? record.expected : record.replacement, record.length);
}

// A record over the bytes target holds now: they become its expected bytes, so that the
// transaction restores exactly what it found. False when target is not a 32-bit address,
// length lies outside 1..W or target cannot be read.
template <size_t W>
bool RecordOverCurrentBytes(uintptr_t target, const void* replacement, uint32_t length, PatchRecord<W>* record) {
  *record = {};
  if (length == 0 || length > W || !vesk::ToHostPointer(target, &record->target)) return false;
  record->length = length;
  std::memcpy(record->replacement, replacement, length);
  return ReadHostBytes(target, record->expected, length);
}

// Applies the records in order, all or nothing: at the first record whose target does
// not hold its expected bytes, or whose write fails, every record already written is
// restored, newest first.
template <size_t W>
PatchOutcome ApplyPatchTransaction(std::span<const PatchRecord<W>> records, const PatchRules& rules = {}) {
  std::vector<vesk::ByteChange> changes;
  changes.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord<W>& record = records[i];
    if (record.length == 0 || record.length > W) {
      PatchOutcome outcome;
      outcome.failedIndex = i;
      outcome.badRecord = true;
      return outcome;
    }
    changes.push_back({PatchAddress(record.target, rules.targets), record.expected, record.replacement, record.length});
  }
  return ApplyPatchChanges(changes, rules);
}

}  // namespace TarnMaps
