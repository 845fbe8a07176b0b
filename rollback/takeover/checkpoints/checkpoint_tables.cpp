/*
 * Defines the checkpoint tables, the block holder and the manager state declared in
 * checkpoint_tables.h, with the block reserver defaulting to a read-write committed VirtualAlloc
 * that can be replaced through CheckpointBlockReserve. ResetCheckpointTables zeroes every count,
 * the heap range and recordedSteps, and returns each manager variable to its starting value;
 * record contents and the reserved blocks are left as they are.
 */
#include "rollback/takeover/checkpoints/checkpoint_tables.h"

#include <windows.h>

namespace vesk::rollback {
namespace {

void* ReserveCommitted(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

}  // namespace

CheckpointTables CheckpointParts;
CheckpointBlocks CheckpointBlocksHeld;
void* (*CheckpointBlockReserve)(size_t bytes) = ReserveCommitted;

uint32_t PreviousFrame = 0;
std::atomic<uint32_t> CheckpointCount{0};
std::atomic<uint32_t> ReturnCount{0};
std::atomic<uint32_t> RoundsBanked{0};
uint32_t CheckpointZone = kZoneUnknown;
uint8_t SceneRebuilt = 0;
uint32_t RebuiltMask = 0;
uint32_t AdoptCountdown = 0;
uint32_t ReturnObject = 0;

void ResetCheckpointTables() {
  CheckpointParts.recordCount = 0;
  CheckpointParts.copyCount = 0;
  CheckpointParts.streamedCount = 0;
  CheckpointParts.tankNodeCount = 0;
  CheckpointParts.heapLow = 0;
  CheckpointParts.heapHigh = 0;
  CheckpointParts.recordedSteps = 0;
  PreviousFrame = 0;
  CheckpointCount.store(0);
  ReturnCount.store(0);
  RoundsBanked.store(0);
  CheckpointZone = kZoneUnknown;
  SceneRebuilt = 0;
  RebuiltMask = 0;
  AdoptCountdown = 0;
  ReturnObject = 0;
}

}  // namespace vesk::rollback
