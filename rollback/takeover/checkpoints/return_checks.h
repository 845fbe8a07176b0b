// What the instant return reads to decide: the stage-object records and raw copies of a
// class, the state of the tank and the breakable, the heap objects freed or retyped
// since the point, and the value tests of the repairs. Every host read is guarded: a
// fault reads as 0 or fails the test.
#pragma once

#include <cstdint>

#include "rollback/takeover/checkpoints/checkpoint_tables.h"

namespace vesk::rollback {

// host base + offset, through the takeover's copy of the base.
uint32_t TakeoverHostWord(uint32_t offset);
// A guarded read of one word of host memory; false (value 0) on a fault.
bool ReadHostWord(uint32_t address, uint32_t* value);
bool WriteHostWord(uint32_t address, uint32_t value);
bool WriteHostByte(uint32_t address, uint8_t value);

// The record's handle still gives its object with a valid stream table.
bool RecordObjectHeld(const StageObjectRecord& record);
// The record's handle gives its object and stream table.
bool RecordUnmoved(const StageObjectRecord& record);
// The first (or last) raw copy of object of at least bytes bytes; null when none.
const RawObjectCopy* FirstCopyOf(uint32_t object, uint32_t bytes);
const RawObjectCopy* LastCopyOf(uint32_t object);
uint32_t CopyWord(const RawObjectCopy& copy, uint32_t offset);
// The record's stream table is host base + classOffset.
bool RecordOfClass(const StageObjectRecord& record, uint32_t classOffset);

// The tank at the point was in state 3 or 4 and none of its busy bytes was set.
bool TankReady();
// The breakable was whole at the point and (with live) still is, its record still
// giving its object.
bool BreakableIntact(bool live);
// Heap objects freed (counted when larger than kLargeObjectBytes, in *largeFreed) plus
// those that changed class since the point.
uint32_t CountDestroyedObjects(uint32_t* largeFreed);
// The class table's type name holds "@TFlash@@" (or the table is not word-aligned).
bool IsFlashObjectClass(uint32_t table);
// Inside the host's image or a private read-write region of the checkpoint's list.
bool IsCheckpointPointerValue(uint32_t value);
// The record's object block has not changed since the point (or is not known).
bool RecordHeaderUnchanged(const StageObjectRecord& record);

}  // namespace vesk::rollback
