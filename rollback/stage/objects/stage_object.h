// The stage object and what a stage keeps beside it: the object's own block (found once
// per phase into StageBlock), the host list kept inside that block, the streamed
// objects' blocks listed as stage data blocks and copied per ring slot, and the host's
// actor list.
#pragma once

#include <cstdint>

#include "rollback/objects/heap/stage_blocks.h"

namespace vesk::rollback {

// Block i of slot s sits at s x kStageDataSlotBytes + i x kStageBlockBytes of the store.
inline constexpr uint32_t kStageDataSlotBytes = kMaxStageDataBlocks * kStageBlockBytes;
inline constexpr uint32_t kMaxStageListNodes = 256;
inline constexpr uint32_t kMaxActorNodes = 1024;
// A streamed object without a recorded size is listed with this many bytes.
inline constexpr uint32_t kUnknownStreamedBytes = 1024;

// Records the scene, the stage object and the size of its block (a multiple of 4, at
// most kStageBlockBytes, within its private region); true when more than 3 bytes are
// found. A class table outside the host's data is taken only with SceneHorsExe, a class
// locator and a recorded size.
bool FindStageObjectBlock();
// The scene still holds the recorded stage object.
bool StageObjectStillCurrent();
// The host list at GameStageList lies wholly inside the stage object's block (at most
// kMaxStageListNodes nodes, none linking to itself) and its last-link word is right.
bool ListLinksValid();

// Lists the usable streamed objects that live in private memory as stage data blocks
// (the stage object itself and objects of kUnlistedStreamClass left out).
void FindStreamedObjectBlocks();
// Copies every listed stage data block into the slot of frame.
void SaveStageDataBlocks(uint32_t frame);
// The copies of a slot (kStageDataSlotBytes).
const uint8_t* StageDataCopy(uint32_t slot);

// The non-zero actors of the host's actor list, at most n; the number stored.
uint32_t ListActors(uint32_t* out, uint32_t n);

}  // namespace vesk::rollback
