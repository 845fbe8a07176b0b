// The photo layout's tables: the named host ranges copied into every ring slot, the
// guards that tell whether the layout still fits the running game, and the region
// queries behind the writability walk. The same tables exist twice: once for the
// rollback photos, once (smaller) for the Replay Takeover checkpoints.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "rollback/photo/photo_sites.h"

namespace vesk::rollback {

inline constexpr uint32_t kMaxPhotoRanges = 1024;
inline constexpr uint32_t kMaxPhotoGuards = 1024;
inline constexpr uint32_t kGuardBytes = 32;
inline constexpr uint32_t kPhotoSlotLimit = 0x400000;
inline constexpr uint32_t kCheckpointSlotLimit = 0x100000;
inline constexpr uint32_t kRegionCacheEntries = 256;
inline constexpr uint32_t kPhysicsEntries = 8;
inline constexpr int kDescriptorCount = 2;

// One row of a layout; rows are packed in registration order.
struct PhotoRange {
  uint32_t address;
  uint32_t size;
  const char* name;  // static text
  uint32_t offset;   // where the row's copy starts inside a slot
};

struct PhotoGuard {
  uint32_t address;
  uint32_t size;  // 1..kGuardBytes
  uint8_t bytes[kGuardBytes];
};

// Rows that follow each other both in the host and in the slot, copied as one: a row
// starts a new run unless it begins where the run before it ends in the host. The run
// covers exactly the bytes of its rows, so it reads nothing they do not.
struct PhotoRun {
  uint32_t address;
  uint32_t size;
  uint32_t offset;
  uint32_t firstRow;
  uint32_t rowCount;
};

// Motion data of an animation channel and the allocation base of its pages.
struct MotionPage {
  uint32_t data;
  uint32_t allocationBase;
};

// An object the host's actor update ran on, and the fight step of that update (filled
// by the allocation-tracking hooks).
struct PhysicsEntry {
  uint32_t object;
  uint32_t step;
};

// Checkpoint side: the row of a physics object and the first of its two guards.
struct PhysicsRow {
  uint32_t row;
  uint32_t firstGuard;
};

// Where the two layouts differ.
struct LayoutRules {
  uint32_t slotLimit;
  bool regionCache;       // region queries of a build go through the RegionCache
  bool effectRows;        // "rng_effets"
  bool ownerFlagRows;     // "owner_flags"
  bool recordPhysics;     // keeps PhysicsRow entries and the round byte
  bool stateTwoOnly;      // the manager's state must be 2 (not 1 or 2)
  uint32_t bufferCopies;  // CheckBuffer size in slot sizes
};

struct PhotoLayout {
  PhotoRange ranges[kMaxPhotoRanges];
  uint32_t rangeCount;
  uint32_t slotSize;
  PhotoRun runs[kMaxPhotoRanges];
  uint32_t runCount;
  uint8_t excluded[kMaxPhotoRanges];  // checkpoint restore skips these rows
  PhotoGuard guards[kMaxPhotoGuards];
  uint32_t guardCount;
  MotionPage motionPages[kMotionPages];
  uint32_t motionPageCount;
  uint32_t descriptors[kDescriptorCount];
  uint32_t descriptorCount;
  // Identity: the fight thread that built it, the manager and its reader.
  DWORD thread;
  uint32_t manager;
  uint32_t reader;
  PhysicsRow physicsRows[kPhysicsEntries];
  uint32_t physicsRowCount;
  uint8_t roundByte;
  // Process-heap buffer of bufferCopies slot sizes, filled once by the build to prove
  // that every row reads.
  uint8_t* checkBuffer;
  size_t checkBufferBytes;
  // The physics table and the step counter that the build reads (null: none).
  const PhysicsEntry* physicsTable;
  const uint32_t* physicsStep;
};

enum class LayoutSide { Photo, Checkpoint };

PhotoLayout& Layout(LayoutSide side);
const LayoutRules& Rules(LayoutSide side);

// Table operations shared by both layouts (addresses are absolute).
bool AppendRange(LayoutSide side, uintptr_t address, uint32_t size, const char* name);
bool AppendWindow(LayoutSide side, uintptr_t start, uintptr_t end, const char* name);
bool AppendGuard(LayoutSide side, uintptr_t address, uint32_t size);
bool LayoutRangeWritable(LayoutSide side, uintptr_t address, size_t size);
// Every guard (but the physics guards when skipPhysics) reads and holds its bytes.
bool GuardsHold(LayoutSide side, bool skipPhysics);
// Empties the tables and frees the CheckBuffer; the physics source stays.
void EmptyLayout(LayoutSide side);

// The photo side.
bool AddPhotoRange(uintptr_t address, uint32_t size, const char* name);
bool AddPhotoWindow(uint32_t startOffset, uint32_t endOffset, const char* name);
bool AddPhotoGuard(uintptr_t address, uint32_t size);
bool RangeWritable(uintptr_t address, size_t size);
// The checkpoint side.
bool AddCheckpointRange(uintptr_t address, uint32_t size, const char* name);
bool AddCheckpointWindow(uint32_t startOffset, uint32_t endOffset, const char* name);
bool AddCheckpointGuard(uintptr_t address, uint32_t size);
bool CheckpointRangeWritable(uintptr_t address, size_t size);

// The protection byte of a committed region without the guard flag, else 0.
DWORD UnguardedProtection(const MEMORY_BASIC_INFORMATION& info);

// Region query; while the cache is on (a photo build runs) answers come from it when
// the address lies in a cached region.
bool QueryRegion(uintptr_t address, MEMORY_BASIC_INFORMATION* info, bool cached);
void StartRegionCache();
void StopRegionCache();

}  // namespace vesk::rollback
