// Blocks that a 32-bit host field may point to.
//
// In the game every address is below 4 GiB. The 64-bit test build lays the host image
// at 0x400000 and must place such blocks low as well, so that the host-style address
// stored in a 4-byte field is exact and a rel32 jump from host code reaches the block.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

// Committed, zero-filled memory with the given protection, wholly below 2 GiB in the
// 64-bit build (any VirtualAlloc result in the 32-bit one); null when none is found.
void* AllocateLow(size_t size, DWORD protect);

// Releases a block of AllocateLow (null: nothing).
void FreeLow(void* block);

// Ends the making of a code block of AllocateLow: when filled, it becomes executable
// and read-only and the instruction cache is flushed over it; a block left unfilled,
// or whose protection cannot be changed, is released and the answer is false.
bool FinishLowCode(void* block, size_t size, bool filled);

// The same after copying code to the block's start; code that is empty or larger than
// the block leaves it unfilled.
bool FinishLowCode(void* block, size_t size, const std::vector<uint8_t>& code);

}  // namespace vesk
