// Model blocks laid out by hand for the bone search: the header, one section table,
// a node section at 512 and one 128-byte node record per node from 1024 on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::test {

struct NodeName {
  std::string name;
  uint32_t place;  // 64, 72 or 80; 0 = no name
};

inline constexpr uint32_t kNodeSectionAt = 512;
inline constexpr uint32_t kNodeTableAt = 576;
inline constexpr uint32_t kFirstNodeAt = 1024;
inline constexpr uint32_t kNodeRecord = 128;

inline void PutU32(std::vector<uint8_t>& block, uint32_t at, uint32_t value) {
  std::memcpy(block.data() + at, &value, sizeof value);
}

// Sections: 3, the node section second (type 0x80000030) unless withNodeSection is off.
inline std::vector<uint8_t> NodeBlock(const std::vector<NodeName>& nodes, bool withNodeSection = true) {
  const uint32_t size = kFirstNodeAt + kNodeRecord * static_cast<uint32_t>(nodes.size() + 1);
  std::vector<uint8_t> block(size, 0xAB);
  std::memcpy(block.data(), "TMC", 4);
  PutU32(block, 16, size);
  PutU32(block, 20, 3);
  PutU32(block, 32, 256);
  const uint32_t types[3] = {0x80000001, withNodeSection ? 0x80000030u : 0x80000031u, 0x80000030};
  for (uint32_t i = 0; i < 3; ++i) {
    PutU32(block, 240 + 4 * i, types[i]);
    PutU32(block, 256 + 4 * i, i == 1 ? kNodeSectionAt : 0);  // the third would be unusable
  }
  if (!withNodeSection) PutU32(block, 240 + 8, 0x80000002);
  PutU32(block, kNodeSectionAt + 20, static_cast<uint32_t>(nodes.size()));
  PutU32(block, kNodeSectionAt + 32, kNodeTableAt - kNodeSectionAt);
  for (uint32_t k = 0; k < nodes.size(); ++k) {
    const uint32_t node = kFirstNodeAt + kNodeRecord * k;
    PutU32(block, kNodeTableAt + 4 * k, node - kNodeSectionAt);
    if (nodes[k].place != 0) std::memcpy(block.data() + node + nodes[k].place, nodes[k].name.c_str(), nodes[k].name.size() + 1);
  }
  return block;
}

}  // namespace vesk::test
