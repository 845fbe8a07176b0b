// Our own memory that host code runs on or jumps into: the routing shims and the
// per-thread generators (whose next-word field is a 4-byte host pointer).
//
// In the game every address fits in 32 bits. The 64-bit test build keeps the same
// layouts, so these blocks must lie below 4 GiB there too: it takes them from
// VirtualAlloc at the first free 64 KiB-aligned address from kLowStart up, rather than
// from the heap, which may lie higher. One rule for both kinds of block, decided here.
#pragma once

#include <cstddef>

namespace vesk::extra {

// Zero-filled read-write memory for a thread's generators (the process heap in the game).
void* AllocateThreadMemory(size_t size);
void FreeThreadMemory(void* memory);

// A committed read-write block for code (VirtualAlloc in the game); the caller changes
// its protection once the code is written.
void* AllocateCodeBlock(size_t size);
void FreeCodeBlock(void* block);

}  // namespace vesk::extra
