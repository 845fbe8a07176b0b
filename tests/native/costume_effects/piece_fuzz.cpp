// libFuzzer target: any model and pieces texture list given to the victim piece reader
// and the list's copy, judged by a reader written apart, straight from the layout: both
// must agree on the answer, the first index and the copied page; no byte outside the
// model or the list is ever read, none outside the page written, and a refused copy
// leaves the page as it was. An input is a u32 model length, the model, then the list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "extra/costume/effects/piece_textures.h"

namespace {

using vesk::extra::BlockReader;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Host words the harness gives the blocks and the page; the rebase works on them only.
constexpr uint32_t kModelAddress = 0x30000000;
constexpr uint32_t kListAddress = 0x10000000;
constexpr uint32_t kPageAddress = 0x20000000;
constexpr uint8_t kPagePattern = 0xA5;
constexpr size_t kPage = 1024;

// The two blocks the reader may touch.
std::vector<uint8_t> g_model;
std::vector<uint8_t> g_list;

bool Inside(const std::vector<uint8_t>& block, uintptr_t address, size_t n) {
  const auto start = reinterpret_cast<uintptr_t>(block.data());
  return address >= start && address - start <= block.size() && n <= block.size() - (address - start);
}

bool Read(uintptr_t address, void* out, size_t n) {
  Check(Inside(g_model, address, n) || Inside(g_list, address, n));
  std::memcpy(out, reinterpret_cast<const void*>(address), n);
  return true;
}

// ---- the reference, from the layout

struct Bytes {
  const std::vector<uint8_t>& b;
  uint64_t size;  // the size word
  std::optional<uint32_t> U32(uint64_t at) const {
    if (at + 4 > size) return std::nullopt;
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  }
  bool Is(uint64_t at, const char* text, size_t n) const {
    return at + n <= size && std::memcmp(b.data() + at, text, n) == 0;
  }
};

uint64_t SizeWord(const std::vector<uint8_t>& b) {
  return uint64_t{b[16]} | uint64_t{b[17]} << 8 | uint64_t{b[18]} << 16 | uint64_t{b[19]} << 24;
}

struct RefPieces {
  uint32_t first;
  uint32_t textures;
};

std::optional<RefPieces> ReferencePieces(const Bytes& m) {
  const auto sections = m.U32(0x14), table = m.U32(0x20);
  if (!sections || !table || *sections < 2 || *sections > 64) return std::nullopt;
  const auto geo = m.U32(uint64_t{*table}), tex = m.U32(uint64_t{*table} + 4);
  if (!geo || !tex || !m.Is(*geo, "MdlGeo", 6) || !m.Is(*tex, "TTDM", 4)) return std::nullopt;
  const auto textureCount = m.U32(uint64_t{*tex} + 0x44);
  const auto objects = m.U32(uint64_t{*geo} + 0x14);
  const auto objectTable = m.U32(uint64_t{*geo} + 0x20);
  if (!textureCount || !objects || *objects < 1 || *objects > 256 || !objectTable) return std::nullopt;
  std::optional<uint64_t> piece;
  for (uint32_t i = 0; i < *objects && !piece; ++i) {
    const auto at = m.U32(uint64_t{*geo} + *objectTable + 4ull * i);
    if (!at) return std::nullopt;
    const uint64_t object = uint64_t{*geo} + *at;
    if (!m.Is(object, "ObjGeo", 6)) continue;
    if (object + 0x50 + 8 > m.size) return std::nullopt;
    if (m.Is(object + 0x50, "WGT_eff\0", 8) || m.Is(object + 0x50, "WGT_eff1", 8)) piece = object;
  }
  if (!piece) return std::nullopt;
  const auto parts = m.U32(*piece + 0x14), partTable = m.U32(*piece + 0x20);
  if (!parts || *parts != 8 || !partTable) return std::nullopt;
  std::set<uint32_t> indices;
  for (uint32_t k = 0; k < 8; ++k) {
    const auto at = m.U32(*piece + *partTable + 4ull * k);
    if (!at) return std::nullopt;
    const uint64_t part = *piece + *at;
    const auto used = m.U32(part + 0x0C), data = m.U32(part + 0x10);
    if (!used || *used == 0 || !data) return std::nullopt;
    const auto index = m.U32(part + *data + 8);
    if (!index) return std::nullopt;
    indices.insert(*index);
  }
  if (indices.size() != 8 || *indices.rbegin() - *indices.begin() != 7) return std::nullopt;
  if (uint64_t{*indices.begin()} + 8 > *textureCount) return std::nullopt;
  return RefPieces{*indices.begin(), *tex};
}

std::optional<std::array<uint8_t, kPage>> ReferenceCopy(const Bytes& l, uint32_t victimTextures) {
  const auto count = l.U32(0x14), table = l.U32(0x20);
  if (!count || !table || *count < 2 || *count > 64) return std::nullopt;
  const uint64_t end = uint64_t{*table} + 4ull * *count;
  const uint64_t copied = (end + 15) / 16 * 16;
  if (copied > kPage || copied > l.size) return std::nullopt;
  std::array<uint8_t, kPage> page{};
  std::memcpy(page.data(), l.b.data(), copied);
  for (uint32_t i = 0; i < *count; ++i) {
    const uint32_t e = *l.U32(*table + 4ull * i);
    if (e != 0 && (e < end || e >= l.size)) return std::nullopt;
    uint32_t rebased = e == 0 ? 0 : e + kListAddress - kPageAddress;
    if (i == 1) rebased = victimTextures - kPageAddress;
    std::memcpy(page.data() + *table + 4ull * i, &rebased, 4);
  }
  return page;
}

// A block of at least its size word's offset, whose size word says no more than it holds.
std::vector<uint8_t> Block(const uint8_t* data, size_t n) {
  std::vector<uint8_t> b(data, data + n);
  if (b.size() < 0x24) b.resize(0x24, 0);
  uint32_t word;
  std::memcpy(&word, b.data() + 16, 4);
  if (word > b.size()) word = static_cast<uint32_t>(word % (b.size() + 1));
  std::memcpy(b.data() + 16, &word, 4);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t modelLength;
  std::memcpy(&modelLength, data, 4);
  const size_t rest = size - 4;
  if (modelLength > rest) modelLength = static_cast<uint32_t>(rest);
  g_model = Block(data + 4, modelLength);
  g_list = Block(data + 4 + modelLength, rest - modelLength);

  const auto model = vesk::extra::OpenBlock(reinterpret_cast<uintptr_t>(g_model.data()), Read);
  const auto list = vesk::extra::OpenBlock(reinterpret_cast<uintptr_t>(g_list.data()), Read);
  Check(model && list);
  const auto pieces = vesk::extra::FindPieceTextures(*model);
  const auto expected = ReferencePieces(Bytes{g_model, SizeWord(g_model)});
  Check(pieces.has_value() == expected.has_value());
  if (pieces) Check(pieces->first == expected->first && pieces->textureSection == expected->textures);

  // The copy runs for any model, so that a refused model does not hide the list's faults.
  const uint32_t victimTextures = kModelAddress + (expected ? expected->textures : 0);
  std::vector<uint8_t> page(kPage, kPagePattern);
  const bool copied = vesk::extra::CopyPieceList(*list, kListAddress, kPageAddress, victimTextures,
                                                 std::span<uint8_t, kPage>(page.data(), kPage));
  const auto want = ReferenceCopy(Bytes{g_list, SizeWord(g_list)}, victimTextures);
  Check(copied == want.has_value());
  if (copied) {
    Check(std::memcmp(page.data(), want->data(), kPage) == 0);
  } else {
    for (uint8_t b : page) Check(b == kPagePattern);
  }
  return 0;
}
