/*
 * Saves the node addresses of both host sequence lists per ring slot. After a restore, it unlinks
 * and releases each live node that the slot does not hold; nodes are only ever removed, never
 * re-added. Each list is doubly linked, with next at node + 0 and previous at node +
 * kSequenceNodePrevious, and has a host count word.
 */
#include "rollback/stage/sequences/sequence_lists.h"

#include <algorithm>
#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

struct SequenceListSlot {
  uint32_t nodes[kSequenceListCount][kMaxSequenceNodes];
  uint8_t counts[kSequenceListCount];
};

SequenceListSlot g_slots[kRingSlots];

// Plain accesses: the caller runs them under one guard.
void Store(uintptr_t address, uint32_t value) { std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value); }

// prev = [n + 4], next = [n]; [prev] = next; [next + 4] = prev; one node less; released.
void Unlink(uint32_t j, uint32_t node) {
  const uint32_t previous = LoadHostU32(HostPointer(node + kSequenceNodePrevious));
  const uint32_t next = LoadHostU32(HostPointer(node));
  // For A, N, B in order, A's next becomes B and B's previous becomes A. The count then drops by
  // one and N is released.
  Store(HostPointer(previous), next);
  Store(HostPointer(next + kSequenceNodePrevious), previous);
  const uintptr_t count = GetHostBase() + kGameSequenceCounts[j];
  Store(count, LoadHostU32(count) - 1);
  HostFunction<HostCdecl1>(GetHostBase() + kGameSequenceNodeRelease)(node);
}

void RemoveNewNodes(const SequenceListSlot& slot) {
  for (uint32_t j = 0; j < kSequenceListCount; ++j) {
    uint32_t live[kMaxSequenceNodes];
    // The live nodes are all listed before any unlink, so removing a node cannot disturb the walk.
    const uint32_t count = ListSequenceNodes(j, live);
    const uint32_t* kept = slot.nodes[j];
    const uint32_t* keptEnd = kept + slot.counts[j];
    for (uint32_t i = 0; i < count; ++i) {
      if (std::find(kept, keptEnd, live[i]) == keptEnd) Unlink(j, live[i]);
    }
  }
}

}  // namespace

uint32_t ListSequenceNodes(uint32_t j, uint32_t* out) {
  const uint32_t head = PeekHostU32(kGameSequenceHeads[j]);
  uint32_t count = 0;
  for (uint32_t node = PeekU32(head); node != 0 && node != head && count < kMaxSequenceNodes; node = PeekU32(node))
    out[count++] = node;
  return count;
}

void SaveSequenceLists(uint32_t frame) {
  SequenceListSlot& slot = g_slots[frame & kRingSlotMask];
  for (uint32_t j = 0; j < kSequenceListCount; ++j)
    slot.counts[j] = static_cast<uint8_t>(ListSequenceNodes(j, slot.nodes[j]));
}

void RestoreSequenceLists(uint32_t t) {
  const SequenceListSlot& slot = g_slots[t & kRingSlotMask];
  auto body = [&slot] { RemoveNewNodes(slot); };
  // One guard covers both lists, so a fault stops every remaining unlink.
  GuardedRun(body);
}

}  // namespace vesk::rollback
