/*
 * Keeps the tables of the two layouts, photo and checkpoint, chosen by LayoutSide, and the checks
 * that fill them. AppendRange is the only gate for rows. It bounds the row count and the slot
 * size, requires the whole range writable through the region walk, and refuses overlap with an
 * earlier row. It then places the row at the current slot end and merges it into the runs.
 * AppendWindow registers only the parts of a span that no row covers yet, AppendGuard records
 * bytes that GuardsHold later compares, and the region cache, once started, lets one build's many
 * writability walks share VirtualQuery answers.
 */
#include "rollback/photo/photo_tables.h"

#include <algorithm>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

// One past the highest 32-bit address; FitsHost adds in 64 bits, so address + size cannot wrap.
constexpr uint64_t kHostSpace = uint64_t{1} << 32;
// Keeps the base protection and drops modifier bits such as PAGE_GUARD, PAGE_NOCACHE and
// PAGE_WRITECOMBINE: 0x204 (read-write, no-cache) becomes PAGE_READWRITE.
constexpr DWORD kProtectionByte = 0xFF;

// Indexed by Index(side), with entry 0 the photo side and entry 1 the checkpoint side; the fields
// follow LayoutRules order.
constexpr LayoutRules kRules[] = {
    // Photo
    {kPhotoSlotLimit, true, true, true, false, false, 1},
    // Checkpoint: the second half of its buffer is the checkpoint's working copy.
    {kCheckpointSlotLimit, false, false, false, true, true, 2},
};

PhotoLayout g_layouts[2];

// Regions answered during one build, kept in query order and searched linearly; once the cache is
// full, further answers are no longer kept.
struct RegionCache {
  MEMORY_BASIC_INFORMATION entries[kRegionCacheEntries];
  uint32_t count;
  bool on;
};
RegionCache g_cache;

size_t Index(LayoutSide side) { return side == LayoutSide::Photo ? 0 : 1; }

// A host range lies in the 32-bit address space whole.
bool FitsHost(uintptr_t address, uint64_t size) { return uint64_t{address} + size <= kHostSpace; }

// Half-open intervals: [0x10,0x20) and [0x20,0x30) touch but do not overlap.
bool Overlap(uint64_t a, uint64_t aEnd, uint64_t b, uint64_t bEnd) { return a < bEnd && b < aEnd; }

bool OverlapsRow(const PhotoLayout& layout, uint64_t start, uint64_t end) {
  for (uint32_t i = 0; i < layout.rangeCount; ++i) {
    const PhotoRange& row = layout.ranges[i];
    if (Overlap(start, end, row.address, uint64_t{row.address} + row.size)) return true;
  }
  return false;
}

// The rows overlapping [point, end): whether one starts at or before the point (and the
// furthest end of those), else the lowest start among them.
struct Coverage {
  bool covered;
  uint64_t furthestEnd;
  uint64_t lowestStart;
};

// Example: a layout with one row [0x200,0x300) and a window [0x100,0x400). At point 0x100 the row
// starts later, so lowestStart is 0x200. At 0x200 the row covers the point, so furthestEnd is
// 0x300. At 0x300 nothing overlaps and lowestStart stays at end, 0x400.
Coverage CoverageAt(const PhotoLayout& layout, uint64_t point, uint64_t end) {
  Coverage coverage{false, point, end};
  for (uint32_t i = 0; i < layout.rangeCount; ++i) {
    const uint64_t rowStart = layout.ranges[i].address;
    const uint64_t rowEnd = rowStart + layout.ranges[i].size;
    if (!Overlap(point, end, rowStart, rowEnd)) continue;
    if (rowStart <= point) {
      coverage.covered = true;
      coverage.furthestEnd = std::max(coverage.furthestEnd, rowEnd);
    } else {
      coverage.lowestStart = std::min(coverage.lowestStart, rowStart);
    }
  }
  return coverage;
}

bool WritableRegion(const MEMORY_BASIC_INFORMATION& info) {
  const DWORD protection = UnguardedProtection(info);
  return protection == PAGE_READWRITE || protection == PAGE_WRITECOPY;
}

