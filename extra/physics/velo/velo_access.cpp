/*
 * Decides whether a range of host memory is readable, and maps the game's addresses onto where the
 * host is loaded. IsReadableCached walks the range one memory region at a time. Each region comes
 * from a per-thread cache or from FastRegion::Query, with hits and misses counted for the bounce's
 * statistics. The cache is the one installed for the current call through
 * SwapCurrentReadableCache, or else the thread's own, emptied whenever the GetTickCount value
 * changes.
 */
#include "extra/physics/velo/velo_access.h"

#include "common/host/host_address.h"
#include "extra/kit/fast_region.h"

extern "C" {
uint8_t VeloFlag = 0;
}

namespace vesk::extra {
namespace {

constexpr DWORD kReadableProtections =
    PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kProtectionByte = 0xFF;

thread_local ReadableCache t_ownCache{};
thread_local ReadableCache* t_currentCache = nullptr;

bool Readable(const MEMORY_BASIC_INFORMATION& info) {
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
  const DWORD protection = info.Protect & kProtectionByte;
  // Exactly one base protection of the readable kind.
  return (protection & kReadableProtections) != 0 && (protection & (protection - 1)) == 0;
}

bool Cacheable(const MEMORY_BASIC_INFORMATION& info) {
  return info.State == MEM_COMMIT && (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0 && info.RegionSize != 0;
}

const MEMORY_BASIC_INFORMATION* Cached(ReadableCache& cache, uintptr_t at) {
  for (uint32_t i = 0; i < cache.count; ++i) {
    const MEMORY_BASIC_INFORMATION& info = cache.entries[i];
    // The unsigned difference wraps for addresses below the base, so one comparison covers both
    // ends of the region.
    if (at - reinterpret_cast<uintptr_t>(info.BaseAddress) < info.RegionSize) return &info;
  }
  return nullptr;
}

void Keep(ReadableCache& cache, const MEMORY_BASIC_INFORMATION& info) {
  if (cache.count < kReadableCacheEntries) {
    cache.entries[cache.count++] = info;
    return;
  }
  // When full, entries are overwritten in turn.
  cache.entries[cache.nextVictim] = info;
  cache.nextVictim = (cache.nextVictim + 1) % kReadableCacheEntries;
}

ReadableCache& CacheForThisCall() {
  if (t_currentCache != nullptr) return *t_currentCache;
  ReadableCache& own = t_ownCache;
  const DWORD now = GetTickCount();
  // Region data in the thread's own cache lives at most as long as one tick value; the hit and
  // miss counts are not cleared here.
  if (own.lastUse != now) {
    own.count = 0;
    own.nextVictim = 0;
    own.lastUse = now;
  }
  return own;
}

}  // namespace

uint8_t* GameAddress(unsigned long va) {
  // Moves a game address from the preferred base to the base the host was actually loaded at.
  return reinterpret_cast<uint8_t*>(HostBase() + va - kHostPreferredBase);
}

bool IsReadableCached(uintptr_t address, size_t length) {
  // A null address or a range that wraps past the top is refused before any query.
  if (address == 0 || address + length < address) return false;
  ReadableCache& cache = CacheForThisCall();
  const uintptr_t end = address + length;
  uintptr_t at = address;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (const MEMORY_BASIC_INFORMATION* hit = Cached(cache, at)) {
      ++cache.hits;
      info = *hit;
    } else {
      ++cache.misses;
      if (FastRegion::Query(reinterpret_cast<const void*>(at), &info, sizeof info, true) != sizeof info) return false;
      // Only committed regions without a guard or no-access page are kept, and a kept region must
      // still pass Readable.
      if (Cacheable(info)) Keep(cache, info);
    }
    if (!Readable(info)) return false;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // A region reaching the top of the address space covers the rest of the range.
    if (regionEnd <= at) return regionEnd == 0 && info.RegionSize != 0;
    at = regionEnd;
  }
  return true;
}

// The previous cache is returned so the caller can put it back when its call ends.
ReadableCache* SwapCurrentReadableCache(ReadableCache* cache) {
  ReadableCache* previous = t_currentCache;
  t_currentCache = cache;
  return previous;
}

}  // namespace vesk::extra
