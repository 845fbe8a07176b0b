/*
 * Keeps the stage's ground vector, and the object each entry names, in every ring slot.
 * FindGroundEntries goes from the stage scene to the stage object and asks each element's
 * ground-query method, through GroundVectorOffset, where the vector sits inside the holder object.
 * It then checks the vector's bounds. SaveGroundEntries copies the entries and then 188 bytes of
 * each named object. RestoreGroundEntries writes them back only while FindGroundEntries still
 * gives the same begin and end, so a vector that has moved or resized is left alone.
 */
#include "rollback/stage/stores/ground_entries.h"

#include <cstring>

#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/stage/recognition/stage_class.h"
#include "rollback/stage/stage_sites.h"
#include "rollback/stage/stores/ground_scan.h"

namespace vesk::rollback {
namespace {

// The stage object's +0x10 and +0x14 delimit its element pointers (4 to 256 bytes); an
// element's class method in slot 9 queries the ground, and its +0x9C the object that
// holds the vector at +K.
constexpr uint32_t kElementsBegin = 0x10;
constexpr uint32_t kElementsEnd = 0x14;
constexpr uint32_t kMinElementBytes = 4;
constexpr uint32_t kMaxElementBytes = 256;
constexpr uint32_t kGroundMethod = 0x24;
constexpr uint32_t kGroundHolder = 0x9C;
constexpr uint32_t kEntryObject = 8;

struct GroundSlot {
  uint32_t begin;
  uint32_t end;
  uint32_t count;  // 0: nothing stored
  uint8_t entries[kMaxGroundEntries * kGroundEntryBytes];
  uint32_t objects[kMaxGroundEntries];  // 0: not stored
  uint8_t objectBytes[kMaxGroundEntries][kGroundObjectBytes];
};

GroundSlot g_slots[kRingSlots];

// The object that holds the ground vector at +*offset, from the first element whose
// class finds one; 0 when none does.
uint32_t GroundHolder(uint32_t stageObject, uint32_t* offset) {
  const uint32_t first = PeekU32(stageObject + kElementsBegin);
  const uint32_t bytes = PeekU32(stageObject + kElementsEnd) - first;
  // Only 1 to 64 element pointers are tried; a trailing partial word is dropped by the division
  // below.
  if (bytes < kMinElementBytes || bytes > kMaxElementBytes) return 0;
  for (uint32_t i = 0; i < bytes / 4; ++i) {
    const uint32_t element = PeekU32(first + 4 * i);
    const uint32_t methods = element != 0 ? PeekU32(element) : 0;
    if (methods == 0) continue;
    *offset = GroundVectorOffset(PeekU32(methods + kGroundMethod));
    const uint32_t holder = PeekU32(element + kGroundHolder);
    // An element counts only when its method code yields a non-zero offset and its +0x9C is at or
    // above kLowestObject; otherwise the next element is tried.
    if (*offset != 0 && holder >= kLowestObject) return holder;
  }
  return 0;
}

bool GroundStage() {
  const uint32_t stageClass = StageClassOffset();
  // kSpecialStageA always keeps ground entries and kSpecialStageB never does; any other class
  // keeps them only when it is listed in EssaiPermanent.
  if (stageClass == kSpecialStageA) return true;
  return stageClass != kSpecialStageB && InAddressList(EssaiPermanent, EssaiPermanentCount, stageClass);
}

}  // namespace

bool FindGroundEntries(uint32_t* begin, uint32_t* end) {
  *begin = *end = 0;
  const uint32_t scene = PeekHostU32(kGameStageScenePtr);
  const uint32_t stageObject = scene != 0 ? PeekU32(scene + kStageSceneObject) : 0;
  uint32_t offset = 0;
  const uint32_t holder = stageObject != 0 ? GroundHolder(stageObject, &offset) : 0;
  if (holder == 0) return false;
  *begin = PeekU32(holder + offset);
  *end = PeekU32(holder + offset + 4);
  if (*begin == 0 || *end <= *begin) return false;
  const uint32_t bytes = *end - *begin;
  // For example, begin 0x1000 and end 0x1030 give 48 bytes, two whole entries; 9600 bytes (400
  // entries) is the most accepted.
  return bytes <= kMaxGroundEntries * kGroundEntryBytes && bytes % kGroundEntryBytes == 0;
}

void SaveGroundEntries(uint32_t frame) {
  GroundSlot& slot = g_slots[frame & kRingSlotMask];
  // Cleared first, so a stage without ground entries or a failed read leaves this slot empty;
  // count is set again only after the reads below.
  slot.count = 0;
  uint32_t begin = 0;
  uint32_t end = 0;
  if (!GroundStage() || !FindGroundEntries(&begin, &end)) return;
  const uint32_t count = (end - begin) / kGroundEntryBytes;
  if (!SafeRead(slot.entries, begin, count * kGroundEntryBytes)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t object = 0;
    std::memcpy(&object, slot.entries + i * kGroundEntryBytes + kEntryObject, sizeof object);
    // An object word below kLowestObject, or one whose bytes fail to read, is marked 0, so Restore
    // skips only that entry's object.
    const bool kept = object >= kLowestObject && SafeRead(slot.objectBytes[i], object, kGroundObjectBytes);
    slot.objects[i] = kept ? object : 0;
  }
  slot.begin = begin;
  slot.end = end;
  slot.count = count;
}

void RestoreGroundEntries(uint32_t t) {
  const GroundSlot& slot = g_slots[t & kRingSlotMask];
  uint32_t begin = 0;
  uint32_t end = 0;
  if (slot.count == 0 || !FindGroundEntries(&begin, &end) || begin != slot.begin || end != slot.end) return;
  if (!GuardedWrite(begin, slot.entries, slot.count * kGroundEntryBytes)) return;
  for (uint32_t i = 0; i < slot.count; ++i) {
    // A failed write stops the restore and leaves the objects of later entries as they are.
    if (slot.objects[i] != 0 && !GuardedWrite(slot.objects[i], slot.objectBytes[i], kGroundObjectBytes)) return;
  }
}

}  // namespace vesk::rollback
