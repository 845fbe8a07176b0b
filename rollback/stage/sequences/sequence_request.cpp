/*
 * While SequenceEndStage holds, saves per ring slot the host's sequence request: its words, the
 * data range its first two words bound, and the heap blocks named by kSequenceRequestBlocks. A
 * restore writes the request back only when the same request is still in place with its begin word
 * and check word unchanged. Each block is written back only while its variable still points at the
 * saved address.
 */
#include "rollback/stage/sequences/sequence_request.h"

#include <algorithm>
#include <cstring>

#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/host_heaps.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/scene/scene_state.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

// The request's words: +0 data begin, +4 data end, +8 checked at restore.
constexpr uint32_t kRequestBegin = 0;
constexpr uint32_t kRequestEnd = 1;
constexpr uint32_t kRequestCheck = 2;
constexpr uint32_t kWordMask = ~3u;
constexpr uint32_t kSmallestKnownBlock = 3;

struct RequestBlock {
  uint32_t address;  // 0: nothing stored
  uint32_t size;
  uint8_t bytes[kMaxRequestBlockBytes];
};

struct SequenceRequestSlot {
  uint32_t request;  // R, 0: nothing stored
  uint32_t words[kSequenceRequestBytes / 4];
  uint32_t begin;  // R's data begin word when stored
  uint32_t length;
  uint8_t data[kMaxRequestData];
  RequestBlock blocks[kRequestBlockCount];
};

SequenceRequestSlot g_slots[kRingSlots];

// end - begin when the data lies in [begin, begin + kMaxRequestData], else 0.
uint32_t DataLength(uint32_t begin, uint32_t end) {
  // A begin of 4096 and an end of 4112 give 16. A null begin, a reversed range or a range longer
  // than kMaxRequestData gives 0, and then no data is kept.
  if (begin == 0 || end < begin || end - begin > kMaxRequestData) return 0;
  return end - begin;
}

uint32_t BlockBytes(uint32_t block) {
  const uint32_t size = HostHeapBlockSize(block);
  // A size of 3 or less is taken as unknown. Otherwise the size is rounded down to a word and
  // capped, so 42 gives 40.
  if (size <= kSmallestKnownBlock) return kUnknownRequestBlockBytes;
  return std::min(size & kWordMask, kMaxRequestBlockBytes);
}

void SaveRequest(SequenceRequestSlot& slot) {
  const uint32_t request = PeekHostU32(kGameSequenceRequestPtr);
  if (request == 0 || !SafeRead(slot.words, request, kSequenceRequestBytes)) return;
  const uint32_t begin = slot.words[kRequestBegin];
  const uint32_t length = DataLength(begin, slot.words[kRequestEnd]);
  if (length != 0 && !SafeRead(slot.data, begin, length)) return;
  // These are set only after every read has succeeded, so a failed data read leaves the request
  // unstored.
  slot.request = request;
  slot.begin = begin;
  slot.length = length;
}

void SaveBlock(RequestBlock& block, uint32_t variable) {
  const uint32_t address = PeekHostU32(variable);
  // Addresses below kLowestObject are not followed, and the block stays empty.
  if (address < kLowestObject) return;
  const uint32_t size = BlockBytes(address);
  if (!SafeRead(block.bytes, address, size)) return;
  block.address = address;
  block.size = size;
}

bool RequestUnchanged(const SequenceRequestSlot& slot) {
  if (slot.request == 0 || PeekHostU32(kGameSequenceRequestPtr) != slot.request) return false;
  return PeekU32(slot.request) == slot.begin && PeekU32(slot.request + 4 * kRequestCheck) == slot.words[kRequestCheck];
}

bool RestoreRequest(const SequenceRequestSlot& slot) {
  // A replaced or changed request is left as it is, but returning true still lets the blocks be
  // restored. Only a write fault returns false.
  if (!RequestUnchanged(slot)) return true;
  if (!GuardedWrite(slot.request, slot.words, kSequenceRequestBytes)) return false;
  return slot.length == 0 || GuardedWrite(slot.begin, slot.data, slot.length);
}

}  // namespace

void SaveSequenceRequest(uint32_t frame) {
  SequenceRequestSlot& slot = g_slots[frame & kRingSlotMask];
  // The slot is cleared first, so an early return, or a save outside SequenceEndStage, leaves
  // nothing to restore.
  slot.request = 0;
  for (RequestBlock& block : slot.blocks) block.address = 0;
  if (!SequenceEndStage()) return;
  SaveRequest(slot);
  for (uint32_t k = 0; k < kRequestBlockCount; ++k) SaveBlock(slot.blocks[k], kSequenceRequestBlocks[k]);
}

void RestoreSequenceRequest(uint32_t t) {
  const SequenceRequestSlot& slot = g_slots[t & kRingSlotMask];
  if (!SequenceEndStage() || !RestoreRequest(slot)) return;
  for (uint32_t k = 0; k < kRequestBlockCount; ++k) {
    const RequestBlock& block = slot.blocks[k];
    if (block.address == 0 || PeekHostU32(kSequenceRequestBlocks[k]) != block.address) continue;
    // A write fault stops the restore of the remaining blocks.
    if (!GuardedWrite(block.address, block.bytes, block.size)) return;
  }
}

}  // namespace vesk::rollback
