#include "rollback/objects/heap/host_heaps.h"

#include <algorithm>

#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kLowestHeapAddress = 0x10000;

uint32_t ListedHeaps() { return std::min(HostHeapCount.load(), kMaxHostHeaps); }

// A slot whose count was raised may not be written yet: it reads as 0 and is passed over.
bool ReadDescriptor(uint32_t descriptor, HostHeapDescriptor* heap) {
  return descriptor != 0 && SafeRead(heap, descriptor, sizeof *heap);
}

uint32_t Magnitude(int32_t size) { return size < 0 ? 0u - static_cast<uint32_t>(size) : static_cast<uint32_t>(size); }

// The block whose header is at header, in heap: its size when allocated and when the
// previous block (if any) ends exactly at this header.
uint32_t CheckedBlockSize(const HostHeapDescriptor& heap, uint32_t header) {
  HostBlockHeader block{};
  if (!SafeRead(&block, header, sizeof block) || block.size >= 0) return 0;
  if (block.previous == 0) return Magnitude(block.size);
  if (block.previous < heap.start || block.previous >= heap.end) return 0;
  HostBlockHeader previous{};
  if (!SafeRead(&previous, block.previous, sizeof previous)) return 0;
  const uint64_t previousEnd = uint64_t{block.previous} + Magnitude(previous.size) + heap.headerSize;
  return previousEnd == header ? Magnitude(block.size) : 0;
}

}  // namespace

std::atomic<uint32_t> HostHeaps[kMaxHostHeaps];
std::atomic<uint32_t> HostHeapCount{0};

void AddHostHeap(uint32_t descriptor) {
  const uint32_t slot = HostHeapCount.fetch_add(1);
  if (slot < kMaxHostHeaps) HostHeaps[slot] = descriptor;
}

uint32_t HostHeapBlockSize(uint32_t p) {
  for (uint32_t i = 0; i < ListedHeaps(); ++i) {
    const uint32_t descriptor = HostHeaps[i].load();
    if (descriptor == 0) continue;
    HostHeapDescriptor heap{};
    if (!ReadDescriptor(descriptor, &heap)) return 0;
    if (heap.inUse == 0 || uint64_t{heap.start} + heap.headerSize > p || p >= heap.end) continue;
    return CheckedBlockSize(heap, p - heap.headerSize);
  }
  return 0;
}

bool InHostHeap(uint32_t p) {
  if (p < kLowestHeapAddress || p % 4 != 0) return false;
  for (uint32_t i = 0; i < ListedHeaps(); ++i) {
    HostHeapDescriptor heap{};
    if (ReadDescriptor(HostHeaps[i].load(), &heap) && p >= heap.start && p < heap.end) return true;
  }
  return false;
}

}  // namespace vesk::rollback
