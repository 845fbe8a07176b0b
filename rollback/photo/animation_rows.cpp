/*
 * Adds the animation rows of a layout side. For each player it reads a selector byte from the host
 * and uses it to pick a descriptor from a host array. It guards that byte and the descriptor's
 * pointer words, then appends the descriptor with the matrix and vector arrays those pointers
 * name. Once both descriptors are in, their selector words are checked and the shared fixed rows
 * are appended. A separate pass walks the channel tables, appending each record and keeping the
 * motion page it points at with that page's allocation base, which MotionPagesValid later compares
 * again.
 */
#include "rollback/photo/animation_rows.h"

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kMatrixArrays = 2;
constexpr uint32_t kVectorArraysPerGroup = 3;
constexpr uint32_t kSelectorWords = 4;
// The selector words name one of the first three vector groups.
constexpr uint32_t kSelectableGroups = 3;
// A selector byte above this is refused, so only the first two descriptors of the host array can
// be chosen.
constexpr uint32_t kMaxSelector = 1;
constexpr uint32_t kChannelTableGroups = 21;
constexpr uint32_t kChannelGroupArrays = 3;

struct AnimationRow {
  uint32_t offset;
  uint32_t size;
  const char* name;
};
constexpr AnimationRow kSharedAnimationRows[] = {
    {GameAnimPreviousRoot, kAnimPreviousRootBytes, "animation_previous_root"},
    {GameAnimMovement, kAnimMovementBytes, "animation_movement"},
    {GameAnimWorldCache, kAnimWorldCacheBytes, "animation_world_cache"},
};

uintptr_t HostAt(uint32_t offset) { return GetHostBase() + offset; }
// Reads a 32-bit host pointer at address and maps it through HostPointer, so the stored value
// becomes a usable address.
uintptr_t Word(uintptr_t address) { return HostPointer(PeekU32(address)); }

// A row behind a pointer read from the host: a zero pointer fails.
bool AddPointedRow(LayoutSide side, uintptr_t pointer, uint32_t size, const char* name) {
  return pointer != 0 && AppendRange(side, pointer, size, name);
}

// Matrix pointers sit in consecutive words from kDescriptorMatrices; each group's three vector
// pointers sit in consecutive words from the group's start. Every array is sized for kBoneCount
// entries, which AddDescriptor has checked before calling here.
bool AddDescriptorArrays(LayoutSide side, uintptr_t descriptor) {
  for (uint32_t k = 0; k < kMatrixArrays; ++k) {
    const uintptr_t matrices = Word(descriptor + kDescriptorMatrices + 4 * k);
    if (!AddPointedRow(side, matrices, kBoneCount * kMatrixBytes, "animation_matrices")) return false;
  }
  for (uint32_t group : kDescriptorGroups) {
    if (!AppendGuard(side, descriptor + group, kDescriptorGroupBytes)) return false;
    for (uint32_t j = 0; j < kVectorArraysPerGroup; ++j) {
      const uintptr_t vectors = Word(descriptor + group + 4 * j);
      if (!AddPointedRow(side, vectors, kBoneCount * kVectorBytes, "animation_vectors")) return false;
    }
  }
  return true;
}

bool AddDescriptor(LayoutSide side, uint32_t player) {
  PhotoLayout& layout = Layout(side);
  // Each player's selector lies one player block further; for example, player 1 reads
  // GameAnimSelectors + kPlayerBlockSize.
  const uintptr_t selectorAt = HostAt(GameAnimSelectors + player * kPlayerBlockSize);
  uint8_t selector = 0;
  if (!SafeRead(&selector, selectorAt, 1) || selector > kMaxSelector) return false;
  if (!AppendGuard(side, selectorAt, 1)) return false;
  // Selector 1 picks the descriptor at GameAnimDescriptors + kDescriptorBytes; selector 0 picks
  // the one at the array's start.
  const uintptr_t descriptor = HostAt(GameAnimDescriptors) + selector * kDescriptorBytes;
  // Player 1 may not use player 0's descriptor; this relies on AddAnimationRanges adding players
  // in ascending order, so descriptors[0] is already set.
  if (player > 0 && descriptor == layout.descriptors[0]) return false;
  uint8_t bones = 0;
  // The array sizes in AddDescriptorArrays assume kBoneCount bones, so any other count refuses the
  // descriptor.
  if (!SafeRead(&bones, descriptor + kDescriptorBoneCount, 1) || bones != kBoneCount) return false;
  if (!AppendGuard(side, descriptor + kDescriptorMatrices, 4 * kMatrixArrays)) return false;
  if (!AppendGuard(side, descriptor + kDescriptorGuarded, kDescriptorGuardedBytes)) return false;
  if (!AppendRange(side, descriptor, kDescriptorBytes, "animation_descriptor")) return false;
  layout.descriptors[player] = static_cast<uint32_t>(descriptor);
  // The count is raised before the arrays are added; AnimationSelectorsValid requires it to reach
  // kDescriptorCount.
  layout.descriptorCount = player + 1;
  return AddDescriptorArrays(side, descriptor);
}

// Index of the group a selector word names, or kSelectableGroups for none.
uint32_t SelectedGroup(uintptr_t descriptor, uintptr_t word) {
  for (uint32_t g = 0; g < kSelectableGroups; ++g)
    if (word == descriptor + kDescriptorGroups[g]) return g;
  return kSelectableGroups;
}

