/*
 * Lays a costume model and a pieces texture list into buffers supplied by the caller, laid out as
 * the tests read the host's layout. LayPieceModel clears its region, writes the tag, size word and
 * section table, then a geometry block with a BODY object and the piece object, whose parts each
 * name a texture index, and finally the texture block's count. It leaves the identity header at
 * 80..95 unchanged. LayPieceList zeroes the whole list and writes its header and entry table.
 */
#include "tests/extra_costume_effects/piece_model.h"

#include <cstring>

namespace vesk::test::fx {
namespace {

// The 16 identity bytes at 80..95. The two clears below skip them, so a known costume's identity
// survives a relayout.
constexpr uint32_t kHeaderStart = 80;
constexpr uint32_t kHeaderEnd = 96;

void Put(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
void PutText(uint8_t* at, const std::string& text) { std::memcpy(at, text.data(), text.size()); }

}  // namespace

void LayPieceModel(uint8_t* model, uint32_t sizeWord, const PieceModelShape& shape) {
  // Bytes 0x00..0x1F are not cleared. Outside the tag, size word and count written below, they
  // keep what they held before.
  std::memset(model + 0x20, 0, kHeaderStart - 0x20);
  std::memset(model + kHeaderEnd, 0, kModelBytes - kHeaderEnd);
  PutText(model, std::string("TMC\0", 4));
  Put(model + 0x10, sizeWord);
  Put(model + 0x14, shape.sections);
  Put(model + 0x20, kSectionTable);
  Put(model + kSectionTable, kGeometry);
  Put(model + kSectionTable + 4, kTextures);

  uint8_t* geometry = model + kGeometry;
  PutText(geometry, "MdlGeo");
  // The geometry block holds two objects. Its table sits at +0x30 (the offset stored at +0x20),
  // with BODY at +0x40 first and the piece object second.
  Put(geometry + 0x14, 2);
  Put(geometry + 0x20, 0x30);
  Put(geometry + 0x30, 0x40);                      // BODY
  Put(geometry + 0x34, kPieceObject - kGeometry);  // the piece object
  PutText(geometry + 0x40, "ObjGeo");
  PutText(geometry + 0x40 + 0x50, std::string("BODY\0", 5));

  uint8_t* object = model + kPieceObject;
  PutText(object, "ObjGeo");
  PutText(object + 0x50, shape.pieceName + std::string(1, '\0'));
  Put(object + 0x14, static_cast<uint32_t>(shape.indices.size()));
  Put(object + 0x20, 0x60);
  for (uint32_t k = 0; k < shape.indices.size(); ++k) {
    // The part's offset is counted from the object. For example, k = 2 gives 0x80 + 0x40 = 0xC0,
    // which is model offset 0x2C0.
    const uint32_t part = kFirstPart - kPieceObject + kPartBytes * k;
    Put(object + 0x60 + 4 * k, part);
    // A used word of 1, then the offset 0x0C, so a reader finds the index at part + 0x0C + 8,
    // which is part + 0x14.
    Put(object + part + 0x0C, 1);
    Put(object + part + 0x10, 0x0C);  // the index at part + 0x0C + 8
    Put(object + part + 0x14, shape.indices[k]);
  }

  uint8_t* textures = model + kTextures;
  PutText(textures, "TTDM");
  Put(textures + 0x44, shape.textureCount);
}

void LayPieceList(uint8_t* list, uint32_t sizeWord, uint32_t tableAt, const std::vector<uint32_t>& entries) {
  std::memset(list, 0, kListBytes);
  PutText(list, std::string("TMC\0", 4));
  Put(list + 0x10, sizeWord);
  Put(list + 0x14, static_cast<uint32_t>(entries.size()));
  Put(list + 0x20, tableAt);
  // Entry i goes at tableAt + 4i. For the tests' table at 0x30, four entries end exactly at 0x40.
  for (uint32_t i = 0; i < entries.size(); ++i) Put(list + tableAt + 4 * i, entries[i]);
}

}  // namespace vesk::test::fx
