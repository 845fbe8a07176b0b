/*
 * Keeps the track and pose arrays of the armed pose controllers in every ring slot, as a packed
 * run of {address, size} headers, each followed by its bytes. SavePoseControllers passes each
 * listed controller to AddController, which appends records through AddPoseRecord until the slot's
 * 64 KiB region is full. The slot's tag and used length are written last. RestorePoseControllers
 * replays a slot only when its tag equals the frame asked for, and writes each record back to its
 * address while that address is still live data.
 */
#include "rollback/stage/stores/pose_store.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/photo/private_regions.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

// A controller's three track pointers (m x 136 bytes each, m = [c + 0xA8]), its four pose
// pointers b (16 bytes each, then three arrays at [b], [b + 4], [b + 8] of n x 16 bytes,
// n = [c + 0xE8]; the first only 16 bytes while the mode [c + 0xBC] is 0, 1 or 3).
constexpr uint32_t kTracks[] = {0x9C, 0xA0, 0xA4};
constexpr uint32_t kPoses[] = {0x5C, 0x60, 0x64, 0x68};
constexpr uint32_t kTrackCount = 0xA8;
constexpr uint32_t kPoseCount = 0xE8;
constexpr uint32_t kPoseMode = 0xBC;
constexpr uint32_t kMaxCount = 256;
constexpr uint32_t kTrackBytes = 136;
constexpr uint32_t kPoseBytes = 16;
constexpr uint32_t kPoseArrays = 3;
// One region of kPoseRegionBytes per ring slot; RegionOf gives slot s the bytes that start at s
// times that size.
constexpr uint32_t kPoseBlockBytes = kRingSlots * kPoseRegionBytes;

struct PoseSlot {
  // The frame whose records the slot holds, or kNoPoseTag; a later frame that maps to the same
  // slot replaces it, and Restore tells the two apart by this tag.
  uint32_t tag;
  uint32_t used;
};

uint8_t* g_block = nullptr;
PoseSlot g_slots[kRingSlots];

bool CountInRange(uint32_t count) { return count >= 1 && count <= kMaxCount; }

bool ShortFirstArray(uint32_t mode) { return mode == 0 || mode == 1 || mode == 3; }

void AddPoseArrays(uint8_t** cursor, const uint8_t* end, uint32_t pose, uint32_t n, uint32_t mode) {
  for (uint32_t j = 0; j < kPoseArrays; ++j) {
    // For example, with n = 10, mode 2 gives three arrays of 160 bytes, while modes 0, 1 and 3
    // give 16, 160 and 160.
    const uint32_t bytes = j == 0 && ShortFirstArray(mode) ? kPoseBytes : n * kPoseBytes;
    AddPoseRecord(cursor, end, PeekU32(pose + 4 * j), bytes);
  }
}

void AddController(uint8_t** cursor, const uint8_t* end, uint32_t controller) {
  const uint32_t m = PeekU32(controller + kTrackCount);
  const uint32_t n = PeekU32(controller + kPoseCount);
  const uint32_t mode = PeekU32(controller + kPoseMode);
  // Tracks are kept only when m is 1 to 256; for example, m = 2 gives three records of 272 bytes.
  if (CountInRange(m)) {
    for (uint32_t track : kTracks) AddPoseRecord(cursor, end, PeekU32(controller + track), m * kTrackBytes);
  }
  uint32_t taken[std::size(kPoses)];
  uint32_t takenCount = 0;
  for (uint32_t offset : kPoses) {
    const uint32_t pose = PeekU32(controller + offset);
    // A pose pointer repeated across the four slots is stored once; pointers below kLowestObject
    // are skipped and never enter taken.
    if (std::find(taken, taken + takenCount, pose) != taken + takenCount || pose < kLowestObject) continue;
    taken[takenCount++] = pose;
    AddPoseRecord(cursor, end, pose, kPoseBytes);
    if (CountInRange(n)) AddPoseArrays(cursor, end, pose, n, mode);
  }
}

bool ReserveBlock() {
  if (g_block == nullptr)
    g_block = static_cast<uint8_t*>(VirtualAlloc(nullptr, kPoseBlockBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  return g_block != nullptr;
}

uint8_t* RegionOf(uint32_t slot) { return g_block + static_cast<size_t>(slot) * kPoseRegionBytes; }

}  // namespace

uint32_t PoseControllers[kMaxPoseControllers];
uint32_t PoseControllerCount = 0;

void AddPoseRecord(uint8_t** cursor, const uint8_t* end, uint32_t address, uint32_t size) {
  if (address < kLowestObject || size == 0) return;
  // A record that does not fit is dropped without moving the cursor, so a smaller record added
  // later may still fit.
  if (static_cast<size_t>(end - *cursor) < kPoseRecordHeaderBytes + size) return;
  if (!IsLiveDataPointer(address, false) || !SafeRead(*cursor + kPoseRecordHeaderBytes, address, size)) return;
  const uint32_t header[2] = {address, size};
  std::memcpy(*cursor, header, sizeof header);
  *cursor += kPoseRecordHeaderBytes + size;
}

void SavePoseControllers(uint32_t frame) {
  const uint32_t s = frame & kRingSlotMask;
  // Marked empty first, so any early return leaves a slot that Restore refuses.
  g_slots[s] = {kNoPoseTag, 0};
  if (PoseControllerCount == 0 || PoseDynamique == 0 || !ReserveBlock()) return;
  uint8_t* const region = RegionOf(s);
  uint8_t* cursor = region;
  const uint32_t count = std::min(PoseControllerCount, kMaxPoseControllers);
  for (uint32_t i = 0; i < count; ++i) AddController(&cursor, region + kPoseRegionBytes, PoseControllers[i]);
  g_slots[s] = {frame, static_cast<uint32_t>(cursor - region)};
}

void RestorePoseControllers(uint32_t t) {
  const PoseSlot& slot = g_slots[t & kRingSlotMask];
  if (PoseDynamique == 0 || g_block == nullptr || slot.tag != t) return;
  const uint8_t* region = RegionOf(t & kRingSlotMask);
  uint32_t at = 0;
  while (at + kPoseRecordHeaderBytes <= slot.used) {
    uint32_t header[2];
    std::memcpy(header, region + at, sizeof header);
    const uint32_t address = header[0];
    const uint32_t size = header[1];
    // A size that runs past the used length stops the walk instead of reading beyond the slot's
    // records.
    if (size > slot.used - at - kPoseRecordHeaderBytes) return;
    const uint8_t* bytes = region + at + kPoseRecordHeaderBytes;
    // A record whose address is no longer live data is skipped and the walk goes on; a failed
    // write ends it.
    if (IsLiveDataPointer(address, false) && !GuardedWrite(address, bytes, size)) return;
    at += kPoseRecordHeaderBytes + size;
  }
}

}  // namespace vesk::rollback
