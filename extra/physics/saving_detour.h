// The register-saving block behind a detour: the host's general registers, flags and
// XMM0-XMM7 survive a handler that may use any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::extra {

inline constexpr size_t kSavingBlockSize = 256;
// Bytes of the block before the displaced instructions, and after them (E9 rel32).
inline constexpr size_t kSavingBlockHead = 119;
inline constexpr size_t kSavingBlockTail = 5;
inline constexpr size_t kSavingDetourMin = 5;
inline constexpr size_t kSavingDetourMax = 16;

// The block's bytes for a block at blockAddress that calls handler with the host's EBP
// as its one stack argument, runs the n displaced bytes and jumps back to site + n.
// Empty when n is out of [5, 16] or a displacement does not fit in 32 bits.
std::vector<uint8_t> BuildSavingBlock(uintptr_t blockAddress, uintptr_t handler, const uint8_t* displaced, size_t n,
                                      uintptr_t site);

}  // namespace vesk::extra
