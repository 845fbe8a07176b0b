// Blocks of the plug-in's own memory that hold code the host runs: the code is built for
// the block's final address, copied in, and the block then gets its protection and an
// instruction-cache flush. A block whose code could not be placed is freed at once.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extra/kit/kit_memory.h"

namespace vesk::extra {

// Copies code (not empty, at most blockSize bytes) to the block's start, sets protect over the block, flushes the code.
bool CommitCode(void* block, size_t blockSize, const std::vector<uint8_t>& code, DWORD protect);

// A new block of blockSize bytes holding build(address) (empty: not buildable); its
// address, or 0 when any step failed (nothing kept).
template <typename Build>
uintptr_t PlaceCode(size_t blockSize, DWORD protect, Build build) {
  void* block = AllocateCodeBlock(blockSize);
  if (block == nullptr) return 0;
  const std::vector<uint8_t> code = build(reinterpret_cast<uintptr_t>(block));
  if (!CommitCode(block, blockSize, code, protect)) {
    FreeCodeBlock(block);
    return 0;
  }
  return reinterpret_cast<uintptr_t>(block);
}

}  // namespace vesk::extra
