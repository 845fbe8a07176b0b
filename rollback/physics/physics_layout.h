// The host's physics scene as a photo sees it, found when a rollback phase is armed: the
// scene object, its companion, the used part of each memory pool (with room to grow)
// and the chunk arrays of six segmented lists, as up to 80 parts of at most 4 MiB in
// all. The pools, lists and world found here are what a restore checks against.
#pragma once

#include <cstdint>

#include "rollback/photo/photo_ring.h"

namespace vesk::rollback {

inline constexpr uint32_t kMaxPhysicsParts = 80;
inline constexpr uint32_t kMaxPhysicsPools = 9;
inline constexpr uint32_t kPhysicsListCount = 6;
// Limit of one part and of the parts' total (one slot of the store).
inline constexpr uint32_t kPhysicsSlotLimit = 0x400000;
// Limit of a pool's photographed span, the free area left out.
inline constexpr uint32_t kPoolSpanLimit = 0x200000;
// Room a pool's span keeps for growth beyond twice its used part.
inline constexpr uint32_t kPoolGrowthRoom = 0x10000;
inline constexpr uint32_t kMaxPoolBlocks = 200000;
inline constexpr uint32_t kMaxListChunks = 8;
inline constexpr uint32_t kMaxChunkLength = 4096;

struct PhysicsPart {
  uint32_t address;
  uint32_t size;
};

struct PhysicsPool {
  uint32_t pool;
  uint32_t spanEnd;  // the photographed end
};

struct PhysicsList {
  uint32_t header;
  uint32_t chunks;  // 0: not checked
  uint32_t count;
};

struct PhysicsLayout {
  bool enabled;  // usable with a store; cleared by a failed restore check
  uint32_t world;
  uint32_t scene;
  uint32_t freeArea;
  uint32_t freeSize;
  PhysicsPart parts[kMaxPhysicsParts];
  uint32_t partCount;
  uint32_t total;
  PhysicsPool pools[kMaxPhysicsPools];
  uint32_t poolCount;
  PhysicsList lists[kPhysicsListCount];
  uint32_t listCount;
  uint32_t tags[kRingSlots];  // the frame a slot's physics belongs to, kEmptyRingTag when none
};

extern PhysicsLayout Physics;

// The stage class is kSpecialStageB or stands in PhysiqueZones.
bool IsPhysicsStage(uint32_t stageClass);

// End of a pool's used span: the header of its last block when that block is free and
// reaches the end, else the pool's end; 0 when the pool is not sane or does not read.
uint32_t PoolUsedEnd(uint32_t pool);
// Adds {address, size} when address is set, 0 < size <= kPhysicsSlotLimit and fewer
// than kMaxPhysicsParts are listed.
bool AddPhysicsPart(uint32_t address, uint32_t size);
// Adds a pool (through its envelope or holder) with its header and its span; true when
// accepted (a null or known pool, or a full list, is accepted without change).
bool AddPhysicsPool(uint32_t pool);
// The layout of the running stage, with the store it needs; nothing is photographed
// when a pool is refused or the total passes kPhysicsSlotLimit.
void BuildPhysicsSceneLayout();

// The store of 32 slots of Physics.total bytes (null before the first usable layout).
uint8_t* PhysicsStore();

}  // namespace vesk::rollback
