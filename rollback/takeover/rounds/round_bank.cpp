/*
 * Keeps, per round, a full copy of the takeover checkpoint, so that the replay can return to that
 * round at once. NewBankBlock places a zeroed BankBlock in fresh pages for a round slot, and the
 * block is never released. SaveRoundToBank copies the held checkpoint's data, layout tables,
 * parts, heap records, pool up to its fill, step hashes and pool tail into the block, growing its
 * buffers first. LoadRoundFromBank drops the held checkpoint, builds a new layout buffer and
 * copies everything back, setting CheckpointReady last. All bank memory goes through the
 * BankMemory function pointers.
 */
#include "rollback/takeover/rounds/round_bank.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "rollback/diagnostics/log.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/takeover/checkpoints/checkpoint_capture.h"
#include "rollback/takeover/checkpoints/checkpoint_manager.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

// MEM_COMMIT pages come back zero-filled, which NewBankBlock relies on.
void* ReservePages(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }
void FreePages(void* block) { VirtualFree(block, 0, MEM_RELEASE); }
void* HeapBytes(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void FreeHeapBytes(void* block) { HeapFree(GetProcessHeap(), 0, block); }

constexpr size_t kStepHashBytes = size_t{kStepHashWords} * sizeof(uint32_t);

// The layout's tables without what the layout owns or borrows.
void CopyLayoutTables(PhotoLayout& to, const PhotoLayout& from) {
  // Saves the destination's buffer, its size and its two physics pointers, copies the whole layout
  // over, then restores the four. The destination thus keeps what it owns or borrows.
  uint8_t* const buffer = to.checkBuffer;
  const size_t bufferBytes = to.checkBufferBytes;
  const PhysicsEntry* const table = to.physicsTable;
  const uint32_t* const step = to.physicsStep;
  std::memcpy(&to, &from, sizeof to);
  to.checkBuffer = buffer;
  to.checkBufferBytes = bufferBytes;
  to.physicsTable = table;
  to.physicsStep = step;
}

void LogBank(const char* what, const BankBlock& block) {
  char line[96];
  std::snprintf(line, sizeof line, "Reprise : banque de rounds, %s (image %ld).", what, static_cast<long>(block.frame));
  LogLine(line, false);
}

}  // namespace

BankBlock* RoundBank[kMaxRounds] = {};
std::atomic<int32_t> CurrentBankRound{kNoRound};
uint8_t FromBank = 0;
// Bank memory goes through these four function pointers, so its allocation and release can be
// replaced.
BankAllocator BankMemory = {ReservePages, FreePages, HeapBytes, FreeHeapBytes};

BankBlock* NewBankBlock(int32_t round) {
  // An out-of-range round gives null. An occupied slot is returned as it is, whether its block is
  // valid or not.
  if (round < 0 || round >= static_cast<int32_t>(kMaxRounds)) return nullptr;
  if (RoundBank[round] != nullptr) return RoundBank[round];
  void* const pages = BankMemory.pages(sizeof(BankBlock));
  if (pages == nullptr) {
    LogLine("Reprise : banque de rounds, bloc impossible a reserver.", false);
    return nullptr;
  }
  // Committed pages read as zeroes: an empty, invalid block.
  RoundBank[round] = new (pages) BankBlock();
  return RoundBank[round];
}

