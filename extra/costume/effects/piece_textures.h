// The costume pieces' textures, taken from the victim's own model: its piece object
// ("WGT_eff") names eight texture indices of the model's texture block, and the pieces
// effect draws them once its texture list leads to that block. Both blocks come from
// the user's costume packs, so every count, offset and name read here stays inside the
// block's own size word; a block that breaks any rule gives nothing, and the common
// white pieces stay. Plain rules over a reading function: the plug-in reads through
// the guarded reads, a fuzz target from plain buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vesk::extra {

// A block read at offsets from its start, each read kept inside its size.
struct BlockReader {
  using ReadFn = bool (*)(uintptr_t address, void* out, size_t n);
  uintptr_t base = 0;
  uint32_t size = 0;  // the block's size word
  ReadFn read = nullptr;

  bool Bytes(uint64_t offset, void* out, uint32_t n) const;
  std::optional<uint32_t> Word(uint64_t offset) const;
};

// The block's size word (+0x10) read first; none when it cannot be read.
inline constexpr uint32_t kBlockSizeWord = 0x10;
std::optional<BlockReader> OpenBlock(uintptr_t base, BlockReader::ReadFn read);

// A block's section or object table: its count at +0x14, its offset table at +0x20,
// each offset counted from the block's start.
inline constexpr uint32_t kTableCount = 0x14;
inline constexpr uint32_t kTableOffset = 0x20;

// The model: 1..64 sections; section 0 a geometry block of 1..256 objects, section 1
// a texture block (its texture count at +0x44).
inline constexpr uint32_t kMaxModelSections = 64;
inline constexpr uint32_t kMaxGeometryObjects = 256;
inline constexpr uint32_t kTextureCountAt = 0x44;
inline constexpr uint32_t kObjectNameAt = 0x50;
// Each part: a non-zero word at +0x0C, and its texture index at part + part[+0x10] + 8.
inline constexpr uint32_t kPieceParts = 8;
inline constexpr uint32_t kPartUsedWord = 0x0C;
inline constexpr uint32_t kPartDataWord = 0x10;
inline constexpr uint32_t kPartTextureAt = 8;

struct VictimPieces {
  uint32_t first;           // the first of the eight texture indices
  uint32_t textureSection;  // the texture block's offset in the model
};

// The piece object (the first "ObjGeo" object named "WGT_eff" or starting "WGT_eff1")
// with its 8 parts naming eight different textures min..min+7, all within the model's
// texture count.
std::optional<VictimPieces> FindPieceTextures(const BlockReader& model);

// The pieces texture list is copied into a page of this size.
inline constexpr uint32_t kPiecePageBytes = 1024;
inline constexpr uint32_t kPieceListAlign = 16;
inline constexpr uint32_t kMaxListSections = 64;
inline constexpr uint32_t kVictimTextureEntry = 1;

// The list's head and section table (its end aligned up to 16 bytes, at most a page)
// copied to the page, whose host address is pageAddress; every non-zero offset of the
// copy is rebased so that, counted from the copy, it reaches what it reached from the
// list at listAddress, and the second entry reaches victimTextures. The list must have
// 2..64 sections and every non-zero offset must lie past its table and inside the block.
// False leaves the page untouched.
bool CopyPieceList(const BlockReader& list, uint32_t listAddress, uint32_t pageAddress, uint32_t victimTextures,
                   std::span<uint8_t, kPiecePageBytes> page);

}  // namespace vesk::extra
