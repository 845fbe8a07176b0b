/*
 * Copies built code to the block's start while the block is still writable, then sets its final
 * protection and flushes the instruction cache over the copied bytes.
 */
#include "extra/kit/code_block.h"

#include <cstring>

namespace vesk::extra {

bool CommitCode(void* block, size_t blockSize, const std::vector<uint8_t>& code, DWORD protect) {
  if (code.empty() || code.size() > blockSize) return false;
  std::memcpy(block, code.data(), code.size());
  DWORD old = 0;
  if (!VirtualProtect(block, blockSize, protect, &old)) return false;
  FlushInstructionCache(GetCurrentProcess(), block, code.size());
  return true;
}

}  // namespace vesk::extra
