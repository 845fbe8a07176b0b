// The host's own heaps: the allocator objects that reach the host's heap free are noted
// here, and a block inside one of them is recognised by the header the host keeps in
// front of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMaxHostHeaps = 16;

// A host heap descriptor (host record; only these words are relied on).
struct HostHeapDescriptor {
  uint32_t unknown[3];
  uint32_t headerSize;  // bytes of the header in front of every block
  uint32_t inUse;       // non-zero while the heap is in use
  uint32_t start;       // [start, end) of the heap's memory
  uint32_t end;
};
static_assert(sizeof(HostHeapDescriptor) == 28);
static_assert(offsetof(HostHeapDescriptor, headerSize) == 12 && offsetof(HostHeapDescriptor, inUse) == 16);
static_assert(offsetof(HostHeapDescriptor, start) == 20 && offsetof(HostHeapDescriptor, end) == 24);

// The header in front of a block (host record).
struct HostBlockHeader {
  uint32_t previous;  // the previous block's header, or 0
  int32_t size;       // the block's size, negative while it is allocated
};
static_assert(sizeof(HostBlockHeader) == 8 && offsetof(HostBlockHeader, size) == 4);

// The heap descriptors noted so far; the count may pass kMaxHostHeaps, the list never.
extern std::atomic<uint32_t> HostHeaps[kMaxHostHeaps];
extern std::atomic<uint32_t> HostHeapCount;
// Notes a descriptor (any thread): the count is raised atomically and the slot it gave
// is written only when it lies in the list.
void AddHostHeap(uint32_t descriptor);

// The size of the allocated block that starts at p in an in-use host heap, when its
// header is consistent (first block, or the previous block leads exactly to it); else 0.
uint32_t HostHeapBlockSize(uint32_t p);
// p >= 0x10000, a multiple of 4, inside one of the host heaps.
bool InHostHeap(uint32_t p);

}  // namespace vesk::rollback
