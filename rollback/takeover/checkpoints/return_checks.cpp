/*
 * Reads and tests host objects for the return's decision. It provides guarded word access to host
 * addresses, compares the stage-object records and raw copies with the live objects, and counts
 * heap objects freed or retyped since the point. Raw copies are searched by object, and CopyWord
 * and CopyByte give 0 past a copy's size, so a short copy reads as zero. Class tests compare a
 * record's table with the host image base plus a class offset, while IsFlashObjectClass follows a
 * table's locator and descriptor to its type name.
 */
#include "rollback/takeover/checkpoints/return_checks.h"

#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/private_regions.h"
#include "rollback/takeover/checkpoints/checkpoint_capture.h"
#include "rollback/takeover/checkpoints/return_sites.h"

namespace vesk::rollback {
namespace {

bool AnyOf(const uint32_t* values, uint32_t count, uint32_t value) {
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i] == value) return true;
  }
  return false;
}

uint8_t CopyByte(const RawObjectCopy& copy, uint32_t offset) { return offset < copy.size ? copy.data[offset] : 0; }

// The pooled copy's first word, which the class tests below compare with class tables; 0 without
// the pool or under four bytes.
uint32_t PooledFirstWord(const CheckpointHeapObjectRecord& record) {
  uint32_t word = 0;
  if (CheckpointBlocksHeld.pool != nullptr && record.size >= sizeof word)
    std::memcpy(&word, CheckpointBlocksHeld.pool + record.poolOffset, sizeof word);
  return word;
}

// A class table of the host's data that is not a Flash object's.
bool PlainHostClass(uint32_t table) { return InHostDataRange(table) && !IsFlashObjectClass(table); }

}  // namespace

// The host image base plus offset, truncated to 32 bits.
uint32_t TakeoverHostWord(uint32_t offset) { return static_cast<uint32_t>(TakeoverHostBase() + offset); }

bool ReadHostWord(uint32_t address, uint32_t* value) { return GuardedReadU32(HostPointer(address), value); }

bool WriteHostWord(uint32_t address, uint32_t value) {
  return GuardedWrite(HostPointer(address), &value, sizeof value);
}

bool WriteHostByte(uint32_t address, uint8_t value) { return GuardedWrite(HostPointer(address), &value, sizeof value); }

// Held needs only the handle to give the same data object; RecordUnmoved also needs the same
// stream table.
bool RecordObjectHeld(const StageObjectRecord& record) {
  uint32_t object = 0;
  uint32_t table = 0;
  return StreamedObjectParts(record.handle, &object, &table) && object == record.object;
}

bool RecordUnmoved(const StageObjectRecord& record) {
  uint32_t object = 0;
  uint32_t table = 0;
  return StreamedObjectParts(record.handle, &object, &table) && object == record.object && table == record.table;
}

const RawObjectCopy* FirstCopyOf(uint32_t object, uint32_t bytes) {
  for (uint32_t i = 0; i < CheckpointParts.copyCount; ++i) {
    const RawObjectCopy& copy = CheckpointParts.copies[i];
    if (copy.object == object && copy.size >= bytes) return &copy;
  }
  return nullptr;
}

// Searches from the end and ignores size, so it finds the latest copy of the object.
const RawObjectCopy* LastCopyOf(uint32_t object) {
  for (uint32_t i = CheckpointParts.copyCount; i > 0; --i) {
    if (CheckpointParts.copies[i - 1].object == object) return &CheckpointParts.copies[i - 1];
  }
  return nullptr;
}

uint32_t CopyWord(const RawObjectCopy& copy, uint32_t offset) {
  uint32_t word = 0;
  // A word that would run past the copy reads as 0: with size 8, offset 4 is read and offset 6
  // gives 0.
  if (offset + sizeof word <= copy.size) std::memcpy(&word, copy.data + offset, sizeof word);
  return word;
}

bool RecordOfClass(const StageObjectRecord& record, uint32_t classOffset) {
  return record.table == TakeoverHostWord(classOffset);
}

