/*
 * Finds in a host model block the eight texture indices a costume piece object uses, and builds a
 * rebased copy of a texture list. BlockReader bounds every read by the block's own size word and
 * reads through a supplied function; OpenBlock makes one. FindPieceTextures goes from the model's
 * section table to the geometry section. There it finds the first object with the piece name and
 * takes its eight parts' texture indices, which must be consecutive and within the texture
 * section's count. CopyPieceList copies a list's header and offset table into a page, then
 * rewrites the offsets relative to the page and points one entry at the victim textures.
 */
#include "extra/costume/effects/piece_textures.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vesk::extra {
namespace {

constexpr uint8_t kGeometryTag[] = {'M', 'd', 'l', 'G', 'e', 'o'};
constexpr uint8_t kObjectTag[] = {'O', 'b', 'j', 'G', 'e', 'o'};
constexpr uint8_t kTextureTag[] = {'T', 'T', 'D', 'M'};
// "WGT_eff" with its terminating zero, or any name that starts "WGT_eff1": both eight bytes.
constexpr uint8_t kPieceName[] = {'W', 'G', 'T', '_', 'e', 'f', 'f', 0};
constexpr uint8_t kPieceNamePrefix[] = {'W', 'G', 'T', '_', 'e', 'f', 'f', '1'};
constexpr uint32_t kGeometrySection = 0;
constexpr uint32_t kTextureSection = 1;
constexpr uint32_t kWord = sizeof(uint32_t);

// Reads through the block reader, so a tag past the block's end simply fails.
template <size_t N>
bool TagAt(const BlockReader& block, uint64_t offset, const uint8_t (&tag)[N]) {
  uint8_t bytes[N];
  return block.Bytes(offset, bytes, N) && std::memcmp(bytes, tag, N) == 0;
}

// Entry i of the table whose count and offset lie at the container's +0x14 and +0x20,
// as an offset from the block's start; count checked by the caller.
std::optional<uint64_t> TableEntry(const BlockReader& block, uint64_t container, uint32_t i) {
  // Both the table offset and each entry are relative to the container. For example, container
  // 0x100 with entry value 0x200 gives 0x300.
  const auto table = block.Word(container + kTableOffset);
  if (!table) return std::nullopt;
  const auto entry = block.Word(container + *table + uint64_t{kWord} * i);
  if (!entry) return std::nullopt;
  return container + *entry;
}

bool IsPieceName(const uint8_t (&name)[sizeof kPieceName]) {
  return std::memcmp(name, kPieceName, sizeof name) == 0 || std::memcmp(name, kPieceNamePrefix, sizeof name) == 0;
}

// The geometry block's first "ObjGeo" object named as the piece object; none when an
// object cannot be read before it is found.
std::optional<uint64_t> FindPieceObject(const BlockReader& model, uint64_t geometry) {
  // A zero or oversized count gives none and bounds the loop.
  const auto count = model.Word(geometry + kTableCount);
  if (!count || *count == 0 || *count > kMaxGeometryObjects) return std::nullopt;
  for (uint32_t i = 0; i < *count; ++i) {
    const auto object = TableEntry(model, geometry, i);
    if (!object) return std::nullopt;
    // Entries without the object tag are skipped, not treated as failure.
    if (!TagAt(model, *object, kObjectTag)) continue;
    uint8_t name[sizeof kPieceName];
    if (!model.Bytes(*object + kObjectNameAt, name, sizeof name)) return std::nullopt;
    if (IsPieceName(name)) return object;
  }
  return std::nullopt;
}

// Part k's used word must be nonzero. Its data word is an offset from the part, and the texture
// index lies at that data plus kPartTextureAt.
std::optional<uint32_t> PartTexture(const BlockReader& model, uint64_t object, uint32_t k) {
  const auto part = TableEntry(model, object, k);
  if (!part) return std::nullopt;
  const auto used = model.Word(*part + kPartUsedWord);
  const auto data = model.Word(*part + kPartDataWord);
  if (!used || *used == 0 || !data) return std::nullopt;
  return model.Word(*part + *data + kPartTextureAt);
}

// The eight parts' indices when they are eight different values min..min+7: min.
std::optional<uint32_t> PieceRange(const BlockReader& model, uint64_t object) {
  const auto parts = model.Word(object + kTableCount);
  // Exactly kPieceParts parts are accepted.
  if (!parts || *parts != kPieceParts) return std::nullopt;
  std::array<uint32_t, kPieceParts> indices{};
  for (uint32_t k = 0; k < kPieceParts; ++k) {
    const auto index = PartTexture(model, object, k);
    if (!index) return std::nullopt;
    indices[k] = *index;
  }
  // After sorting, each index must be one above the last, so duplicates fail. For example, {12, 9,
  // 10, 11, 13, 14, 15, 16} gives 9.
  std::sort(indices.begin(), indices.end());
  for (uint32_t k = 1; k < kPieceParts; ++k) {
    if (indices[k] != indices[k - 1] + 1) return std::nullopt;
  }
  return indices[0];
}

// The section table belongs to the block's start, offset 0.
std::optional<uint64_t> Section(const BlockReader& model, uint32_t i) { return TableEntry(model, 0, i); }

// For example, 0x34 with step 0x10 gives 0x40; step must be nonzero.
uint64_t AlignUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

}  // namespace

