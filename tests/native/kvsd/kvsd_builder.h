// Writes KvSD images for the tests, well formed or deliberately damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::kvsdtest {

// One block before encoding. The name goes out behind a 16-bit length with no terminator, so a
// name longer than 65535 bytes would have its length truncated. The data follows the element and
// data sizes verbatim.
struct Block {
  std::string name;
  uint32_t elementSize = 0;
  std::vector<uint8_t> data;
};

// Little-endian, low byte first: 0x1234 becomes 0x34, 0x12.
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Magic, then version and count as little-endian 32-bit words, 12 bytes in all. Nothing ties count
// to the blocks appended later, which the damaged images depend on.
inline std::vector<uint8_t> Header(uint32_t count, uint32_t version = 1) {
  std::vector<uint8_t> out = {'K', 'v', 'S', 'D'};
  PutU32(out, version);
  PutU32(out, count);
  return out;
}

// One block as written in the file; dataSize overrides the real data length.
inline void PutBlock(std::vector<uint8_t>& out, const Block& block, int64_t dataSize = -1) {
  PutU16(out, static_cast<uint16_t>(block.name.size()));
  out.insert(out.end(), block.name.begin(), block.name.end());
  PutU32(out, block.elementSize);
  // A negative dataSize writes the real length. Any other value is cast to 32 bits, while the
  // bytes written are still block.data.
  PutU32(out, dataSize < 0 ? static_cast<uint32_t>(block.data.size()) : static_cast<uint32_t>(dataSize));
  out.insert(out.end(), block.data.begin(), block.data.end());
}

inline std::vector<uint8_t> File(const std::vector<Block>& blocks) {
  std::vector<uint8_t> out = Header(static_cast<uint32_t>(blocks.size()));
  for (const Block& block : blocks) PutBlock(out, block);
  return out;
}

// Counts up from first and wraps: Bytes(3, 254) gives 254, 255, 0.
inline std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

}  // namespace vesk::kvsdtest