// Requires a ready checkpoint with data, a pool and step hashes. The sizes come from the layout's
// slotSize and the heap's fill.
bool SaveRoundToBank(BankBlock& block) {
  const PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  const uint8_t* const data = CheckpointData();
  const CheckpointBlocks& held = CheckpointBlocksHeld;
  if (CheckpointReady.load() == 0 || data == nullptr || held.pool == nullptr || held.stepHashes == nullptr)
    return false;
  const size_t dataBytes = layout.slotSize;
  const CheckpointHeapObjects& heap = CheckpointHeap();
  const size_t poolBytes = heap.fill;
  // Every copy large enough before anything is written, so a failure leaves the block whole.
  uint8_t* newData = nullptr;
  uint8_t* newPool = nullptr;
  uint32_t* newHashes = nullptr;
  // Buffers only grow. Example: a block with dataCapacity 100 reuses it for a slotSize of 80, but
  // allocates anew for 120.
  if (block.dataCapacity < dataBytes) newData = static_cast<uint8_t*>(BankMemory.heap(dataBytes));
  if (block.poolCapacity < poolBytes) newPool = static_cast<uint8_t*>(BankMemory.pages(poolBytes));
  // The step hashes have a fixed size, so they are allocated once per block.
  if (block.stepHashes == nullptr) newHashes = static_cast<uint32_t*>(BankMemory.pages(kStepHashBytes));
  const bool failed = (block.dataCapacity < dataBytes && newData == nullptr) ||
                      (block.poolCapacity < poolBytes && newPool == nullptr) ||
                      (block.stepHashes == nullptr && newHashes == nullptr);
  // Only the allocations made by this call are freed; the block's old buffers and flags stay
  // untouched.
  if (failed) {
    if (newData != nullptr) BankMemory.freeHeap(newData);
    if (newPool != nullptr) BankMemory.freePages(newPool);
    if (newHashes != nullptr) BankMemory.freePages(newHashes);
    LogBank("memoire manquante, round laisse tel quel", block);
    return false;
  }
  if (newData != nullptr) {
    if (block.data != nullptr) BankMemory.freeHeap(block.data);
    block.data = newData;
    block.dataCapacity = dataBytes;
  }
  if (newPool != nullptr) {
    if (block.pool != nullptr) BankMemory.freePages(block.pool);
    block.pool = newPool;
    block.poolCapacity = poolBytes;
  }
  if (newHashes != nullptr) block.stepHashes = newHashes;
  CopyLayoutTables(block.layout, layout);
  // The block's checkpoint bytes live in block.data, so its layout copy holds no buffer.
  block.layout.checkBuffer = nullptr;
  block.layout.checkBufferBytes = 0;
  block.sceneRebuilt = SceneRebuilt;
  std::memcpy(block.data, data, dataBytes);
  block.dataBytes = dataBytes;
  block.zone = CheckpointZone;
  std::memcpy(&block.parts, &CheckpointParts, sizeof block.parts);
  std::memcpy(&block.heap, &heap, sizeof block.heap);
  // An empty pool (fill 0) is not copied, and the pool may then still be null.
  if (poolBytes != 0) std::memcpy(block.pool, held.pool, poolBytes);
  std::memcpy(block.stepHashes, held.stepHashes, kStepHashBytes);
  // The state region at kCheckpointPoolTail is kept in the block's own array, apart from the pool
  // copy up to its fill.
  std::memcpy(block.poolTail, held.pool + kCheckpointPoolTail, kStateRegionBytes);
  block.frame = CheckpointReadyFrame.load();
  block.valid = 1;
  LogBank("round garde", block);
  return true;
}

bool LoadRoundFromBank(const BankBlock& block) {
  if (block.valid == 0 || block.data == nullptr || block.dataBytes == 0) return false;
  // The checkpoint blocks are ensured before anything is dropped, so this failure leaves the held
  // checkpoint as it was.
  if (!EnsureCheckpointBlocks()) {
    LogBank("blocs du point de controle impossibles a reserver", block);
    return false;
  }
  AbandonCheckpoint();
  ResetCheckpointLayout();
  PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  // The copy and a working half of the same size, as the layout's own build makes it.
  const size_t bufferBytes = block.dataBytes * 2;
  auto* const buffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bufferBytes));
  if (buffer == nullptr) {
    LogBank("memoire manquante pour le point de controle", block);
    return false;
  }
  CopyLayoutTables(layout, block.layout);
  layout.checkBuffer = buffer;
  layout.checkBufferBytes = bufferBytes;
  std::memcpy(buffer, block.data, block.dataBytes);
  SceneRebuilt = block.sceneRebuilt;
  CheckpointZone = block.zone;
  std::memcpy(&CheckpointParts, &block.parts, sizeof CheckpointParts);
  CheckpointHeapObjects& heap = CheckpointHeap();
  std::memcpy(&heap, &block.heap, sizeof heap);
  CheckpointBlocks& held = CheckpointBlocksHeld;
  // Only the pool's filled part is put back; the tail region is copied on its own below.
  if (block.heap.fill != 0) std::memcpy(held.pool, block.pool, block.heap.fill);
  std::memcpy(held.stepHashes, block.stepHashes, kStepHashBytes);
  std::memcpy(held.pool + kCheckpointPoolTail, block.poolTail, kStateRegionBytes);
  // The recreated objects of another checkpoint's rebuild are not this one's.
  RebuiltMask = 0;
  AdoptCountdown = 0;
  // The frame, the return barrier and CheckpointReady are set last, after all the data is in
  // place.
  CheckpointReadyFrame.store(block.frame);
  ReturnBarred.store(0);
  CheckpointReady.store(1);
  LogBank("round repris", block);
  return true;
}

void ClearRoundBank(const char* reason) {
  // held starts true if a bank round or FromBank was set, and becomes true if any block was valid.
  // The blocks keep their memory; only their flags are cleared.
  bool held = CurrentBankRound != kNoRound || FromBank != 0;
  for (BankBlock* block : RoundBank) {
    if (block == nullptr) continue;
    held = held || block->valid != 0;
    block->valid = 0;
  }
  CurrentBankRound = kNoRound;
  FromBank = 0;
  // Asked at every step of a restart: said once.
  if (!held) return;
  char line[96];
  std::snprintf(line, sizeof line, "Reprise : banque de rounds videe (%s).", reason);
  LogLine(line, false);
}

}  // namespace vesk::rollback
