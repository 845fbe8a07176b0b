/*
 * Maps private, committed, read-write memory so that other code can tell whether a value points at
 * heap data. The photo side scans the address space into a sorted region list and marks, in a
 * bitmap, each 64 KiB unit that a region touches. Its lookups test the bitmap first, then
 * binary-search the list, then reject the plug-in's own object pool and CheckBuffer. The
 * checkpoint side keeps a separate list without the bitmap and excludes its own pool, record block
 * and CheckBuffer.
 */
#include "rollback/photo/private_regions.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_sites.h"

namespace vesk::rollback {
namespace {

// Host pointers are 32-bit: the map covers that address space only.
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;
constexpr int kUnitShift = 16;  // 64 KiB units
// 2^32 >> 16 gives 65536 units, so the bitmap is 2048 words.
constexpr uint32_t kUnits = static_cast<uint32_t>(kAddressSpaceEnd >> kUnitShift);
constexpr uint32_t kBitsPerWord = 32;

struct PrivateRegion {
  uintptr_t base;
  uintptr_t end;
};

struct RegionList {
  PrivateRegion regions[kMaxPrivateRegions];
  uint32_t count;
};

struct Span {
  uintptr_t base;
  size_t bytes;
  // A base of 0 means the span was never set and holds nothing.
  bool Holds(uintptr_t address) const { return base != 0 && address >= base && address - base < bytes; }
};

RegionList g_photoRegions;
uint32_t g_unitBits[kUnits / kBitsPerWord];
RegionList g_checkpointRegions;
Span g_objectPool;
Span g_checkpointPool;
Span g_checkpointRecords;

bool PrivateReadWrite(const MEMORY_BASIC_INFORMATION& info) {
  return info.State == MEM_COMMIT && info.Type == MEM_PRIVATE && info.Protect == PAGE_READWRITE;
}

void MarkUnits(uintptr_t base, uintptr_t end) {
  // Example: the region [0x12345000, 0x12361000) marks units 0x1234 through 0x1236. The last unit
  // is taken from end - 1, so an end that falls on a unit boundary marks nothing beyond it.
  for (uint64_t unit = base >> kUnitShift; unit <= (end - 1) >> kUnitShift && unit < kUnits; ++unit)
    g_unitBits[unit / kBitsPerWord] |= 1u << (unit % kBitsPerWord);
}

bool UnitMarked(uintptr_t address) {
  const uint64_t unit = address >> kUnitShift;
  return unit < kUnits && (g_unitBits[unit / kBitsPerWord] & (1u << (unit % kBitsPerWord))) != 0;
}

// Scans upward from kRegionScanStart, so the list comes out in address order, as RegionHolding's
// binary search needs. The scan stops at a failed query, at a region that does not advance or
// reaches the top of the 32-bit space, or when the list is full.
void ListRegions(RegionList& list, bool markUnits) {
  list.count = 0;
  uintptr_t address = kRegionScanStart;
  while (list.count < kMaxPrivateRegions) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info) return;
    const auto base = reinterpret_cast<uintptr_t>(info.BaseAddress);
    const uintptr_t end = base + info.RegionSize;
    if (PrivateReadWrite(info)) {
      list.regions[list.count++] = {base, end};
      if (markUnits) MarkUnits(base, end);
    }
    if (end <= address || end >= kAddressSpaceEnd) return;
    address = end;
  }
}

// The listed region holding address, when there is one.
const PrivateRegion* RegionHolding(const RegionList& list, uintptr_t address) {
  const PrivateRegion* last = list.regions + list.count;
  const PrivateRegion* found =
      std::upper_bound(list.regions, last, address, [](uintptr_t a, const PrivateRegion& r) { return a < r.end; });
  if (found == last || address < found->base) return nullptr;
  return found;
}

Span CheckBufferOf(LayoutSide side) {
  const PhotoLayout& layout = Layout(side);
  return {reinterpret_cast<uintptr_t>(layout.checkBuffer), layout.checkBufferBytes};
}

}  // namespace

void BuildPrivateRegionMap() {
  std::fill(std::begin(g_unitBits), std::end(g_unitBits), 0u);
  ListRegions(g_photoRegions, true);
}

bool FindPrivateRegion(uintptr_t address, uintptr_t* end) {
  // The bitmap only says that a unit holds some region, not that this address does, so the list
  // search still follows.
  if (address % 4 != 0 || !UnitMarked(address)) return false;
  const PrivateRegion* region = RegionHolding(g_photoRegions, address);
  if (region == nullptr || g_objectPool.Holds(address) || CheckBufferOf(LayoutSide::Photo).Holds(address)) return false;
  *end = region->end;
  return true;
}

bool IsLiveDataPointer(uintptr_t pointer, bool hostPointersForbidden) {
  uintptr_t end = 0;
  // The low two bits are cleared, so an unaligned pointer into a region still counts.
  if (FindPrivateRegion(pointer & ~uintptr_t{3}, &end)) return true;
  const uintptr_t base = GetHostBase();
  if (pointer >= base && pointer - base < kHostImageBytes) return !hostPointersForbidden;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(pointer), &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT && (!hostPointersForbidden || info.Type == MEM_PRIVATE);
}

void ListCheckpointRegions() { ListRegions(g_checkpointRegions, false); }

bool FindCheckpointPrivateRegion(uintptr_t address, uintptr_t* end) {
  if (address % 4 != 0) return false;
  const PrivateRegion* region = RegionHolding(g_checkpointRegions, address);
  if (region == nullptr || g_checkpointPool.Holds(address) || g_checkpointRecords.Holds(address) ||
      CheckBufferOf(LayoutSide::Checkpoint).Holds(address))
    return false;
  *end = region->end;
  return true;
}

void SetObjectPoolSpan(uintptr_t base, size_t bytes) { g_objectPool = {base, bytes}; }

void SetCheckpointBlocks(uintptr_t pool, uintptr_t recordBlock) {
  g_checkpointPool = {pool, kCheckpointPoolBytes};
  g_checkpointRecords = {recordBlock, kCheckpointRecordBlockBytes};
}

}  // namespace vesk::rollback