// Rejects null, empty and wrapping ranges, then steps region by region from address. Every region
// met must be committed, unguarded, and read-write or write-copy. A region whose end does not move
// the point forward ends the walk with false.
bool WalkWritable(uintptr_t address, size_t size, bool cached) {
  if (address == 0 || size == 0 || address + size < address) return false;
  const uintptr_t end = address + size;
  for (uintptr_t point = address; point < end;) {
    MEMORY_BASIC_INFORMATION info{};
    if (!QueryRegion(point, &info, cached) || !WritableRegion(info)) return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (next <= point) return false;
    point = next;
  }
  return true;
}

// Rows are only ever appended, so the last run always ends at the slot's end: a row
// that starts where that run ends in the host follows it in the slot too.
void AppendToRuns(PhotoLayout& layout, const PhotoRange& row) {
  if (layout.runCount != 0) {
    PhotoRun& last = layout.runs[layout.runCount - 1];
    // Example: a run at 0x1000 of 0x20 bytes and a row at 0x1020 of 0x10 bytes become one run of
    // 0x30 bytes with two rows; a row at 0x2000 opens a new run at its own offset.
    if (uint64_t{last.address} + last.size == row.address) {
      last.size += row.size;
      ++last.rowCount;
      return;
    }
  }
  layout.runs[layout.runCount++] = {row.address, row.size, row.offset, layout.rangeCount - 1, 1};
}

bool IsPhysicsGuard(const PhotoLayout& layout, uint32_t guard) {
  for (uint32_t i = 0; i < layout.physicsRowCount; ++i) {
    const uint32_t first = layout.physicsRows[i].firstGuard;
    // Each physics row owns two consecutive guards: firstGuard and the one after it.
    if (guard == first || guard == first + 1) return true;
  }
  return false;
}

}  // namespace

DWORD UnguardedProtection(const MEMORY_BASIC_INFORMATION& info) {
  if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0) return 0;
  return info.Protect & kProtectionByte;
}

PhotoLayout& Layout(LayoutSide side) { return g_layouts[Index(side)]; }
const LayoutRules& Rules(LayoutSide side) { return kRules[Index(side)]; }

bool QueryRegion(uintptr_t address, MEMORY_BASIC_INFORMATION* info, bool cached) {
  const bool useCache = cached && g_cache.on;
  if (useCache) {
    for (uint32_t i = 0; i < g_cache.count; ++i) {
      const auto base = reinterpret_cast<uintptr_t>(g_cache.entries[i].BaseAddress);
      if (address >= base && address - base < g_cache.entries[i].RegionSize) {
        *info = g_cache.entries[i];
        return true;
      }
    }
  }
  if (VirtualQuery(reinterpret_cast<const void*>(address), info, sizeof *info) != sizeof *info) return false;
  // Answers from a cached region are returned as they were first queried, so a protection change
  // within one build is not seen.
  if (useCache && g_cache.count < kRegionCacheEntries) g_cache.entries[g_cache.count++] = *info;
  return true;
}

// Forgets earlier answers, so every build starts from fresh queries.
void StartRegionCache() {
  g_cache.count = 0;
  g_cache.on = true;
}

void StopRegionCache() {
  g_cache.on = false;
  g_cache.count = 0;
}

bool LayoutRangeWritable(LayoutSide side, uintptr_t address, size_t size) {
  return WalkWritable(address, size, Rules(side).regionCache);
}

bool AppendRange(LayoutSide side, uintptr_t address, uint32_t size, const char* name) {
  // An empty row adds nothing and is not an error.
  if (size == 0) return true;
  PhotoLayout& layout = Layout(side);
  if (layout.rangeCount >= kMaxPhotoRanges) return false;
  // slotSize never exceeds slotLimit, so this subtraction cannot wrap. A row that would overflow
  // the slot is refused and leaves the layout unchanged.
  if (size > Rules(side).slotLimit - layout.slotSize) return false;
  if (!FitsHost(address, size) || !LayoutRangeWritable(side, address, size)) return false;
  if (OverlapsRow(layout, address, uint64_t{address} + size)) return false;
  // The row's slot offset is the slot size before it, so copies are packed in registration order
  // with no gaps.
  layout.ranges[layout.rangeCount++] = {static_cast<uint32_t>(address), size, name, layout.slotSize};
  AppendToRuns(layout, layout.ranges[layout.rangeCount - 1]);
  layout.slotSize += size;
  return true;
}

