// The seven Ultrawide sites with their stock bytes, written into the fake host; the
// uncompared operands of 0x259983 and 0x2599C1 get addresses of their own.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "testsupport/fake_host.h"

namespace vesk::test {

struct UltrawideSite {
  uint32_t offset;
  std::vector<uint8_t> stock;
};

inline const std::vector<UltrawideSite> kUltrawideSites = {
    {0x3F5621, {0x77, 0x13, 0x89, 0x79, 0x18}},
    {0x37B6B4, {0xF3, 0x0F, 0x10, 0x80, 0xC4, 0x00, 0x00, 0x00}},
    {0x834FFE, {0x74, 0x0E}},
    {0x7D067B, {0x80, 0x7B, 0x7C, 0x00, 0x0F, 0x85, 0xA9, 0x01, 0x00, 0x00}},
    {0x259983, {0x89, 0x55, 0x08, 0x56, 0x8B, 0x35, 0x10, 0x32, 0xD4, 0x00}},
    {0x2599C1, {0xF2, 0x0F, 0x5E, 0xD0, 0xF2, 0x0F, 0x10, 0x05, 0x48, 0x3C, 0xD4, 0x00}},
    {0x746C10, {0x8A, 0x55, 0xF8, 0x2A, 0xC2}},
};

inline void WriteUltrawideStock() {
  for (const UltrawideSite& site : kUltrawideSites) WriteHost(site.offset, site.stock);
}

inline uintptr_t HostAddress(uint32_t offset) { return reinterpret_cast<uintptr_t>(Host(offset)); }

// Where the E9 at a site leads.
inline uintptr_t JumpTarget(uint32_t offset) {
  int32_t rel = 0;
  std::memcpy(&rel, Host(offset + 1), sizeof rel);
  return HostAddress(offset) + 5 + static_cast<intptr_t>(rel);
}

}  // namespace vesk::test
