/*
 * Writes saved words back into the stage object's block and the stage data blocks after a photo
 * restore, choosing word by word, by value, which words are plain data. RestoreStageObjectBlock
 * collects the live host list into g_nodes and builds a BlockPlan in g_plan: chunks holding
 * changed pointers are kept, and list link words are forced. It then writes the block and always
 * restores the data blocks afterwards. CutListCycle reuses g_nodes as scratch, overwriting that
 * collection.
 */
#include "rollback/phase/restore/block_restore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/host_heaps.h"
#include "rollback/objects/heap/stage_blocks.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/phase/step/slot_stores.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/photo/photo_sites.h"
#include "rollback/stage/objects/stage_object.h"
#include "rollback/stage/recognition/stage_class.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kFlagBits = 0x01010101;
constexpr float kFloatLow = 0.001f;
constexpr float kFloatHigh = 1000000.0f;
constexpr float kFloatStepLow = 0.01f;
constexpr float kFloatStepHigh = 64.0f;
constexpr uint32_t kWordsPerChunk = kBlockChunkBytes / 4;
constexpr uint32_t kBlockWords = kStageBlockBytes / 4;

uint32_t g_nodes[kMaxCollectedNodes];

bool InHostImage(uint32_t value) {
  const uint64_t base = GetHostBase();
  return value >= base && value < base + kHostImageBytes;
}

float AsFloat(uint32_t bits) {
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool LooksLikeFloat(uint32_t bits) {
  const float magnitude = std::fabs(AsFloat(bits));
  return magnitude >= kFloatLow && magnitude <= kFloatHigh;
}

// Example: 1.5 and 2.0 both look like floats and differ by 0.5, so IsListLinkWord takes them as
// data unless either one falls inside the block.
bool NearFloats(uint32_t v, uint32_t x) {
  if (!LooksLikeFloat(v) || !LooksLikeFloat(x)) return false;
  const float step = std::fabs(AsFloat(v) - AsFloat(x));
  return step >= kFloatStepLow && step <= kFloatStepHigh;
}

// Taken as an address, the value has 16 bytes inside the block.
bool AddressInBlock(const ListContext& list, uint32_t value) {
  return value >= list.blockStart && uint64_t{value} + kStageListNodeBytes <= uint64_t{list.blockStart} + list.blockBytes;
}

bool IsCollected(const ListContext& list, uint32_t value) {
  return std::find(list.nodes, list.nodes + list.count, value) != list.nodes + list.count;
}

bool LinksToItself(uint32_t value) {
  return value % 4 == 0 && value >= kLowestObject && PeekU32(uint64_t{value} + kStageListLink) == value;
}

bool ZeroOrHost(uint32_t value) { return value == 0 || InHostImage(value); }

// A word that differs and, by its values, may name another object than the saved one.
bool PointerDifference(uint32_t v, uint32_t x, bool zeroCounts) {
  // zeroCounts, set only for kHotZoneClass, makes a change to or from zero count as a pointer
  // difference.
  if (v == x || (!zeroCounts && (v == 0 || x == 0))) return false;
  if (IsFlagValue(v) && IsFlagValue(x)) return false;
  return IsPointerValue(v) || IsPointerValue(x);
}

// One flag per 64-byte chunk (16 words) to keep whole, one per word to force from the copy as a
// list link, and whether any link was marked.
struct BlockPlan {
  bool chunk[kBlockWords / kWordsPerChunk];
  bool link[kBlockWords];
  bool linksMarked;
};

BlockPlan g_plan;

uint32_t WordAt(const uint8_t* bytes, uint32_t index) {
  uint32_t word = 0;
  std::memcpy(&word, bytes + 4 * index, sizeof word);
  return word;
}

// Step 3: false when a pointer word is found and partial restores are off (the whole
// block is then left to the host).
bool MarkPointerChunks(const ListContext& list, const uint8_t* saved, uint32_t stageClass, BlockPlan& plan) {
  // A changed pointer word that is not a list link, with a nonzero side outside the host image,
  // marks its whole chunk as kept. Example: word 37 marks chunk 2, which covers words 32 to 47.
  const uint32_t words = StageBlock.size / 4;
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t w = StageBlock.object + 4 * i;
    const uint32_t v = WordAt(saved, i);
    uint32_t x = 0;
    if (!GuardedReadU32(w, &x)) continue;
    if (!PointerDifference(v, x, stageClass == kHotZoneClass) || IsListLinkWord(list, w, v, x)) continue;
    if (!((v != 0 && !InHostImage(v)) || (x != 0 && !InHostImage(x)))) continue;
    if (RemisePartielleScene == 0) return false;
    plan.chunk[i / kWordsPerChunk] = true;
  }
  return true;
}

