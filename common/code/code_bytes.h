// The code-byte writer shared by the core and extra plug-ins.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk {

// VirtualProtect(destination, count, PAGE_EXECUTE_READWRITE); when that fails, 0 and
// nothing written. Otherwise copies the bytes (guarded: 0 when the copy faults), puts
// the previous protection back and returns FlushInstructionCache's result for the range
// (non-zero = success).
int WriteCodeBytes(uintptr_t destination, const void* source, uint32_t count);

// Appends a 32-bit value (an address or a displacement) to code being built, little-endian.
inline void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace vesk

#if defined(__i386__)
// The same writer with its register convention, for code that calls it as the host
// plug-ins do: destination in ECX, source in EDX, count on the stack, removed by the
// caller; result in EAX.
extern "C" int vesk_WriteCodeBytesRegs();
#endif