// Word 0 may name any selectable group. Words 1 to 3 must name three different groups, so together
// they name each of the three exactly once. For example, groups 2,0,1,2 pass, while 0,1,1,2 fail
// at word 2.
bool SelectorsValid(uintptr_t descriptor) {
  uint32_t named = 0;  // groups named by the last three words
  for (uint32_t w = 0; w < kSelectorWords; ++w) {
    const uint32_t group = SelectedGroup(descriptor, Word(descriptor + kDescriptorSelectorWords + 4 * w));
    if (group == kSelectableGroups) return false;
    if (w == 0) continue;
    if ((named & (1u << group)) != 0) return false;
    named |= 1u << group;
  }
  return true;
}

// Only plain readable or writable data protections pass, judged after UnguardedProtection;
// executable or no-access pages refuse.
bool MotionRegion(const MEMORY_BASIC_INFORMATION& info) {
  const DWORD protection = UnguardedProtection(info);
  return protection == PAGE_READONLY || protection == PAGE_READWRITE || protection == PAGE_WRITECOPY;
}

uint32_t AllocationBaseOf(const MEMORY_BASIC_INFORMATION& info) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.AllocationBase));
}

// A zero motion pointer still takes a page entry {0,0}, which MotionPagesValid skips. A non-zero
// one must lie in a data region; its first kMotionGuardBytes are guarded and its allocation base
// is kept.
bool AddChannel(LayoutSide side, uintptr_t record) {
  PhotoLayout& layout = Layout(side);
  if (layout.motionPageCount >= kMotionPages) return false;
  const uint32_t motion = PeekU32(record + kChannelMotion);
  MotionPage page{0, 0};
  if (motion != 0) {
    MEMORY_BASIC_INFORMATION info{};
    if (!QueryRegion(HostPointer(motion), &info, Rules(side).regionCache) || !MotionRegion(info)) return false;
    if (!AppendGuard(side, HostPointer(motion), kMotionGuardBytes)) return false;
    page = {motion, AllocationBaseOf(info)};
  }
  // The count rises once per channel, whether or not it has motion data, so AddChannelRanges can
  // compare it with kMotionPages.
  layout.motionPages[layout.motionPageCount++] = page;
  return AppendRange(side, record, kChannelRecordBytes, "channel");
}

// Group array i of a table: the first holds one group of channels, the others 21.
bool AddChannelArray(LayoutSide side, uintptr_t array, uint32_t i) {
  const uint32_t groups = i == 0 ? 1 : kChannelTableGroups;
  // Array 0 spans a single group's records; the others span 21 groups at a stride of
  // kChannelGroupBytes. The whole span must be writable before any record is added.
  const uint32_t span = i == 0 ? kChannelsPerGroup * kChannelRecordBytes : groups * kChannelGroupBytes;
  if (array == 0 || !LayoutRangeWritable(side, array, span)) return false;
  for (uint32_t g = 0; g < groups; ++g)
    for (uint32_t j = 0; j < kChannelsPerGroup; ++j)
      if (!AddChannel(side, array + g * kChannelGroupBytes + j * kChannelRecordBytes)) return false;
  return true;
}

}  // namespace

bool AddAnimationRanges(LayoutSide side) {
  // Cleared so that a rebuild counts descriptors from zero.
  Layout(side).descriptorCount = 0;
  for (uint32_t player = 0; player < kDescriptorCount; ++player)
    if (!AddDescriptor(side, player)) return false;
  if (!AnimationSelectorsValid(side)) return false;
  // The shared rows come after the selector check, so a layout with incoherent selectors gets none
  // of them.
  for (const AnimationRow& row : kSharedAnimationRows)
    if (!AppendRange(side, HostAt(row.offset), row.size, row.name)) return false;
  return true;
}

bool AnimationSelectorsValid(LayoutSide side) {
  const PhotoLayout& layout = Layout(side);
  // A partial build, with fewer than kDescriptorCount descriptors, fails before any selector word
  // is read.
  if (layout.descriptorCount < kDescriptorCount) return false;
  for (uint32_t descriptor : layout.descriptors)
    if (!SelectorsValid(HostPointer(descriptor))) return false;
  return true;
}

bool AddChannelRanges(LayoutSide side) {
  PhotoLayout& layout = Layout(side);
  layout.motionPageCount = 0;
  // One guard span starting at the first table covers the table headers before any count or array
  // pointer is read from them.
  if (!AppendGuard(side, HostAt(GameAnimChannelTables[0]), kChannelTablesGuardBytes)) return false;
  for (uint32_t table : GameAnimChannelTables) {
    const uintptr_t at = HostAt(table);
    // Each table must report exactly 21 groups, matching the group count that AddChannelArray
    // walks.
    if (PeekU32(at + kChannelTableCount) != kChannelTableGroups) return false;
    for (uint32_t i = 0; i < kChannelGroupArrays; ++i)
      if (!AddChannelArray(side, Word(at + 4 * i), i)) return false;
  }
  // The channels added must fill exactly kMotionPages entries, and the pages are queried once more
  // right after being recorded.
  return layout.motionPageCount == kMotionPages && MotionPagesValid(side);
}

// Re-queries each non-zero page; a changed allocation base shows the data was freed and memory
// reallocated at the same address.
bool MotionPagesValid(LayoutSide side) {
  const PhotoLayout& layout = Layout(side);
  for (uint32_t i = 0; i < layout.motionPageCount; ++i) {
    const MotionPage& page = layout.motionPages[i];
    if (page.data == 0) continue;
    MEMORY_BASIC_INFORMATION info{};
    if (!QueryRegion(HostPointer(page.data), &info, Rules(side).regionCache)) return false;
    if (!MotionRegion(info) || AllocationBaseOf(info) != page.allocationBase) return false;
  }
  return true;
}

}  // namespace vesk::rollback
