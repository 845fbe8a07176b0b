/*
 * Lists heap objects reachable from the stage scene and from recently streamed objects, each with
 * a share of one object pool. StartHeapObjectScan seeds the roots, and ContinueHeapObjectScan
 * expands records in cursor order. Expanding reads a record's words and tracks each word as a
 * possible child, within a word budget, so one walk can spread over several frames. The photo scan
 * and the checkpoint twin share Track and differ only by TrackRules. ClassWordHash folds a hash
 * over what the scan found.
 */
#include "rollback/objects/heap/heap_scan.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/data/hash.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/photo/private_regions.h"

namespace vesk::rollback {
namespace {

constexpr int kPhotoSeenShift = 18;
constexpr int kCheckpointSeenAddressShift = 2;
constexpr uint32_t kWordBytes = 4;

// What differs between the photo side and the checkpoint twin.
struct TrackRules {
  uint32_t maxRecords;
  uint32_t poolBytes;
  bool childNeedsRoom;
  uint32_t seenMask;
  uint32_t seenProbes;
  uint32_t (*seenStart)(uint32_t address);
  bool (*findRegion)(uintptr_t address, uintptr_t* end);
  uint32_t (*allocationSize)(uint32_t block);
};

// Keeps the top 14 bits of the 32-bit product (32 - 18), which matches the 0x4000 slots of the
// photo set.
uint32_t PhotoSeenStart(uint32_t address) { return (address * kAddressHashFactor) >> kPhotoSeenShift; }
// Drops the two low bits before multiplying; seenMask then keeps the low 15 bits for the 0x8000
// slots.
uint32_t CheckpointSeenStart(uint32_t address) { return (address >> kCheckpointSeenAddressShift) * kAddressHashFactor; }

constexpr TrackRules kPhotoRules = {
    .maxRecords = kMaxHeapObjects,
    .poolBytes = kObjectPoolBytes,
    .childNeedsRoom = true,
    .seenMask = kSeenSlots - 1,
    .seenProbes = kSeenProbes,
    .seenStart = PhotoSeenStart,
    .findRegion = FindPrivateRegion,
    .allocationSize = AllocationSize,
};
// Probed until a free or equal slot, the whole set at most: a full set stops tracking
// instead of probing forever.
constexpr TrackRules kCheckpointRules = {
    .maxRecords = kMaxCheckpointHeapObjects,
    .poolBytes = kCheckpointObjectPoolBytes,
    .childNeedsRoom = false,
    .seenMask = kCheckpointSeenSlots - 1,
    .seenProbes = kCheckpointSeenSlots,
    .seenStart = CheckpointSeenStart,
    .findRegion = FindCheckpointPrivateRegion,
    .allocationSize = CheckpointAllocationSize,
};

HeapObjectScan g_scan;
CheckpointHeapObjects g_checkpoint;
uint8_t* g_pool = nullptr;
// One object's words while it is expanded (the scan runs under its lock).
uint32_t g_words[kRootObjectBytes / kWordBytes];

// True when address was not in the set and now is.
bool AddSeen(const TrackRules& rules, uint32_t* seen, uint32_t address) {
  // Linear probing from start: the probe stops at an equal slot or the first free one. After
  // seenProbes slots with neither, false is returned and the address goes untracked.
  const uint32_t start = rules.seenStart(address);
  for (uint32_t i = 0; i < rules.seenProbes; ++i) {
    uint32_t& slot = seen[(start + i) & rules.seenMask];
    if (slot == address) return false;
    if (slot == 0) {
      slot = address;
      return true;
    }
  }
  return false;
}

template <typename Side>
void Track(const TrackRules& rules, Side& side, uint32_t address, uint16_t depth) {
  uintptr_t end = 0;
  // findRegion also yields the end of the address's region, which caps the size below.
  if (side.count >= rules.maxRecords || !rules.findRegion(address, &end)) return;
  // A child needs a full kChildObjectBytes of pool left even when it would turn out smaller; fill
  // never exceeds poolBytes, so the subtraction cannot wrap.
  if (depth > 0 && rules.childNeedsRoom && rules.poolBytes - side.fill < kChildObjectBytes) return;
  // The address is marked seen before the size checks, so an object rejected below is not retried
  // during this scan.
  if (!AddSeen(rules, side.seen, address)) return;
  // For example, a child whose region ends 0x3000 bytes on is capped at 2048 bytes, and a root is
  // capped at 8192.
  uint64_t size = std::min<uint64_t>(end - address, depth > 0 ? kChildObjectBytes : kRootObjectBytes);
  const uint32_t recorded = rules.allocationSize(address);
  // The allocation table's size is used only when it is smaller than the cap; for example, a
  // recorded 102 replaces 2048 and is trimmed to 100 on the next lines.
  const bool known = recorded != 0 && recorded < size;
  if (known) size = recorded;
  if (size < kWordBytes) return;
  size -= size % kWordBytes;
  // A record that does not fit is dropped, but a smaller object tracked later may still fit.
  if (side.fill + size > rules.poolBytes) return;
  auto& record = side.records[side.count++];
  // Zeroing first clears fields not set below, such as the checkpoint heapHeader.
  record = {};
  record.address = address;
  record.size = static_cast<uint32_t>(size);
  record.poolOffset = side.fill;
  record.depth = depth;
  record.sizeKnown = known ? 1 : 0;
  side.fill += record.size;
}

// An entry updated at step 1000 seeds the scan up to FightStepCounter 1600; the 64-bit sum cannot
// wrap. Its first two words must still match the ones noted with the entry.
bool StreamedRoot(const StreamedEntry& entry) {
  return entry.object != 0 && uint64_t{entry.step} + kStreamedRootSteps >= FightStepCounter &&
         PeekU32(entry.object) == entry.word0 && PeekU32(entry.object + kWordBytes) == entry.word1;
}

// Uses the same room rule as child tracking, so once it holds, no further child could be added
// anyway.
bool ScanFull() { return kObjectPoolBytes - g_scan.fill < kChildObjectBytes || g_scan.count >= kMaxHeapObjects; }

// Tracks every word of the record one level deeper; the number of words read.
uint32_t Expand(const HeapObjectRecord& record) {
  // A record holds at most 8192 bytes, so its words fit g_words, which holds 2048 words. Track
  // discards words that are not in private heap data.
  const uint32_t words = record.size / kWordBytes;
  SafeRead(g_words, record.address, record.size);
  for (uint32_t i = 0; i < words; ++i) TrackHeapObject(g_words[i], static_cast<uint16_t>(record.depth + 1));
  return words;
}

uint32_t Fold(uint32_t hash, uint32_t word) { return (hash ^ word) * kFnv32Prime; }

uint32_t PooledFirstWord(const HeapObjectRecord& record) {
  uint32_t word = 0;
  std::memcpy(&word, g_pool + record.poolOffset, sizeof word);
  return word;
}

}  // namespace

SRWLOCK HeapScanLock = SRWLOCK_INIT;

const HeapObjectScan& HeapObjects() { return g_scan; }

void TrackHeapObject(uint32_t address, uint16_t depth) { Track(kPhotoRules, g_scan, address, depth); }

void StartHeapObjectScan() {
  std::fill(std::begin(g_scan.seen), std::end(g_scan.seen), 0u);
  g_scan.count = 0;
  g_scan.fill = 0;
  BuildPrivateRegionMap();
  TrackHeapObject(PeekHostU32(kGameStageScenePtr), 0);
  for (const StreamedEntry& entry : StreamedObjects) {
    if (StreamedRoot(entry)) TrackHeapObject(entry.object, 0);
  }
  g_scan.cursor = 0;
  g_scan.started = true;
}

// The budget is checked before each record, so the last record may overrun it: 29000 words taken
// plus a 2048-word record gives 31048.
bool ContinueHeapObjectScan(uint32_t budget) {
  uint32_t taken = 0;
  while (g_scan.cursor < g_scan.count) {
    if (taken >= budget) break;
    if (ScanFull()) {
      // Moving the cursor to count reports the scan as complete, even though some records remain
      // unexpanded.
      g_scan.cursor = g_scan.count;
      break;
    }
    const HeapObjectRecord& record = g_scan.records[g_scan.cursor];
    // Records at depths 0 to 2 are followed; their children at depth 3 are recorded but never
    // expanded.
    if (record.depth < kExpandedDepths) taken += Expand(record);
    ++g_scan.cursor;
  }
  return g_scan.cursor >= g_scan.count;
}

void ForgetHeapObjectScan() { g_scan.started = false; }

bool EnsureObjectPool() {
  if (g_pool != nullptr) return true;
  g_pool = static_cast<uint8_t*>(VirtualAlloc(nullptr, kObjectPoolBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (g_pool == nullptr) return false;
  SetObjectPoolSpan(reinterpret_cast<uintptr_t>(g_pool), kObjectPoolBytes);
  return true;
}

uint8_t* ObjectPool() { return g_pool; }

uint32_t ClassWordHash() {
  uint32_t hash = kFnv32Offset;
  for (uint32_t i = 0; g_pool != nullptr && i < g_scan.count; ++i) {
    const HeapObjectRecord& record = g_scan.records[i];
    // The pooled copy decides whether a record counts, but the hash folds in the live word read
    // from the host.
    if (InHostDataRange(PooledFirstWord(record))) hash = Fold(hash, PeekU32(record.address));
  }
  for (const StreamedEntry& entry : StreamedObjects) {
    if (entry.object != 0) hash = Fold(hash, entry.object);
  }
  return hash;
}

CheckpointHeapObjects& CheckpointHeap() { return g_checkpoint; }

// Records are not wiped, because Track zeroes each record as it reuses it.
void ClearCheckpointHeapObjects() {
  std::fill(std::begin(g_checkpoint.seen), std::end(g_checkpoint.seen), 0u);
  g_checkpoint.count = 0;
  g_checkpoint.fill = 0;
}

void TrackCheckpointHeapObject(uint32_t address, uint16_t depth) {
  Track(kCheckpointRules, g_checkpoint, address, depth);
}

}  // namespace vesk::rollback
