// The two small services of the Velo soft engine's hooks, and the engine's switch.
//
// `IsReadableCached` answers "may these bytes be read" many times per host physics
// call. Each thread keeps its own 32 answers of the region query for the current
// millisecond; a hook may point the thread at a cache on its own stack for the length
// of one host call, so that the checks within that call ask the system once per region.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// 1 while the Velo physics mode is chosen (the engine's hooks then swap; 0 is the
// host's own physics). Written by the installer and the option menu, read without a
// lock by the hooks.
extern "C" uint8_t VeloFlag;

namespace vesk::extra {

inline constexpr int kReadableCacheEntries = 32;

// The answers of one thread (or of one hooked call), as VirtualQuery gave them.
struct ReadableCache {
  MEMORY_BASIC_INFORMATION entries[kReadableCacheEntries];
  uint32_t count;
  uint32_t nextVictim;  // once full, the entries are reused in turn
  uint32_t hits;        // statistics only
  uint32_t misses;
  DWORD lastUse;  // GetTickCount of the last use
};

// A host address at the preferred base (0x400000) in the running process.
uint8_t* GameAddress(unsigned long va);

// Every byte of [address, address + length) committed and readable (read-only,
// read-write, write-copy or their execute forms; not guard, not no-access, not
// execute-only). False for a null address or a range that wraps.
bool IsReadableCached(uintptr_t address, size_t length);

// The cache that replaces the thread's own while non-null; returns the previous one.
ReadableCache* SwapCurrentReadableCache(ReadableCache* cache);

}  // namespace vesk::extra
