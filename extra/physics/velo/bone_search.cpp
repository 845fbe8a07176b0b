// Every offset read from the block is checked against the block's end before it is
// followed: the model data comes from files the game loads and may be anything.
#include "extra/physics/velo/bone_search.h"

#include <cstring>

namespace vesk::extra {
namespace {

constexpr uint64_t kSectionCount = 20;
constexpr uint64_t kSectionTable = 32;
constexpr uint64_t kSectionTypes = 240;
constexpr uint32_t kMaxSections = 64;
constexpr uint32_t kNodeSectionType = 0x80000030;
constexpr uint64_t kSectionHead = 36;
constexpr uint64_t kNodeCount = 20;
constexpr uint64_t kNodeTable = 32;
constexpr uint32_t kMaxNodes = 1024;
constexpr uint64_t kNamePlaces[] = {64, 72, 80};

uint32_t U32(const uint8_t* block, uint64_t at) {
  uint32_t value;
  std::memcpy(&value, block + at, sizeof value);
  return value;
}

// The offset of the first node section from the block's start, or 0.
uint64_t NodeSection(const uint8_t* block, uint64_t size) {
  // The section type words start at byte 240 and the table offset is read at byte 32, so a shorter
  // block has no sections.
  if (size < kSectionTypes || size < kSectionTable + 4) return 0;
  const uint32_t count = U32(block, kSectionCount);
  // All count type words must fit between byte 240 and the block's end before the loop reads them.
  if (count < 1 || count > kMaxSections || uint64_t{count} * 4 > size - kSectionTypes) return 0;
  const uint64_t table = U32(block, kSectionTable);
  if (table + uint64_t{count} * 4 > size) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (U32(block, kSectionTypes + 4 * i) != kNodeSectionType) continue;
    const uint64_t section = U32(block, table + 4 * i);
    // Only the first node-type section is tried. If its offset is zero or its head passes the end,
    // the search ends there.
    return section != 0 && section + kSectionHead <= size ? section : 0;
  }
  return 0;
}

bool NameAt(const uint8_t* block, uint64_t size, uint64_t at, const char* name, uint64_t length) {
  // The name and its NUL must both lie inside the block.
  return at + length + 1 <= size && std::memcmp(block + at, name, length) == 0 && block[at + length] == 0;
}

}  // namespace

int32_t FindBoneInBlock(const uint8_t* block, uint32_t size, const char* name) {
  if (block == nullptr || name == nullptr) return -1;
  const uint64_t end = size;
  const uint64_t section = NodeSection(block, end);
  if (section == 0) return -1;
  const uint32_t count = U32(block, section + kNodeCount);
  const uint32_t tableOffset = U32(block, section + kNodeTable);
  if (count < 1 || count > kMaxNodes || tableOffset == 0) return -1;
  const uint64_t table = section + tableOffset;
  // The table of count words must end within the block. Computed in 64 bits, section + offset
  // cannot wrap.
  if (table + uint64_t{count} * 4 > end) return -1;
  const uint64_t length = std::strlen(name);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t offset = U32(block, table + 4 * uint64_t{k});
    const uint64_t node = section + offset;
    // A node start past the end is skipped here; each name place is bounded again inside NameAt.
    if (offset == 0 || node >= end) continue;
    for (const uint64_t place : kNamePlaces) {
      if (NameAt(block, end, node + place, name, length)) return static_cast<int32_t>(k);
    }
  }
  return -1;
}

}  // namespace vesk::extra
