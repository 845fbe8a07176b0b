// libFuzzer target: the first byte picks a bone name, the rest is a model block of
// exactly that many bytes on the heap (the address sanitizer sees any read past it). A
// reference written from the layout, apart from the product's code, gives the node
// that must be found or -1.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "extra/physics/velo/bone_search.h"

namespace {

const char* const kNames[] = {"OPT_AS_L_Hip", "OPT_AS_R_Hip", "OPT_AS_L_UpLeg_B", "OPT_AS_R_UpLeg_B", "A", ""};

// Reads from the block only where the whole value lies inside it.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  std::optional<uint32_t> Word(uint64_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
    return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8 | uint32_t{bytes_[at + 2]} << 16 |
           uint32_t{bytes_[at + 3]} << 24;
  }
  // The text at at is name followed by a zero byte, all inside the block.
  bool Text(uint64_t at, const std::string& name) const {
    if (at > bytes_.size() || bytes_.size() - at < name.size() + 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (bytes_[at + i] != static_cast<uint8_t>(name[i])) return false;
    }
    return bytes_[at + name.size()] == 0;
  }
  uint64_t Size() const { return bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
};

int32_t Reference(const std::vector<uint8_t>& bytes, const std::string& name) {
  const Reader r(bytes);
  const uint64_t size = r.Size();
  const auto count = r.Word(20);
  const auto table = r.Word(32);
  if (size < 240 || !count || !table || *count == 0 || *count > 64) return -1;
  if (240 + uint64_t{*count} * 4 > size || uint64_t{*table} + uint64_t{*count} * 4 > size) return -1;
  uint64_t section = 0;
  bool seen = false;
  for (uint32_t i = 0; i < *count && !seen; ++i) {
    if (*r.Word(240 + 4 * uint64_t{i}) != 0x80000030u) continue;
    seen = true;
    section = *r.Word(uint64_t{*table} + 4 * uint64_t{i});
  }
  if (!seen || section == 0 || size - section < 36 || section > size) return -1;
  const uint32_t nodes = *r.Word(section + 20);
  const uint32_t nodeTable = *r.Word(section + 32);
  if (nodes == 0 || nodes > 1024 || nodeTable == 0) return -1;
  if (section + nodeTable + uint64_t{nodes} * 4 > size) return -1;
  for (uint32_t k = 0; k < nodes; ++k) {
    const uint32_t offset = *r.Word(section + nodeTable + 4 * uint64_t{k});
    if (offset == 0 || section + offset >= size) continue;
    for (const uint64_t place : {64u, 72u, 80u}) {
      if (r.Text(section + offset + place, name)) return static_cast<int32_t>(k);
    }
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  // Exactly the block's bytes on the heap, so that a read past them is reported.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  const int32_t found = vesk::extra::FindBoneInBlock(block, static_cast<uint32_t>(bytes.size()), name.c_str());
  std::free(block);
  const int32_t expected = Reference(bytes, name);
  if (found != expected) {
    std::fprintf(stderr, "disagreement: found %d, expected %d\n", found, expected);
    std::abort();
  }
  return 0;
}