// Only link words inside the block are marked; a node elsewhere changes nothing.
void MarkLink(BlockPlan& plan, uint32_t node) {
  const uint64_t link = uint64_t{node} + kStageListLink;
  if (link < StageBlock.object || link + 4 > uint64_t{StageBlock.object} + StageBlock.size) return;
  plan.link[(link - StageBlock.object) / 4] = true;
  plan.linksMarked = true;
}

// Step 4: the link words of the live list and of the saved one, both whole.
void MarkListLinks(const ListContext& list, const uint8_t* saved, const SavedStageBlock& words, BlockPlan& plan) {
  if (RemiseMinuteries == 0 || !words.linksValid || !ListLinksValid()) return;
  for (uint32_t i = 0; i < list.count; ++i) MarkLink(plan, list.nodes[i]);
  // The saved chain is read from the copy, not from live memory. It stops at a zero node, a node
  // outside the block, a self-link, or after kMaxSavedListNodes nodes.
  uint32_t node = words.listHead;
  for (uint32_t n = 0; n < kMaxSavedListNodes && node != 0 && AddressInBlock(list, node); ++n) {
    MarkLink(plan, node);
    const uint32_t next = WordAt(saved, (node + kStageListLink - StageBlock.object) / 4);
    if (next == node) break;
    node = next;
  }
}

// Flags on both sides or non-pointers on both sides are written back; a pointer change is written
// only when both values are zero or in the host image.
bool WritesBack(const ListContext& list, uint32_t w, uint32_t v, uint32_t x) {
  if (IsListLinkWord(list, w, v, x)) return false;
  if (IsFlagValue(v) && IsFlagValue(x)) return true;
  if (!IsPointerValue(v) && !IsPointerValue(x)) return true;
  return ZeroOrHost(v) && ZeroOrHost(x);
}

// Step 5.
void WriteBlockBack(const ListContext& list, const uint8_t* saved, const SavedStageBlock& words,
                    const BlockPlan& plan) {
  const uint32_t count = StageBlock.size / 4;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t w = StageBlock.object + 4 * i;
    const uint32_t v = WordAt(saved, i);
    uint32_t x = 0;
    if (!GuardedReadU32(w, &x) || x == v) continue;
    // A marked link word is written even inside a kept chunk.
    if (plan.link[i] || (!plan.chunk[i / kWordsPerChunk] && WritesBack(list, w, v, x))) GuardedStoreU32(w, v);
  }
  if (!plan.linksMarked) return;
  // The head and last words are set from the slot so they agree with the links just written.
  GuardedStoreU32(GetHostBase() + kGameStageList, words.listHead);
  GuardedStoreU32(GetHostBase() + kGameStageListLast, words.listLast);
}

bool DataBlockHoldsPointerChange(const StageDataBlock& block, const uint8_t* saved) {
  for (uint32_t i = 0; i < block.size / 4; ++i) {
    uint32_t x = 0;
    if (GuardedReadU32(block.address + 4 * i, &x) && PointerDifference(WordAt(saved, i), x, false)) return true;
  }
  return false;
}

// Step 6: a data block whose host-heap block is unchanged gets its plain words back,
// unless one of its words now names another object.
void RestoreDataBlock(const StageDataBlock& block, const uint8_t* saved) {
  // The heap block must still have the saved size, rounded down to 4 bytes. Any word that now
  // names another object leaves the whole block unchanged. Of the remaining words, pointers and
  // values in the host heap keep their live value.
  if ((HostHeapBlockSize(block.address) & ~3u) != block.size) return;
  if (DataBlockHoldsPointerChange(block, saved)) return;
  for (uint32_t i = 0; i < block.size / 4; ++i) {
    const uint32_t w = block.address + 4 * i;
    const uint32_t v = WordAt(saved, i);
    uint32_t x = 0;
    if (!GuardedReadU32(w, &x) || x == v) continue;
    const bool pointer = (IsPointerValue(v) || IsPointerValue(x)) && !(IsFlagValue(v) && IsFlagValue(x));
    if (pointer || InHostHeap(v) || InHostHeap(x)) continue;
    GuardedStoreU32(w, v);
  }
}

