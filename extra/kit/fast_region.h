// A per-thread cache in front of VirtualQuery.
//
// The costume and soft-engine code tests host pages many times a frame on the host's
// own threads; most answers do not change between frames (the host image, its large
// heaps), so they are kept for a while and VirtualQuery is asked rarely. Nothing here
// logs or takes a lock: each thread has its own cache.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vesk::extra::FastRegion {

// The whole record VirtualQuery fills (28 bytes in the game).
inline constexpr SIZE_T kInfoSize = sizeof(MEMORY_BASIC_INFORMATION);
inline constexpr int kCacheEntries = 32;
// The host image's code and constants do not change while the game runs.
inline constexpr ULONGLONG kImageConstantLifetimeMs = 1000;
// Large writable regions (the host's data section, its big heaps) keep their
// protection; a shorter life still notices a release.
inline constexpr ULONGLONG kLargeDataLifetimeMs = 250;
inline constexpr SIZE_T kLargeRegion = 0x1000000;
// Everything else: served only within the same GetTickCount value, never in strict mode.
inline constexpr ULONGLONG kNoLifetime = 0;

// As VirtualQuery (result: bytes written). With a null out or outSize under kInfoSize
// it is VirtualQuery itself. Otherwise an entry of the calling thread's cache that
// covers address answers (strict: only one whose lifetime is still running), with the
// base set to address's page and the size to the entry's end from there; else
// VirtualQuery answers and a committed, accessible region is kept.
SIZE_T Query(const void* address, MEMORY_BASIC_INFORMATION* out, SIZE_T outSize, bool strict);

// How long an answer of VirtualQuery may be served (kNoLifetime for none).
ULONGLONG Lifetime(const MEMORY_BASIC_INFORMATION& info);

// The two clocks the cache reads once per query.
struct Clock {
  DWORD tick = 0;
  ULONGLONG tick64 = 0;
};

#ifdef VESK_TEST_SEAMS
// Tests drive the cache's clock; null goes back to GetTickCount and GetTickCount64.
void SetClockForTests(Clock (*now)());
#endif

}  // namespace vesk::extra::FastRegion
