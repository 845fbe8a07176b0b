// Blocks that a 32-bit host field may point to.
//
// In the game every address is below 4 GiB. The 64-bit test build lays the host image
// at 0x400000 and must place such blocks low as well, so that the host-style address
// stored in a 4-byte field is exact and a rel32 jump from host code reaches the block.
#pragma once

#include <windows.h>

#include <cstddef>

namespace vesk {

// Committed, zero-filled memory with the given protection, wholly below 2 GiB in the
// 64-bit build (any VirtualAlloc result in the 32-bit one); null when none is found.
void* AllocateLow(size_t size, DWORD protect);

// Releases a block of AllocateLow (null: nothing).
void FreeLow(void* block);

}  // namespace vesk
