// The stage data blocks: heap blocks a stage keeps its state in beside its stage
// object, copied per ring slot. The stage-object side lists the streamed objects'
// blocks first; FindStageDataBlocks then adds blocks of the host's heaps that the stage
// object points to and that hold mostly plain data.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMaxStageDataBlocks = 8;
inline constexpr uint32_t kStageBlockBytes = 8192;
// A host-heap block is listed from this size on, up to kStageBlockBytes.
inline constexpr uint32_t kStageDataMinBytes = 64;
// At most one word in this many of a listed host-heap block looks like a pointer.
inline constexpr uint32_t kWordsPerPointer = 8;

struct StageDataBlock {
  uint32_t address;
  uint32_t size;       // a multiple of 4, at most kStageBlockBytes
  uint32_t firstWord;  // the block's first word when it was listed
  uint8_t hostHeap;    // found in a host heap
};

// The stage object's first bytes as the stage-object side found them for this phase.
struct StageObjectBlock {
  uint32_t scene;
  uint32_t object;
  uint32_t size;  // a multiple of 4, at most kStageBlockBytes; 0: none
};

extern StageObjectBlock StageBlock;
extern StageDataBlock StageDataBlocks[kMaxStageDataBlocks];
extern uint32_t StageDataBlockCount;

// A word that looks like a pointer: at least 0x10000, a multiple of 4, into the host
// image, a private region or a host heap.
bool PointerLikeWord(uint32_t word);

// Adds the host-heap blocks the words of StageBlock's object lead to (not the object
// itself), while fewer than kMaxStageDataBlocks are listed.
void FindStageDataBlocks();

}  // namespace vesk::rollback
