// What the instant return writes besides the checkpoint's rows: the stage objects
// streamed back, the heap words that did not move in the ten steps after the point,
// the changed stage objects' words, the scene's flag words, the objects the host
// recreated at a scene rebuild and the tank's node flags. Every write is guarded: a
// fault skips it.
#pragma once

#include <cstdint>

#include "rollback/takeover/checkpoints/checkpoint_tables.h"

namespace vesk::rollback {

// The word at address + offset is left as it is: it follows {pointer, count} and both
// its values index a table of count entries (count 1 to 64).
bool IndexWordKept(uint32_t address, uint32_t offset, uint32_t previous, uint32_t live);
// Heap objects and state pages whose 11 step hashes are equal get their words back.
void RestoreStableHeapWords();
// The raw copies of changed stage objects (changed[i]: record i) written back.
void RestoreChangedCopies(const uint8_t* changed);
// The raw copies' words that hold four 0/1 bytes on both sides written back.
void ResetSceneFlags();
// The record's data streamed into object (16 zero bytes after it); the finishing slot
// is left out for ReturnObject.
bool StreamRecordInto(const StageObjectRecord& record, uint32_t object);
// The first kAdoptedRecords records whose objects the rebuild replaced.
uint32_t RebuiltRecords();
// Each record of RebuiltMask takes the recent streamed object of its class that the
// host recreated, with its state.
void AdoptRecreatedComponents();
// Node words whose low 24 bits are as at the point get their top byte back.
void RestoreTankNodeFlags();

}  // namespace vesk::rollback
