#include "common/memory/low_memory.h"

#include <cstdint>
#include <cstring>

namespace vesk {
namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
// Below the test host image nothing may be placed; from 2 GiB on a rel32 from the host
// image at 0x400000 no longer reaches.
constexpr uintptr_t kLowSearchBegin = 0x01000000;
constexpr uintptr_t kLowSearchEnd = 0x80000000;

uintptr_t AlignUp(uintptr_t value, uintptr_t granularity) {
  return (value + granularity - 1) & ~(granularity - 1);
}

// The first free region that can hold size bytes at an allocation-granularity boundary.
void* AllocateInFreeRegion(size_t size, DWORD protect) {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const uintptr_t granularity = system.dwAllocationGranularity;
  uintptr_t at = kLowSearchBegin;
  while (at < kLowSearchEnd) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return nullptr;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    const uintptr_t start = AlignUp(at, granularity);
    if (region.State == MEM_FREE && start < regionEnd && regionEnd - start >= size && start + size <= kLowSearchEnd) {
      // Another thread may take the region first: then the walk goes on past it.
      if (void* block = VirtualAlloc(reinterpret_cast<void*>(start), size, MEM_RESERVE | MEM_COMMIT, protect)) {
        return block;
      }
    }
    at = regionEnd > at ? regionEnd : at + granularity;
  }
  return nullptr;
}
#endif

}  // namespace

void* AllocateLow(size_t size, DWORD protect) {
  if (size == 0) return nullptr;
#if UINTPTR_MAX > 0xFFFFFFFFu
  return AllocateInFreeRegion(size, protect);
#else
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, protect);
#endif
}

void FreeLow(void* block) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

bool FinishLowCode(void* block, size_t size, bool filled) {
  DWORD old = 0;
  if (!filled || !VirtualProtect(block, size, PAGE_EXECUTE_READ, &old)) {
    FreeLow(block);
    return false;
  }
  FlushInstructionCache(GetCurrentProcess(), block, size);
  return true;
}

bool FinishLowCode(void* block, size_t size, const std::vector<uint8_t>& code) {
  const bool fits = !code.empty() && code.size() <= size;
  if (fits) std::memcpy(block, code.data(), code.size());
  return FinishLowCode(block, size, fits);
}

}  // namespace vesk