void RestoreDataBlocks(uint32_t t) {
  const uint8_t* copies = StageDataCopy(t);
  // Each block's copy sits kStageBlockBytes after the one before, in StageDataBlocks order.
  for (uint32_t i = 0; i < StageDataBlockCount; ++i) RestoreDataBlock(StageDataBlocks[i], copies + i * kStageBlockBytes);
}

// The copy of t must exist, the stage object must still be current and the ring must hold t. Coco
// and the classes in SansRemiseBloc are never restored this way.
bool BlockRestoreApplies(uint32_t t, uint32_t stageClass) {
  if (!StageBlockKept || StageBlock.size == 0 || StageBlockCopy(t) == nullptr) return false;
  if (!StageObjectStillCurrent() || !RingHoldsFrame(t)) return false;
  if (stageClass == kCocoStage) return false;
  return !InAddressList(SansRemiseBloc, SansRemiseBlocCount, stageClass);
}

}  // namespace

// Example: head to A, A's link to B, B's link to 0 gives 2 only when GameStageListLast holds B +
// kStageListLink. An empty list also gives 0.
uint32_t CollectListNodes(uint32_t* out) {
  uint32_t lastLink = GetHostBase() + kGameStageList;
  uint32_t node = PeekU32(lastLink);
  uint32_t count = 0;
  for (; node != 0; ++count) {
    if (node % 4 != 0 || count == kMaxCollectedNodes) return 0;
    if (std::find(out, out + count, node) != out + count) return 0;
    out[count] = node;
    lastLink = node + kStageListLink;
    node = PeekU32(lastLink);
  }
  return PeekHostU32(kGameStageListLast) == lastLink ? count : 0;
}

bool IsListLinkWord(const ListContext& list, uint32_t w, uint32_t v, uint32_t x) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (uint64_t{list.nodes[i]} + kStageListLink == w) return true;
  // A word at a live node's link offset counts as a link even when both values look like nearby
  // floats, because that test comes first.
  if (NearFloats(v, x) && !AddressInBlock(list, v) && !AddressInBlock(list, x)) return false;
  if (IsCollected(list, v) || IsCollected(list, x)) return true;
  if (uint64_t{v} + kStageListLink == w || uint64_t{x} + kStageListLink == w) return true;
  return LinksToItself(v) || LinksToItself(x);
}

bool IsFlagValue(uint32_t value) { return (value & ~kFlagBits) == 0; }

bool IsPointerValue(uint32_t value) {
  return value >= kLowestObject && (InHostImage(value) || AllocationSize(value) != 0);
}

void RestoreStageObjectBlock(uint32_t t) {
  const uint32_t stageClass = StageClassOffset();
  if (!BlockRestoreApplies(t, stageClass)) return;
  const ListContext list{g_nodes, CollectListNodes(g_nodes), StageBlock.object, StageBlock.size};
  const uint8_t* saved = StageBlockCopy(t);
  g_plan = {};
  // When step 3 leaves the block to the host, the links are not written either, but the data
  // blocks still are.
  if (MarkPointerChunks(list, saved, stageClass, g_plan)) {
    MarkListLinks(list, saved, StageBlockWords(t), g_plan);
    WriteBlockBack(list, saved, StageBlockWords(t), g_plan);
  }
  RestoreDataBlocks(t);
}

// Example: head to A, A to B, B back to A. A is seen again at B's link, so that link is zeroed and
// GameStageListLast is set to it.
void CutListCycle() {
  auto walk = [] {
    uint32_t link = GetHostBase() + kGameStageList;
    for (uint32_t count = 0;; ++count) {
      const uint32_t node = PeekU32(link);
      if (node == 0) return;
      if (std::find(g_nodes, g_nodes + count, node) != g_nodes + count) {
        GuardedStoreU32(link, 0);
        GuardedStoreU32(GetHostBase() + kGameStageListLast, link);
        return;
      }
      if (count == kMaxCollectedNodes) return;
      g_nodes[count] = node;
      link = node + kStageListLink;
    }
  };
  GuardedRun(walk);
}

}  // namespace vesk::rollback
