// Stand-ins for host functions in the fake host: a few bytes of x86-64 code written at a
// host offset (made executable) that jump to a test function, or fault. The code starts
// with push rbp, as the host's scene update does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "testsupport/fake_host.h"

namespace vesk::rollback {

using test::WriteHostCode;

// push rbp; pop rbp; jmp [rip]; the target's 8 bytes.
inline void PlantHostFunction(uint32_t offset, const void* target) {
  std::vector<uint8_t> code = {0x55, 0x5D, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  const auto address = reinterpret_cast<uint64_t>(target);
  for (int shift = 0; shift < 64; shift += 8) code.push_back(static_cast<uint8_t>(address >> shift));
  WriteHostCode(offset, code);
}

// push rbp; pop rbp; mov byte [0], 0; ret
inline void PlantFaultingFunction(uint32_t offset) {
  WriteHostCode(offset, {0x55, 0x5D, 0xC6, 0x04, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC3});
}

inline void WriteHostF32(uint32_t offset, float value) {
  uint32_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  test::WriteHostU32(offset, bits);
}

inline float ReadHostF32(uint32_t offset) {
  const uint32_t bits = test::ReadHostU32(offset);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace vesk::rollback
