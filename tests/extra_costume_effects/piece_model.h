// A costume model and a pieces texture list laid byte by byte as the host loads them,
// written from the tests' own reading of the layout: the model's section table (count
// +0x14, offsets from +0x20), a geometry block ("MdlGeo") whose objects ("ObjGeo", name
// at +0x50) hold their parts' table the same way, each part naming its texture at
// part + part[+0x10] + 8, and a texture block ("TTDM", count at +0x44).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::test::fx {

struct PieceModelShape {
  uint32_t sections = 2;
  std::string pieceName = "WGT_eff";
  std::vector<uint32_t> indices = {43, 40, 47, 41, 46, 42, 45, 44};  // one per part
  uint32_t textureCount = 48;
};

// Where the layout puts things (offsets from the model's start).
inline constexpr uint32_t kModelBytes = 0x1000;
inline constexpr uint32_t kSectionTable = 0x40;
inline constexpr uint32_t kGeometry = 0x100;
inline constexpr uint32_t kPieceObject = kGeometry + 0x100;  // the second object; the first is "BODY"
inline constexpr uint32_t kFirstPart = kPieceObject + 0x80;
inline constexpr uint32_t kPartBytes = 0x20;
inline constexpr uint32_t kTextures = 0x800;

// Writes the layout over bytes [0, kModelBytes) and the size word as given, leaving the
// 16 header bytes at 80..95 (a known costume's identity) as they are.
void LayPieceModel(uint8_t* model, uint32_t sizeWord, const PieceModelShape& shape);

// The pieces texture list: size word, count, table at tableAt, the entries given.
inline constexpr uint32_t kListBytes = 0x400;
void LayPieceList(uint8_t* list, uint32_t sizeWord, uint32_t tableAt, const std::vector<uint32_t>& entries);

}  // namespace vesk::test::fx
