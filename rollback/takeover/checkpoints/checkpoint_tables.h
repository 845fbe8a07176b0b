// What a takeover checkpoint holds beside its layout rows: the stage objects streamed
// out and their first bytes, the streamed objects seen at the point, the tank's node
// words, and the step hashes of the heap objects and of the host's state region over
// the ten steps after the point. Written only on the host's fight thread; the flags the
// takeover's other threads read are in takeover_state.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "rollback/objects/heap/heap_scan.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/photo/private_regions.h"
#include "rollback/physics/physics_sites.h"
#include "rollback/scene/scene_state.h"
#include "rollback/stage/objects/object_states.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {

// At most one record per streamed object seen at the point.
inline constexpr uint32_t kStageObjectRecords = kStreamedEntries;
inline constexpr uint32_t kStageObjectBytes = 512;
inline constexpr uint32_t kRawObjectCopies = 8;
inline constexpr uint32_t kRawCopyBytes = 5120;
inline constexpr uint32_t kTankNodeEntries = 256;
inline constexpr uint32_t kCheckpointStreamBytes = 4096;

// Host places the checkpoints read (offsets from the host's image base).
inline constexpr uint32_t kSequenceWords = 2;  // of GameSequenceTable, non-zero while a stage sequence runs
inline constexpr uint32_t kGameHostPool = 0x2066D50;
inline constexpr uint32_t kHostPoolHeaderSize = 0x0C;     // must hold kHostPoolHeaderBytes
inline constexpr uint32_t kHostPoolHeaderBytes = 16;
inline constexpr uint32_t kHostPoolLow = 0x10;
inline constexpr uint32_t kHostPoolHigh = 0x18;
inline constexpr uint32_t kHeapHeaderWordBack = 12;       // the block's size word, negative while it lives
inline constexpr uint32_t kHeapHeaderSlack = 64;
inline constexpr uint32_t kGameStateRegion = 0x1070000;
inline constexpr uint32_t kStateRegionBytes = 0x10000;
inline constexpr uint32_t kStatePageBytes = 4096;
inline constexpr uint32_t kStatePages = kStateRegionBytes / kStatePageBytes;
inline constexpr uint32_t kGameTankClass = 0xBEC17C;
inline constexpr uint32_t kTankNodeArray = 0x2C;
inline constexpr uint32_t kTankNodeWords = 256;
inline constexpr uint32_t kTankNodeSelf = 16;
inline constexpr uint32_t kTankNodeLink = 28;
inline constexpr uint32_t kTankNodeFlagWord = 12;
inline constexpr uint32_t kLowestNodeAddress = 0x10000;

// The step hashes: kHashedSteps x kMaxCheckpointHeapObjects object hashes, then from
// byte kPageHashesOffset kHashedSteps x kStatePages page hashes.
inline constexpr uint32_t kHashedSteps = 11;
inline constexpr uint32_t kPageHashesOffset = kHashedSteps * kMaxCheckpointHeapObjects * 4;
inline constexpr uint32_t kStepHashWords = kPageHashesOffset / 4 + kHashedSteps * kStatePages;
static_assert(kPageHashesOffset == 352000);
static_assert(kStepHashWords * 4 == kCheckpointRecordBlockBytes);

struct StageObjectRecord {
  uint32_t handle;  // the streamed object: +0 the data object, +4 its stream table
  uint32_t object;
  uint32_t table;
  uint32_t size;  // bytes the object wrote, at most kStageObjectBytes
  uint8_t data[kStageObjectBytes];
  int32_t heapHeader;  // the object's heap header word, 0 when not known
};

struct RawObjectCopy {
  uint32_t object;
  uint32_t size;  // a multiple of 4, at most kRawCopyBytes
  uint8_t data[kRawCopyBytes];
};

struct TankNodeFlag {
  uint32_t node;
  uint32_t word;    // the node's word +12 at the point
  uint32_t offset;  // where the node's owner stands in the tank's node array
};

struct CheckpointTables {
  StageObjectRecord records[kStageObjectRecords];
  uint32_t recordCount;
  RawObjectCopy copies[kRawObjectCopies];
  uint32_t copyCount;
  uint32_t streamedList[kStreamedEntries];
  uint32_t streamedCount;
  TankNodeFlag tankNodes[kTankNodeEntries];
  uint32_t tankNodeCount;
  // GameHostPool's heap range [lo, hi) at the capture (0, 0: unknown).
  uint32_t heapLow;
  uint32_t heapHigh;
  uint32_t recordedSteps;  // step hashes held, 0 to kHashedSteps
};
extern CheckpointTables CheckpointParts;

// The pool (object copies, then the state region in its last kStateRegionBytes) and the
// step-hash block, reserved on first use and kept for the process (null while they
// could not be reserved).
inline constexpr uint32_t kCheckpointPoolTail = kCheckpointObjectPoolBytes;
static_assert(kCheckpointPoolTail + kStateRegionBytes == kCheckpointPoolBytes);
struct CheckpointBlocks {
  uint8_t* pool;
  uint32_t* stepHashes;
};
extern CheckpointBlocks CheckpointBlocksHeld;
// How the blocks are reserved (read-write, committed); null on failure.
extern void* (*CheckpointBlockReserve)(size_t bytes);

// Manager state.
extern uint32_t PreviousFrame;
extern std::atomic<uint32_t> CheckpointCount;
extern std::atomic<uint32_t> ReturnCount;
extern std::atomic<uint32_t> RoundsBanked;
// The zone when the checkpoint was set (kZoneUnknown while the zone sites are not known).
extern uint32_t CheckpointZone;
// A return rebuilt the scene for the held checkpoint: every later return rebuilds again.
extern uint8_t SceneRebuilt;
// Records (bit i: record i, the first 32) whose objects the host recreated at a scene
// rebuild and that are still to be found, and the fight steps left to find them.
extern uint32_t RebuiltMask;
extern uint32_t AdoptCountdown;
// The tank while its state is streamed back within one return (its finishing slot is
// then left out), else 0.
extern uint32_t ReturnObject;

// The tables, counts and manager state as at start (the blocks stay).
void ResetCheckpointTables();

}  // namespace vesk::rollback
