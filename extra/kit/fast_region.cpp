/*
 * Serves VirtualQuery answers from a 32-entry ring kept per thread, so repeated tests of the same
 * host regions rarely reach VirtualQuery. Query scans the ring for an entry that covers the
 * address. It drops any expired entry it meets, and a live one is reshaped to start at the
 * address's page. On a miss it asks VirtualQuery and stores a committed, accessible answer in the
 * next slot, overwriting the least recently filled one. Lifetime sets how long a stored answer
 * stays valid from its type, protection and size. Both clocks are read once per query, through the
 * test hook when one is set.
 */
#include "extra/kit/fast_region.h"

namespace vesk::extra::FastRegion {
namespace {

constexpr uintptr_t kPageMask = 0xFFF;
constexpr DWORD kNoAccessOrGuard = PAGE_NOACCESS | PAGE_GUARD;

// An entry with region size 0 is empty.
struct Entry {
  MEMORY_BASIC_INFORMATION info;
  DWORD tick;         // GetTickCount when filled
  ULONGLONG expiry;   // GetTickCount64 at fill + lifetime, or 0 for none
};
#if defined(__i386__)
static_assert(sizeof(Entry) == 40 && offsetof(Entry, tick) == 28 && offsetof(Entry, expiry) == 32);
#endif

struct Cache {
  Entry entries[kCacheEntries];
  // Advances round-robin after each fill, whether or not the slot it overwrites still held a live
  // answer.
  uint32_t next;  // slot the next answer goes into, 0..31
};

thread_local Cache t_cache{};

#ifdef VESK_TEST_SEAMS
Clock (*g_clock)() = nullptr;
#endif

Clock Now() {
#ifdef VESK_TEST_SEAMS
  if (g_clock != nullptr) return g_clock();
#endif
  return {GetTickCount(), GetTickCount64()};
}

DWORD ProtectionByte(DWORD protect) { return protect & 0xFF; }

bool Covers(const Entry& entry, uintptr_t address) {
  const auto base = reinterpret_cast<uintptr_t>(entry.info.BaseAddress);
  // The unsigned subtraction makes an address below the base wrap to a huge value, so one
  // comparison rejects both sides of the region.
  return entry.info.RegionSize != 0 && address - base < entry.info.RegionSize;
}

// Past its lifetime and not from this very millisecond.
bool Expired(const Entry& entry, const Clock& now) { return entry.tick != now.tick && now.tick64 >= entry.expiry; }

// For example, an entry with base 0x400000 and size 0x10000, asked about 0x401234, answers with
// base 0x401000 and size 0xF000.
void Answer(const Entry& entry, uintptr_t address, MEMORY_BASIC_INFORMATION* out) {
  *out = entry.info;
  const uintptr_t page = address & ~kPageMask;
  const uintptr_t end = reinterpret_cast<uintptr_t>(entry.info.BaseAddress) + entry.info.RegionSize;
  out->BaseAddress = reinterpret_cast<void*>(page);
  out->RegionSize = end - page;
}

bool Cacheable(const MEMORY_BASIC_INFORMATION& info) {
  // No-access, guard and reserved or free answers are never stored, so the cache never vouches for
  // a page that would fault.
  return info.State == MEM_COMMIT && (info.Protect & kNoAccessOrGuard) == 0 && info.RegionSize != 0;
}

}  // namespace

ULONGLONG Lifetime(const MEMORY_BASIC_INFORMATION& info) {
  const DWORD protection = ProtectionByte(info.Protect);
  if (info.Type == MEM_IMAGE) {
    if (protection == PAGE_READONLY || protection == PAGE_EXECUTE_READ) return kImageConstantLifetimeMs;
    if (protection == PAGE_READWRITE && info.RegionSize >= kLargeRegion) return kLargeDataLifetimeMs;
    return kNoLifetime;
  }
  if (info.Type == MEM_PRIVATE && info.RegionSize >= kLargeRegion &&
      ProtectionByte(info.Protect & ~PAGE_NOACCESS) == PAGE_READWRITE)
    return kLargeDataLifetimeMs;
  return kNoLifetime;
}

SIZE_T Query(const void* address, MEMORY_BASIC_INFORMATION* out, SIZE_T outSize, bool strict) {
  // Too small an output cannot hold a whole entry, so such calls bypass the cache.
  if (out == nullptr || outSize < kInfoSize) return VirtualQuery(address, out, outSize);
  const Clock now = Now();
  const auto at = reinterpret_cast<uintptr_t>(address);
  Cache& cache = t_cache;
  for (Entry& entry : cache.entries) {
    if (!Covers(entry, at)) continue;
    if (Expired(entry, now)) {
      // Zeroing the size empties the slot, so later scans skip it until it is refilled.
      entry.info.RegionSize = 0;
      continue;
    }
    // A same-millisecond answer is not proof enough for a strict caller; it stays for others.
    if (strict && entry.expiry <= now.tick64) continue;
    Answer(entry, at, out);
    return kInfoSize;
  }
  const SIZE_T written = VirtualQuery(address, out, kInfoSize);
  if (written != kInfoSize || !Cacheable(*out)) return written;
  const ULONGLONG lifetime = Lifetime(*out);
  Entry& slot = cache.entries[cache.next];
  slot.info = *out;
  slot.tick = now.tick;
  // An expiry of 0 expires as soon as the tick moves on, and a strict caller never uses it.
  slot.expiry = lifetime == kNoLifetime ? 0 : now.tick64 + lifetime;
  cache.next = (cache.next + 1) % kCacheEntries;
  return kInfoSize;
}

#ifdef VESK_TEST_SEAMS
void SetClockForTests(Clock (*now)()) { g_clock = now; }
#endif

}  // namespace vesk::extra::FastRegion
