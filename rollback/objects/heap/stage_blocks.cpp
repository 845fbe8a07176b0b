/*
 * Lists the host-heap blocks that the stage object's words point to, keeping only blocks that hold
 * mostly plain data. FindStageDataBlocks reads the object one word at a time and passes each word
 * to ConsiderBlock. ConsiderBlock skips the object itself, blocks already listed and words for
 * which HostHeapBlockSize gives 0. It then reads the candidate into the shared g_words buffer and
 * counts its pointer-like words. Entries already listed stay where they are, and the scan stops at
 * kMaxStageDataBlocks.
 */
#include "rollback/objects/heap/stage_blocks.h"

#include <algorithm>

#include "common/host/host_game.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/host_heaps.h"
#include "rollback/photo/private_regions.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kLowestPointer = 0x10000;

// One block's words at a time (the arming thread only).
uint32_t g_words[kStageBlockBytes / kWordBytes];

bool Listed(uint32_t address) {
  const StageDataBlock* first = StageDataBlocks;
  return std::any_of(first, first + StageDataBlockCount,
                     [address](const StageDataBlock& b) { return b.address == address; });
}

// Mostly plain data: pointer-like words x kWordsPerPointer <= words.
bool MostlyData(uint32_t address, uint32_t bytes) {
  // The word count rounds down. The caller has already checked size against kStageBlockBytes, so
  // the read always fits g_words.
  const uint32_t words = bytes / kWordBytes;
  SafeRead(g_words, address, words * kWordBytes);
  const auto pointers = static_cast<uint32_t>(std::count_if(g_words, g_words + words, PointerLikeWord));
  // Example: a 64-byte block has 16 words, so it passes with at most 2 pointer-like words and
  // fails with 3.
  return pointers * kWordsPerPointer <= words;
}

void ConsiderBlock(uint32_t word) {
  if (word == StageBlock.object) return;
  const uint32_t size = HostHeapBlockSize(word);
  if (size == 0 || Listed(word)) return;
  if (size < kStageDataMinBytes || size > kStageBlockBytes || !MostlyData(word, size)) return;
  // The stored size drops any partial word, so 70 bytes become 68. firstWord takes g_words[0],
  // which MostlyData has just filled.
  StageDataBlocks[StageDataBlockCount++] = {word, size - size % kWordBytes, g_words[0], 1};
}

}  // namespace

StageObjectBlock StageBlock;
StageDataBlock StageDataBlocks[kMaxStageDataBlocks];
uint32_t StageDataBlockCount = 0;

bool PointerLikeWord(uint32_t word) {
  if (word < kLowestPointer || word % kWordBytes != 0) return false;
  const uintptr_t base = GetHostBase();
  if (word >= base && word - base < game::kHostSizeOfImage) return true;
  uintptr_t end = 0;
  return FindPrivateRegion(word, &end) || InHostHeap(word);
}

void FindStageDataBlocks() {
  const uint32_t words = StageBlock.size / kWordBytes;
  for (uint32_t i = 0; i < words && StageDataBlockCount < kMaxStageDataBlocks; ++i)
    ConsiderBlock(PeekU32(StageBlock.object + i * kWordBytes));
}

}  // namespace vesk::rollback