// Judged on the first tank record with a long enough copy and on its state at the point, not the
// live tank: ready when the state is one of kTankStateReady and every busy byte is 0; no such
// record means not ready.
bool TankReady() {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    if (!RecordOfClass(record, kGameTankClass)) continue;
    const RawObjectCopy* copy = FirstCopyOf(record.object, kTankReadyCopyBytes);
    if (copy == nullptr) continue;
    if (!AnyOf(kTankStateReady, std::size(kTankStateReady), CopyWord(*copy, kTankState))) return false;
    for (const uint32_t busy : kTankBusy) {
      if (CopyByte(*copy, busy) != 0) return false;
    }
    return true;
  }
  return false;
}

// With live false only the copy at the point is tested; with live true the record must still hold
// its object and each breakable word must also read 0 live. The first breakable record with a long
// enough copy decides, and none gives false.
bool BreakableIntact(bool live) {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    if (!RecordOfClass(record, kGameBreakableClass)) continue;
    if (live && !RecordObjectHeld(record)) return false;
    const RawObjectCopy* copy = FirstCopyOf(record.object, kBreakableCopyBytes);
    if (copy == nullptr) continue;
    for (const uint32_t word : kBreakableWords) {
      if (CopyWord(*copy, word) != 0) return false;
      uint32_t value = 0;
      if (live && (!ReadHostWord(record.object + word, &value) || value != 0)) return false;
    }
    return true;
  }
  return false;
}

// A freed object is one whose header was known and now differs. Freed objects of the uncounted
// class or a Flash class are skipped, and the others count only above kLargeObjectBytes. A live
// object counts as retyped when its pooled class is a plain host class outside kUnretypedClasses
// and its first word now differs or cannot be read. E.g. two large freed and one retyped give 3
// with *largeFreed 2.
uint32_t CountDestroyedObjects(uint32_t* largeFreed) {
  *largeFreed = 0;
  if (CheckpointBlocksHeld.pool == nullptr) return 0;
  const CheckpointHeapObjects& heap = CheckpointHeap();
  uint32_t retyped = 0;
  for (uint32_t i = 0; i < heap.count; ++i) {
    const CheckpointHeapObjectRecord& record = heap.records[i];
    const uint32_t pooled = PooledFirstWord(record);
    const bool freed = record.heapHeader != 0 && CheckpointLiveHeader(record.address) != record.heapHeader;
    if (freed) {
      if (pooled == TakeoverHostWord(kUncountedClass) || (InHostDataRange(pooled) && IsFlashObjectClass(pooled)))
        continue;
      if (record.size > kLargeObjectBytes) ++*largeFreed;
      continue;
    }
    bool listed = false;
    for (const uint32_t table : kUnretypedClasses) listed = listed || pooled == TakeoverHostWord(table);
    if (listed || !PlainHostClass(pooled)) continue;
    uint32_t live = 0;
    if (!ReadHostWord(record.address, &live) || live != pooled) ++retyped;
  }
  return *largeFreed + retyped;
}

bool IsFlashObjectClass(uint32_t table) {
  // A table not aligned to 4 counts as Flash, while an unreadable or out-of-range locator or
  // descriptor counts as not Flash.
  if (table % sizeof(uint32_t) != 0) return true;
  uint32_t locator = 0;
  uint32_t descriptor = 0;
  if (!ReadHostWord(table - sizeof(uint32_t), &locator) || !InHostDataRange(locator)) return false;
  if (!ReadHostWord(locator + kLocatorDescriptor, &descriptor)) return false;
  if (descriptor < TakeoverHostWord(kDescriptorLow) || descriptor >= TakeoverHostWord(kDescriptorHigh)) return false;
  // The extra zero byte keeps the name terminated for strstr.
  char name[kTypeNameBytes + 1] = {};
  if (!SafeRead(name, HostPointer(descriptor + kDescriptorName), kTypeNameBytes)) return false;
  return std::strstr(name, kFlashTypeMark) != nullptr;
}

// True inside the host image or inside a private region found for the checkpoint.
bool IsCheckpointPointerValue(uint32_t value) {
  const uintptr_t base = TakeoverHostBase();
  if (value >= base && value - base < kHostImageBytes) return true;
  uintptr_t end = 0;
  return FindCheckpointPrivateRegion(value, &end);
}

// An unknown header of 0 always passes.
bool RecordHeaderUnchanged(const StageObjectRecord& record) {
  return record.heapHeader == 0 || CheckpointLiveHeader(record.object) == record.heapHeader;
}

}  // namespace vesk::rollback
