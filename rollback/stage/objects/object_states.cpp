/*
 * Captures the state of the small streamed objects into a per-ring-slot record and streams it back
 * after a restore. HashStreamedObjects streams each usable recent entry out through the shared
 * buffer and folds the bytes into one hash. Given a record, it also keeps up to four states of at
 * most 64 bytes. PrepareZoneSwitch runs the host's zone switch under a fault guard.
 */
#include "rollback/stage/objects/object_states.h"

#include <cstring>

#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "rollback/frame/shared_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/stage/objects/streamed_objects.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kHashPrime = 16777619;
constexpr uint32_t kZoneCount = 2;

using HostZoneGetter = uint32_t(VESK_CDECL*)();
using HostProcedure = void(VESK_CDECL*)();

uint32_t RoundUpToWord(uint32_t bytes) { return (bytes + 3) & ~3u; }

// Streams every classed object out and folds its state into the hash; record, when
// given, keeps the small ones.
uint32_t HashStreamedObjects(ObjectStateRecord* record) {
  uint32_t hash = 0;
  for (uint32_t i = 0; i < kStreamedEntries; ++i) {
    StreamedObject target{};
    uint32_t length = 0;
    if (!ClassedStreamedObject(i, &target) || !StreamObjectOut(target, &length)) continue;
    const auto buffer = reinterpret_cast<uintptr_t>(StreamBuffer());
    // The length is rounded up to a word, so 5 bytes are hashed as 8. The previous hash is
    // multiplied before the xor, so the result depends on table order.
    hash = RangeHash(buffer, RoundUpToWord(length)) ^ (hash * kHashPrime) ^ target.methods;
    if (record == nullptr || length > kObjectStateBytes || record->count >= kObjectStateEntries) continue;
    ObjectStateEntry& entry = record->entries[record->count++];
    entry = {target.holder, target.object, target.methods, length, {}};
    // All 64 bytes are copied, not just length. StreamObjectOut zeroed the first 64 before
    // streaming, so the bytes past length are zeros.
    std::memcpy(entry.bytes, StreamBuffer(), kObjectStateBytes);
  }
  return hash;
}

}  // namespace

ObjectStateRecord ObjectStateRecords[kRingSlots];

uint32_t CurrentZone() {
  uint32_t zone = kZoneUnknown;
  auto call = [&zone] { zone = HostFunction<HostZoneGetter>(GetHostBase() + kGameCurrentZone)(); };
  return GuardedRun(call) ? zone : kZoneUnknown;
}

uint32_t StableStateHash() { return HashStreamedObjects(nullptr); }

uint32_t BuildObjectStateRecord(ObjectStateRecord& record) {
  record.count = 0;
  record.zone = ZoneSitesKnown != 0 ? CurrentZone() : kZoneUnknown;
  return HashStreamedObjects(&record);
}

void RestoreObjectStates(const ObjectStateRecord& record) {
  const uint32_t count = record.count < kObjectStateEntries ? record.count : kObjectStateEntries;
  for (uint32_t i = 0; i < count; ++i) {
    const ObjectStateEntry& entry = record.entries[i];
    const uint32_t object = PeekU32(entry.holder);
    const uint32_t methods = PeekU32(entry.holder + 4);
    // The holder is re-read, and an entry is written back only when the holder still has the same
    // object and method table.
    if (!StreamTargetUsable(object, methods) || object != entry.object || methods != entry.methods) continue;
    StreamObjectIn({entry.holder, object, methods}, entry.bytes, entry.length);
  }
}

bool PrepareZoneSwitch(const ObjectStateRecord& record) {
  if (ZoneSitesKnown == 0 || record.zone >= kZoneCount) return false;
  if (PeekHostU32(kGameStageAssetRows + kStageAssetRowBytes * record.zone) == kNoAssetRow) return false;
  const uintptr_t base = GetHostBase();
  auto body = [base, zone = record.zone] {
    // The switch runs first and then the apply, both inside one guard, so a fault in either
    // returns false.
    HostFunction<HostCdecl1>(base + kGameZoneSwitch)(zone);
    HostFunction<HostProcedure>(base + kGameZoneApply)();
  };
  return GuardedRun(body);
}

}  // namespace vesk::rollback
