#include "rollback/photo/photo_ring.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_layout.h"

namespace vesk::rollback {
namespace {

constexpr uintptr_t kPageBytes = 0x1000;
constexpr uint32_t kHashSeed = 0x9E3779B9;
constexpr uint32_t kHashPrime = 0x01000193;
constexpr int kHashRotation = 5;
constexpr uint32_t kHashChunkWords = 64;

struct Ring {
  uint8_t* block;
  uint32_t capacity;  // slot size the block was made for
  uint32_t slotSize;  // slot size of the layout it was prepared for
  uint32_t tags[kRingSlots];
};
Ring g_ring;

bool RingReady() {
  const uint32_t size = Layout(LayoutSide::Photo).slotSize;
  return g_ring.block != nullptr && size != 0 && size == g_ring.slotSize;
}

uint8_t* SlotOf(uint32_t frame) { return g_ring.block + static_cast<size_t>(frame & kRingSlotMask) * g_ring.slotSize; }

// A locked OR of zero writes without changing the byte, so a page that does not take
// writes faults here, before the restore has written anything, and a concurrent store
// to the byte is not lost. *probed is the last page probed: the pieces of a restore
// often share a page with the one before, and one probe a page is enough.
void ProbeWritable(uintptr_t start, uintptr_t end, uintptr_t* probed) {
  for (uintptr_t at = start; at < end; at = (at & ~(kPageBytes - 1)) + kPageBytes) {
    const uintptr_t page = at & ~(kPageBytes - 1);
    if (page == *probed) continue;
    __atomic_fetch_or(reinterpret_cast<uint8_t*>(at), uint8_t{0}, __ATOMIC_RELAXED);
    *probed = page;
  }
}

bool RunHasExcludedRow(const PhotoLayout& layout, const PhotoRun& run) {
  for (uint32_t i = run.firstRow; i < run.firstRow + run.rowCount; ++i)
    if (layout.excluded[i]) return true;
  return false;
}

// Calls piece(host address, slot offset, size) for what a restore writes: every run
// whole, but a run with an excluded row row by row without that row.
template <typename Piece>
void ForEachRestoredPiece(const PhotoLayout& layout, Piece&& piece) {
  for (uint32_t r = 0; r < layout.runCount; ++r) {
    const PhotoRun& run = layout.runs[r];
    if (!RunHasExcludedRow(layout, run)) {
      piece(HostPointer(run.address), run.offset, run.size);
      continue;
    }
    for (uint32_t i = run.firstRow; i < run.firstRow + run.rowCount; ++i) {
      if (layout.excluded[i]) continue;
      piece(HostPointer(layout.ranges[i].address), layout.ranges[i].offset, layout.ranges[i].size);
    }
  }
}

uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

bool CopyRowsOut(LayoutSide side, uint8_t* slot) {
  const PhotoLayout& layout = Layout(side);
  for (uint32_t i = 0; i < layout.runCount; ++i) {
    const PhotoRun& run = layout.runs[i];
    if (!GuardedCopyVector(slot + run.offset, reinterpret_cast<const void*>(HostPointer(run.address)), run.size))
      return false;
  }
  return true;
}

// The string move of GuardedCopy writes back fastest here: the host's rows are in the
// cache.
bool CopyRowsIn(LayoutSide side, const uint8_t* slot) {
  const PhotoLayout& layout = Layout(side);
  auto probe = [&layout] {
    uintptr_t probed = 0;  // no row lies in page 0
    ForEachRestoredPiece(layout, [&probed](uintptr_t address, uint32_t, uint32_t size) {
      ProbeWritable(address, address + size, &probed);
    });
  };
  if (!GuardedRun(probe)) return false;
  bool copied = true;
  ForEachRestoredPiece(layout, [slot, &copied](uintptr_t address, uint32_t offset, uint32_t size) {
    copied = copied && GuardedCopy(reinterpret_cast<void*>(address), slot + offset, size);
  });
  return copied;
}

bool SnapshotRanges(uint8_t* slot) { return CopyRowsOut(LayoutSide::Photo, slot); }
bool RestoreRanges(const uint8_t* slot) { return CopyRowsIn(LayoutSide::Photo, slot); }
bool SnapshotCheckpointRanges(uint8_t* destination) { return CopyRowsOut(LayoutSide::Checkpoint, destination); }
bool RestoreCheckpointRanges(const uint8_t* source) { return CopyRowsIn(LayoutSide::Checkpoint, source); }

bool PreparePhotoRing() {
  const uint32_t size = Layout(LayoutSide::Photo).slotSize;
  if (g_ring.block == nullptr || g_ring.capacity < size) {
    if (g_ring.block != nullptr) VirtualFree(g_ring.block, 0, MEM_RELEASE);
    g_ring.block = size == 0 ? nullptr
                             : static_cast<uint8_t*>(VirtualAlloc(nullptr, size_t{kRingSlots} * size,
                                                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    g_ring.capacity = g_ring.block != nullptr ? size : 0;
  }
  g_ring.slotSize = g_ring.block != nullptr ? size : 0;
  ClearRingTags();
  if (g_ring.block != nullptr) return true;
  ResetPhotoLayout();
  return false;
}

void ClearRingTags() { std::fill(std::begin(g_ring.tags), std::end(g_ring.tags), kEmptyRingTag); }

bool RingHoldsFrame(uint32_t frame) {
  return RingReady() && frame != kEmptyRingTag && g_ring.tags[frame & kRingSlotMask] == frame;
}

bool CapturePhoto(uint32_t frame) {
  if (!RingReady()) return false;
  uint32_t& tag = g_ring.tags[frame & kRingSlotMask];
  tag = kEmptyRingTag;
  if (!SnapshotRanges(SlotOf(frame))) return false;
  tag = frame;
  return true;
}

bool RestorePhoto(uint32_t frame) {
  if (!RingHoldsFrame(frame)) return false;
  return RestoreRanges(SlotOf(frame));
}

uint32_t RingTag(uint32_t slot) { return g_ring.tags[slot & kRingSlotMask]; }
uint32_t RingCapacity() { return g_ring.capacity; }
const uint8_t* RingSlot(uint32_t slot) { return RingReady() ? SlotOf(slot) : nullptr; }

uint32_t RangeHash(uintptr_t address, uint32_t size) {
  uint32_t hash = kHashSeed;
  uint32_t chunk[kHashChunkWords];
  for (uint32_t words = size / 4; words != 0;) {
    const uint32_t n = std::min(words, kHashChunkWords);
    if (!SafeRead(chunk, address, n * sizeof(uint32_t))) return kUnreadableRangeHash;
    for (uint32_t i = 0; i < n; ++i) hash = RotateLeft(hash ^ chunk[i], kHashRotation) * kHashPrime;
    address += n * sizeof(uint32_t);
    words -= n;
  }
  return hash;
}

}  // namespace vesk::rollback
