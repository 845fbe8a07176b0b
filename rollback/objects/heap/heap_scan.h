// The heap objects reachable from the stage scene and the recently streamed objects: a
// bounded pointer walk (three levels deep, a few thousand objects) that lists each
// object with the bytes it keeps, and the object pool their copies go to. Private
// read-write memory is taken for heap data; the allocation table bounds an object
// when it knows its block. The Replay Takeover's checkpoints track into a larger twin.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMaxHeapObjects = 3000;
inline constexpr uint32_t kSeenSlots = 0x4000;
inline constexpr uint32_t kSeenProbes = 64;
inline constexpr uint32_t kObjectPoolBytes = 0x400000;
// A root keeps at most kRootObjectBytes, a child kChildObjectBytes; the photo side
// tracks no child once less than kChildObjectBytes of its pool is left.
inline constexpr uint32_t kRootObjectBytes = 8192;
inline constexpr uint32_t kChildObjectBytes = 2048;
// Objects of these depths have their words followed.
inline constexpr uint16_t kExpandedDepths = 3;
// A streamed object seeds the scan while updated within this many fight steps.
inline constexpr uint32_t kStreamedRootSteps = 600;
// Budgets of ContinueHeapObjectScan: per frame before a phase, and none.
inline constexpr uint32_t kScanWordsPerFrame = 30000;
inline constexpr uint32_t kUnlimitedScan = 0xFFFFFFFF;

struct HeapObjectRecord {
  uint32_t address;
  uint32_t size;        // bytes kept, a multiple of 4
  uint32_t poolOffset;  // where the copy starts in the object pool
  uint16_t depth;       // 0 for a root
  uint8_t sizeKnown;    // the size came from the allocation table
};

struct HeapObjectScan {
  HeapObjectRecord records[kMaxHeapObjects];
  uint32_t count;
  uint32_t seen[kSeenSlots];  // open addressing, 0 = free
  uint32_t fill;              // pool bytes taken by the records
  uint32_t cursor;            // the next record to expand
  bool started;
};

// Taken exclusively by the phase arming and the netcode step around the scan.
extern SRWLOCK HeapScanLock;

const HeapObjectScan& HeapObjects();

// Appends a record for a when it lies in private heap data, is not tracked yet, and the
// records and the pool have room.
void TrackHeapObject(uint32_t address, uint16_t depth);
// Empties the records, rebuilds the private-region map and tracks the roots: the stage
// scene and every streamed object updated lately whose first two words are unchanged.
void StartHeapObjectScan();
// Expands records from the cursor on until budget words were read; true when every
// record has been expanded (or the records or the pool are full).
bool ContinueHeapObjectScan(uint32_t budget);
// The netcode step leaves the scan this way outside its tracking states.
void ForgetHeapObjectScan();

// The pool of kObjectPoolBytes (read-write), made on first use and kept; false while
// it cannot be made.
bool EnsureObjectPool();
// The pool (null before EnsureObjectPool succeeded).
uint8_t* ObjectPool();

// FNV-1a over the live class word of every record whose pooled first word is a class
// table of the host's data, then over every streamed object.
uint32_t ClassWordHash();

// The checkpoint twin: more records, a larger seen-set probed until a free or equal
// slot, a larger pool, no room rule for children, and the checkpoint region list and
// allocation table.
inline constexpr uint32_t kMaxCheckpointHeapObjects = 8000;
inline constexpr uint32_t kCheckpointSeenSlots = 0x8000;
inline constexpr uint32_t kCheckpointObjectPoolBytes = 0x800000;

struct CheckpointHeapObjectRecord {
  uint32_t address;
  uint32_t size;
  uint32_t poolOffset;
  uint16_t depth;
  uint8_t sizeKnown;
  int32_t heapHeader;  // left 0 by the tracking
};

struct CheckpointHeapObjects {
  CheckpointHeapObjectRecord records[kMaxCheckpointHeapObjects];
  uint32_t count;
  uint32_t seen[kCheckpointSeenSlots];
  uint32_t fill;
};

CheckpointHeapObjects& CheckpointHeap();
// Empties the seen-set, the records and the fill.
void ClearCheckpointHeapObjects();
void TrackCheckpointHeapObject(uint32_t address, uint16_t depth);

}  // namespace vesk::rollback
