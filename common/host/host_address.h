// Addresses in the host game's 32-bit address space.
//
// The host stores every pointer in 4 bytes. The plug-ins run as 32-bit code in the
// game and as 64-bit code in the tests, so a host value is always read as uint32_t
// and widened to uintptr_t before use; nothing casts a host record to a native struct
// that holds pointers.
#pragma once

#include <cstdint>
#include <cstring>

namespace vesk {

using HostAddress = uint32_t;

inline constexpr uint32_t kHostPreferredBase = 0x400000;

// Base of the process's main module (the host image), GetModuleHandle(nullptr).
uintptr_t HostBase();

inline uintptr_t HostAt(uint32_t offset) { return HostBase() + offset; }

// Host tables keep addresses at the preferred base (offset + 0x400000).
inline constexpr uint32_t OffsetFromPreferred(uint32_t preferred) { return preferred - kHostPreferredBase; }
inline constexpr uint32_t PreferredFromOffset(uint32_t offset) { return offset + kHostPreferredBase; }

// Plain (unguarded) read of a 4-byte host value; the caller knows the page is readable.
inline uint32_t LoadHostU32(uintptr_t address) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

// A 32-bit host pointer widened to a native address.
inline uintptr_t HostPointer(uint32_t value) { return static_cast<uintptr_t>(value); }

// A native address narrowed for a host slot; true when it fits in 32 bits.
inline bool ToHostPointer(uintptr_t address, uint32_t* out) {
  if (address > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(address);
  return true;
}

}  // namespace vesk
