// Capturing a takeover checkpoint beside its layout rows, and the host tests the
// checkpoint manager and the return make. Every host read is guarded: a fault reads as
// 0, so what cannot be read is left out of the checkpoint.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// The stream buffer (kCheckpointStreamBytes) shared by the capture and the return, and
// a host stream over its first capacity bytes, positioned at 0 (the buffer's bytes are
// left as they are); false when either lies beyond a host pointer's reach.
uint8_t* CheckpointStreamBuffer();
bool OpenCheckpointStream(uint32_t capacity, uint32_t* stream);
// The bytes an object wrote to the stream (its position).
uint32_t CheckpointStreamPosition();
// The heap header word of the block at address when it lies in the heap range known at
// the capture, else 0.
int32_t CheckpointLiveHeader(uint32_t address);
// The host's zone while the zone sites are known, else kZoneUnknown.
uint32_t CheckpointCurrentZone();

// Either of GameSequenceTable's first two words is non-zero.
bool StageSequenceRunning();
// A streamed object's data object and stream table: false when the object is 0, the
// table lies outside the host's data or either of its first two slots outside its code.
bool StreamedObjectParts(uint32_t handle, uint32_t* object, uint32_t* table);
// The object of the first stage-object record streamed by the tank's class, else 0.
uint32_t TankObject();

// The stage objects of the recent streamed objects: serialized (at most
// kStageObjectBytes) and, for the first kRawObjectCopies, their first bytes.
void CaptureStageObjects();
// The heap objects reachable from the stage scene and the streamed objects, three
// levels deep, copied into the pool with the host's state region in its tail; without
// the pool or the step-hash block the checkpoint holds no heap object.
void CaptureCheckpointHeap();
// Each stage-object record's heap header word, when the host heap's range is known.
void CaptureStageHeapHeaders();
// The tank's nodes that link back to their owner in the tank's node array.
void CaptureTankNodes();
// The streamed objects seen at the point, in table order.
void CaptureStreamedList();
// The hashes of step k after the point, only when it is the next step to record.
void HashCheckpointStep(uint32_t k);
// The hash of heap object i at step k, and of state page j at step k.
uint32_t StepObjectHash(uint32_t k, uint32_t i);
uint32_t StepPageHash(uint32_t k, uint32_t j);

// The pool and the step-hash block, reserved once; false while either is missing.
bool EnsureCheckpointBlocks();

}  // namespace vesk::rollback
