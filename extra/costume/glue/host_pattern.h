// Host code the costume module depends on, as the supported build holds it: bytes at a
// host offset, some of whose 4-byte words are host addresses (operands of absolute
// loads and stores), worked out from the running host base before each comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk::extra {

inline constexpr size_t kMaxPatternLength = 24;

// A little-endian word at byte `at` of the pattern that holds host base + hostOffset.
struct AddressWord {
  uint8_t at;
  uint32_t hostOffset;
};

struct HostPattern {
  uint32_t offset;  // from the host base
  uint8_t length;
  uint8_t bytes[kMaxPatternLength];  // the address words left 0
  uint8_t addressCount = 0;
  AddressWord addresses[2] = {};
};

using PatternBytes = std::array<uint8_t, kMaxPatternLength>;

// The bytes expected for a host loaded at base (addresses cut to the host's 32 bits).
inline PatternBytes ExpectedBytes(const HostPattern& pattern, uintptr_t base) {
  PatternBytes out{};
  for (size_t i = 0; i < pattern.length; ++i) out[i] = pattern.bytes[i];
  for (size_t i = 0; i < pattern.addressCount; ++i) {
    const AddressWord& word = pattern.addresses[i];
    const auto value = static_cast<uint32_t>(base + word.hostOffset);
    for (size_t b = 0; b < sizeof value; ++b) out[word.at + b] = static_cast<uint8_t>(value >> (8 * b));
  }
  return out;
}

}  // namespace vesk::extra
