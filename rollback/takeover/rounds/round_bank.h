// The round bank: for each round of the replay, a whole copy of the takeover checkpoint
// set at its start, so that a jump to that round is instant. The blocks are reserved on
// first use and kept for the process; a replay restart only clears their valid flags.
// Fight thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "rollback/objects/heap/heap_scan.h"
#include "rollback/photo/photo_tables.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/rounds/round_table.h"

namespace vesk::rollback {

struct BankBlock {
  uint8_t valid;
  int32_t frame;
  // The checkpoint layout's tables (its buffer and physics source are not the block's).
  PhotoLayout layout;
  uint8_t sceneRebuilt;
  // The checkpoint data: the copy half of the layout's buffer.
  uint8_t* data;
  size_t dataCapacity;
  size_t dataBytes;
  uint32_t zone;
  CheckpointTables parts;
  CheckpointHeapObjects heap;
  // The object pool up to its fill, the step hashes and the state region of the pool's tail.
  uint8_t* pool;
  size_t poolCapacity;
  uint32_t* stepHashes;
  uint8_t poolTail[kStateRegionBytes];
};

extern BankBlock* RoundBank[kMaxRounds];
extern std::atomic<int32_t> CurrentBankRound;  // kNoRound: none; read by the round menu
extern uint8_t FromBank;          // the held checkpoint came from, or went to, the bank

// How the bank gets and gives back its memory: the block and its pool copies as pages,
// the data copy from the heap (null on failure).
struct BankAllocator {
  void* (*pages)(size_t bytes);
  void (*freePages)(void* block);
  void* (*heap)(size_t bytes);
  void (*freeHeap)(void* block);
};
extern BankAllocator BankMemory;

// A block for round r, reserved when the slot is empty (null when it cannot be).
BankBlock* NewBankBlock(int32_t round);
// Copies the held checkpoint into the block; false, block unchanged, without a ready
// checkpoint with data or when a copy cannot be made large enough.
bool SaveRoundToBank(BankBlock& block);
// Makes the block's checkpoint the held one, ready for an instant return.
bool LoadRoundFromBank(const BankBlock& block);
// Every block invalid, no bank round (a replay restart).
void ClearRoundBank(const char* reason);

}  // namespace vesk::rollback
