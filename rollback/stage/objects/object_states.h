// The state of the small streamed objects, kept per ring slot: each object's own stream
// methods write it out at capture and read it back after a restore, and its hash is the
// fingerprint the per-step core watches. The zone the host stood in belongs to the same
// record, for the zone switch a restore may need first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/photo/photo_ring.h"

namespace vesk::rollback {

inline constexpr uint32_t kObjectStateEntries = 4;
inline constexpr uint32_t kObjectStateBytes = 64;
// The zone while the zone sites are not verified (the phase step, a record) or the
// host's query faults.
inline constexpr uint32_t kZoneUnknown = 255;

struct ObjectStateEntry {
  uint32_t holder;   // O
  uint32_t object;   // X = [O]
  uint32_t methods;  // C = [O + 4]
  uint32_t length;   // bytes the object streamed, at most kObjectStateBytes
  uint8_t bytes[kObjectStateBytes];
};
static_assert(sizeof(ObjectStateEntry) == 80);

struct ObjectStateRecord {
  uint32_t zone;
  uint32_t count;
  ObjectStateEntry entries[kObjectStateEntries];
};
static_assert(sizeof(ObjectStateRecord) == 328);
static_assert(offsetof(ObjectStateRecord, count) == 4 && offsetof(ObjectStateRecord, entries) == 8);

// One record per ring slot (frame & 31).
extern ObjectStateRecord ObjectStateRecords[kRingSlots];

// The host's current zone (kZoneUnknown when the query faults).
uint32_t CurrentZone();

// Hash of the streamed state of every usable recent streamed object whose class table
// lies in the host's data, in table order.
uint32_t StableStateHash();
// Fills record (the zone, and the first kObjectStateEntries objects whose state fits in
// kObjectStateBytes) while computing StableStateHash, which it returns.
uint32_t BuildObjectStateRecord(ObjectStateRecord& record);
// Streams each entry's state back into its object while the holder still holds the
// same object and method table.
void RestoreObjectStates(const ObjectStateRecord& record);
// Switches the host to the record's zone (0 or 1) when the zone sites are known and the
// zone has assets; true when the switch ran without a fault.
bool PrepareZoneSwitch(const ObjectStateRecord& record);

}  // namespace vesk::rollback
