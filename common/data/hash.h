// FNV-1a digests: host tables and resources are recognised by them before they are
// changed, settings are fingerprinted and game state is compared between peers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

inline constexpr uint32_t kFnv32Offset = 0x811C9DC5u;
inline constexpr uint32_t kFnv32Prime = 0x01000193u;
inline constexpr uint64_t kFnv64Offset = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFnv64Prime = 0x00000100000001B3ull;

// Continue a digest with more bytes by passing the previous result as seed.
constexpr uint32_t Fnv1a32(const void* data, size_t n, uint32_t seed = kFnv32Offset) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) seed = (seed ^ p[i]) * kFnv32Prime;
  return seed;
}

constexpr uint64_t Fnv1a64(const void* data, size_t n, uint64_t seed = kFnv64Offset) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) seed = (seed ^ p[i]) * kFnv64Prime;
  return seed;
}

}  // namespace vesk