bool BlockReader::Bytes(uint64_t offset, void* out, uint32_t n) const {
  // Written so nothing overflows: with size 0x100 and offset 0xF0, n = 0x20 fails because 0x20 >
  // 0x10.
  if (read == nullptr || offset > size || n > size - offset) return false;
  return read(base + static_cast<uintptr_t>(offset), out, n);
}

std::optional<uint32_t> BlockReader::Word(uint64_t offset) const {
  uint32_t value = 0;
  if (!Bytes(offset, &value, sizeof value)) return std::nullopt;
  return value;
}

std::optional<BlockReader> OpenBlock(uintptr_t base, BlockReader::ReadFn read) {
  uint32_t size = 0;
  // Every later read is bounded by the size the block states for itself.
  if (base == 0 || read == nullptr || !read(base + kBlockSizeWord, &size, sizeof size)) return std::nullopt;
  return BlockReader{base, size, read};
}

std::optional<VictimPieces> FindPieceTextures(const BlockReader& model) {
  const auto sections = model.Word(kTableCount);
  // Section 1 is read: a model of one section has no texture block.
  if (!sections || *sections <= kTextureSection || *sections > kMaxModelSections) return std::nullopt;
  const auto geometry = Section(model, kGeometrySection);
  const auto textures = Section(model, kTextureSection);
  if (!geometry || !textures || !TagAt(model, *geometry, kGeometryTag) || !TagAt(model, *textures, kTextureTag))
    return std::nullopt;
  const auto textureCount = model.Word(*textures + kTextureCountAt);
  const auto object = FindPieceObject(model, *geometry);
  if (!textureCount || !object) return std::nullopt;
  const auto first = PieceRange(model, *object);
  // Widened to 64 bits, so a first index near the 32-bit limit cannot wrap past the count check.
  if (!first || uint64_t{*first} + kPieceParts > *textureCount) return std::nullopt;
  return VictimPieces{*first, static_cast<uint32_t>(*textures)};
}

bool CopyPieceList(const BlockReader& list, uint32_t listAddress, uint32_t pageAddress, uint32_t victimTextures,
                   std::span<uint8_t, kPiecePageBytes> page) {
  const auto count = list.Word(kTableCount);
  const auto table = list.Word(kTableOffset);
  // The victim entry must exist in the table.
  if (!count || !table || *count <= kVictimTextureEntry || *count > kMaxListSections) return false;
  const uint64_t tableEnd = uint64_t{*table} + uint64_t{kWord} * *count;
  // The header and offset table are copied, rounded up to kPieceListAlign, and must fit both the
  // page and the list.
  const uint64_t copied = AlignUp(tableEnd, kPieceListAlign);
  if (copied > kPiecePageBytes || copied > list.size) return false;
  // Zero-filled, so page bytes past the copied length are written as zeros.
  std::array<uint8_t, kPiecePageBytes> copy{};
  if (!list.Bytes(0, copy.data(), static_cast<uint32_t>(copied))) return false;
  for (uint32_t i = 0; i < *count; ++i) {
    uint32_t offset;
    std::memcpy(&offset, copy.data() + *table + kWord * i, kWord);
    // Every offset is validated before any is changed. A nonzero offset must point past the table
    // and inside the list.
    if (offset != 0 && (offset < tableEnd || offset >= list.size)) return false;
  }
  // The host reaches a section at the list's address plus its offset, wrapping at 32 bits.
  for (uint32_t i = 0; i < *count; ++i) {
    uint8_t* entry = copy.data() + *table + kWord * i;
    uint32_t offset;
    std::memcpy(&offset, entry, kWord);
    if (i == kVictimTextureEntry) {
      // The victim entry is replaced whatever it held. For example, page 0x1000 and victimTextures
      // 0x800 give 0xFFFFF800, which wraps back to 0x800 when added to the page.
      offset = victimTextures - pageAddress;
    } else if (offset != 0) {
      // Rebased to the page. For example, list 0x5000, page 0x1000 and offset 0x40 give 0x4040,
      // which still reaches 0x5040; zero offsets stay empty.
      offset = offset + listAddress - pageAddress;
    }
    std::memcpy(entry, &offset, kWord);
  }
  std::memcpy(page.data(), copy.data(), page.size());
  return true;
}

}  // namespace vesk::extra
