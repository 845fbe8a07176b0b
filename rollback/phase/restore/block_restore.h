// After a restore, the stage object's block and the stage data blocks get back the words
// that hold plain data, while the words that hold pointers keep what the host has now:
// the host may have released or moved what the saved pointer named. The host list kept
// inside the block (GameStageList) is the one pointer structure written back, and only
// when both its saved and its live form are whole.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMaxCollectedNodes = 512;
inline constexpr uint32_t kMaxSavedListNodes = 256;
inline constexpr uint32_t kBlockChunkBytes = 64;

// The nodes of the live host list and the stage object's block, as the word rules see
// them.
struct ListContext {
  const uint32_t* nodes;
  uint32_t count;
  uint32_t blockStart;
  uint32_t blockBytes;
};

// Walks the host list from its head word, at most kMaxCollectedNodes nodes; the
// collection counts as empty when a node is not a multiple of 4, repeats, the list is
// longer, or GameStageListLast is not the address of the last link.
uint32_t CollectListNodes(uint32_t* out);

// The word at w (saved v, live x) belongs to the list's links and is left to the host.
bool IsListLinkWord(const ListContext& list, uint32_t w, uint32_t v, uint32_t x);

// A word made only of the bits 0x01010101.
bool IsFlagValue(uint32_t value);
// At least 0x10000, and in the host image or a block whose allocation size is known.
bool IsPointerValue(uint32_t value);

// Writes the plain-data words of the stage object's block and of the stage data blocks
// back from the slot of t (see the header comment for what is kept).
void RestoreStageObjectBlock(uint32_t t);

// Cuts a cycle of the host list at GameStageList at the link that closes it, and points
// GameStageListLast at that link; a walk of more than kMaxCollectedNodes changes nothing.
void CutListCycle();

}  // namespace vesk::rollback