bool AppendWindow(LayoutSide side, uintptr_t start, uintptr_t end, const char* name) {
  const PhotoLayout& layout = Layout(side);
  uint64_t point = start;
  // Alternates between skipping covered stretches and registering the gap up to the next row. The
  // next CoverageAt sees the rows added here, because layout refers to the same tables that
  // AppendRange fills.
  while (point < end) {
    const Coverage coverage = CoverageAt(layout, point, end);
    if (coverage.covered) {
      point = coverage.furthestEnd;
      continue;
    }
    const uint64_t gap = coverage.lowestStart - point;
    // When a gap fails, the gaps before it stay registered.
    if (!AppendRange(side, static_cast<uintptr_t>(point), static_cast<uint32_t>(gap), name)) return false;
    point = coverage.lowestStart;
  }
  return true;
}

bool AppendGuard(LayoutSide side, uintptr_t address, uint32_t size) {
  PhotoLayout& layout = Layout(side);
  if (size == 0 || size > kGuardBytes || layout.guardCount >= kMaxPhotoGuards) return false;
  if (!FitsHost(address, size)) return false;
  PhotoGuard guard{static_cast<uint32_t>(address), size, {}};
  // The bytes are captured now; GuardsHold later compares the host against them.
  if (!SafeRead(guard.bytes, address, size)) return false;
  layout.guards[layout.guardCount++] = guard;
  return true;
}

// The guards are compared in place, all inside one exception guard: a guard that cannot
// be read fails the check as one that changed does.
bool GuardsHold(LayoutSide side, bool skipPhysics) {
  const PhotoLayout& layout = Layout(side);
  bool hold = true;
  auto compare = [&layout, skipPhysics, &hold] {
    for (uint32_t i = 0; i < layout.guardCount && hold; ++i) {
      if (skipPhysics && IsPhysicsGuard(layout, i)) continue;
      const PhotoGuard& guard = layout.guards[i];
      hold = std::memcmp(reinterpret_cast<const void*>(HostPointer(guard.address)), guard.bytes, guard.size) == 0;
    }
  };
  return GuardedRun(compare) && hold;
}

void EmptyLayout(LayoutSide side) {
  PhotoLayout& layout = Layout(side);
  // The table storage is fixed; only the CheckBuffer is taken from the heap.
  if (layout.checkBuffer != nullptr) HeapFree(GetProcessHeap(), 0, layout.checkBuffer);
  layout.checkBuffer = nullptr;
  layout.checkBufferBytes = 0;
  layout.rangeCount = 0;
  layout.slotSize = 0;
  layout.runCount = 0;
  std::memset(layout.excluded, 0, sizeof layout.excluded);
  layout.guardCount = 0;
  layout.motionPageCount = 0;
  layout.descriptorCount = 0;
  layout.thread = 0;
  layout.manager = 0;
  layout.reader = 0;
  layout.physicsRowCount = 0;
  layout.roundByte = 0;
}

bool AddPhotoRange(uintptr_t address, uint32_t size, const char* name) {
  return AppendRange(LayoutSide::Photo, address, size, name);
}

bool AddPhotoWindow(uint32_t startOffset, uint32_t endOffset, const char* name) {
  return AppendWindow(LayoutSide::Photo, GetHostBase() + startOffset, GetHostBase() + endOffset, name);
}

bool AddPhotoGuard(uintptr_t address, uint32_t size) { return AppendGuard(LayoutSide::Photo, address, size); }

bool RangeWritable(uintptr_t address, size_t size) { return LayoutRangeWritable(LayoutSide::Photo, address, size); }

bool AddCheckpointRange(uintptr_t address, uint32_t size, const char* name) {
  return AppendRange(LayoutSide::Checkpoint, address, size, name);
}

bool AddCheckpointWindow(uint32_t startOffset, uint32_t endOffset, const char* name) {
  return AppendWindow(LayoutSide::Checkpoint, GetHostBase() + startOffset, GetHostBase() + endOffset, name);
}

bool AddCheckpointGuard(uintptr_t address, uint32_t size) { return AppendGuard(LayoutSide::Checkpoint, address, size); }

bool CheckpointRangeWritable(uintptr_t address, size_t size) {
  return LayoutRangeWritable(LayoutSide::Checkpoint, address, size);
}

}  // namespace vesk::rollback
