/*
 * Builds a common pool and a raw pool for the merge tests, then reads textures and the raw base
 * back out of a pool. BuildArchive fills the raw pool first, because the LHeader copies its first
 * 12 bytes and the TTDL takes its offsets, sizes and payload. It then builds the LHeader and then
 * the TTDM, whose TTDH must come before its TTDL since the TTDL's place follows the TTDH's size.
 * Every write goes through vector::at, so a capacity too small throws std::out_of_range instead of
 * writing past the end.
 */
#include "archive_builder.h"

#include <cstring>

namespace vesk::test {
namespace {

constexpr uint8_t kTmc[4] = {'T', 'M', 'C', 0};
// kOther begins with the same three letters as kTmc; only the fourth byte and on tell them apart.
constexpr uint8_t kOther[8] = {'T', 'M', 'C', 'M', 0, 0, 0, 0};
constexpr uint8_t kLHeader[8] = {'L', 'H', 'e', 'a', 'd', 'e', 'r', 0};
constexpr uint8_t kTtdm[8] = {'T', 'T', 'D', 'M', 0, 0, 0, 0};
constexpr uint8_t kTtdh[8] = {'T', 'T', 'D', 'H', 0, 0, 0, 0};
constexpr uint8_t kTtdl[8] = {'T', 'T', 'D', 'L', 0, 0, 0, 0};
constexpr uint8_t kDds[4] = {'D', 'D', 'S', ' '};

// Three header words of the raw pool; the LHeader keeps a copy of all 12 bytes at h+64.
constexpr uint32_t kRawWord0 = 0x574152A1;
constexpr uint32_t kRawWord2 = 0x0C0FFEE0;

// Little-endian, one byte at a time through at(), so an offset past the end throws.
void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Only the last byte of the range is checked before memcpy; if it lies past the end,
// std::out_of_range is thrown and nothing is written.
void PutTag(std::vector<uint8_t>& bytes, uint32_t at, const uint8_t* tag, size_t size) {
  (void)bytes.at(at + size - 1);  // in range
  std::memcpy(&bytes[at], tag, size);
}

// Files of 128 to 176 bytes, 4 bytes apart, each with its own filler after the DDS
// magic and header size.
void BuildRaw(Archive& a, uint32_t count) {
  // Offsets are relative to rawBase, so with rawBase 20 and the cursor starting at 4, file 0
  // begins at raw byte 24.
  a.rawBase = 20;
  uint32_t cursor = 4;
  for (uint32_t k = 0; k < count; ++k) {
    // k % 7 cycles the sizes 128, 136, ..., 176; file 1 then starts at offset 4 + 128 + 4 = 136.
    const uint32_t size = 128 + 8 * (k % 7);
    a.offsets.push_back(cursor);
    a.sizes.push_back(size);
    const uint32_t at = a.rawBase + cursor;
    PutTag(a.raw, at, kDds, sizeof kDds);
    Put(a.raw, at + 4, 124);
    // Bytes from 8 on are k * 7 + i cut to a byte, so neighbouring files hold different filler.
    for (uint32_t i = 8; i < size; ++i) a.raw.at(at + i) = static_cast<uint8_t>(k * 7 + i);
    cursor += size + 4;
  }
  // payload lies 6 bytes past the cursor, which already includes the last file's 4-byte gap, and
  // rawSize 3 bytes past that.
  a.payload = cursor + 6;
  a.rawSize = a.rawBase + a.payload + 3;
  Put(a.raw, 0, kRawWord0);
  Put(a.raw, 4, a.rawSize);
  Put(a.raw, 8, kRawWord2);
}

void BuildLHeader(Archive& a) {
  a.lheaderSize = 96;
  a.payloadField = 80;
  a.rawBaseField = 88;
  // The field places 88 and 80 are also written at h+32 and h+36; ReadRawBase follows h+32 to
  // reach the raw base.
  const uint32_t h = a.lheader;
  PutTag(a.pool, h, kLHeader, sizeof kLHeader);
  Put(a.pool, h + 12, 80);
  Put(a.pool, h + 16, a.lheaderSize);
  Put(a.pool, h + 20, 1);
  Put(a.pool, h + 24, 1);
  Put(a.pool, h + 32, a.rawBaseField);
  Put(a.pool, h + 36, a.payloadField);
  // Copies the raw pool's three header words to h+64 through h+75.
  for (uint32_t i = 0; i < 12; ++i) a.pool.at(h + 64 + i) = a.raw.at(i);
  Put(a.pool, h + a.rawBaseField, a.rawBase);
  Put(a.pool, h + a.payloadField, a.payload);
}

// TTDH: record table at 72, then 8 bytes, then the records, last texture first.
void BuildTtdh(Archive& a, uint32_t count) {
  // The TTDH always sits 48 bytes into its TTDM.
  a.ttdh = a.ttdm + 48;
  a.recordTable = 72;
  // For the default 214 textures the records start at 72 + 856 + 8 = 936, and the TTDH is 936 +
  // 3424 + 4 = 4364 bytes.
  const uint32_t first = a.recordTable + 4 * count + 8;
  a.ttdhSize = first + 16 * count + 4;
  const uint32_t H = a.ttdh;
  PutTag(a.pool, H, kTtdh, sizeof kTtdh);
  Put(a.pool, H + 12, 48);
  Put(a.pool, H + 16, a.ttdhSize);
  Put(a.pool, H + 20, count);
  Put(a.pool, H + 24, count);
  Put(a.pool, H + 32, a.recordTable);
  for (uint32_t k = 0; k < count; ++k) {
    // Texture k's record sits in slot count-1-k, so texture 0's is last (4344 for 214), while the
    // table at 72 still lists them in texture order.
    const uint32_t record = first + 16 * (count - 1 - k);
    a.records.push_back(record);
    Put(a.pool, H + a.recordTable + 4 * k, record);
    Put(a.pool, H + record, 1);
    Put(a.pool, H + record + 4, k);
    // Words 4, 8 and 12 carry k, so a record read from the wrong slot shows up in a comparison.
    Put(a.pool, H + record + 8, 0xA5000000 + k);
    Put(a.pool, H + record + 12, 0x5A000000 + k);
  }
}

// TTDL 8 bytes after the TTDH: offset table at 96, size table 4 bytes after it.
void BuildTtdl(Archive& a, uint32_t count) {
  // For 214 textures: 48 + 4364 + 8 = 4420 from the TTDM start.
  a.ttdlOffset = 48 + a.ttdhSize + 8;
  a.ttdl = a.ttdm + a.ttdlOffset;
  a.offsetTable = 96;
  // For 214 textures the size table is at 96 + 856 + 4 = 956 and the TTDL is 956 + 856 + 12 = 1824
  // bytes.
  a.sizeTable = a.offsetTable + 4 * count + 4;
  a.ttdlSize = a.sizeTable + 4 * count + 12;
  const uint32_t L = a.ttdl;
  PutTag(a.pool, L, kTtdl, sizeof kTtdl);
  Put(a.pool, L + 12, 80);
  Put(a.pool, L + 16, a.ttdlSize);
  // The count is written at 20, 24 and 64.
  Put(a.pool, L + 20, count);
  Put(a.pool, L + 24, count);
  Put(a.pool, L + 64, count);
  Put(a.pool, L + 32, a.offsetTable);
  Put(a.pool, L + 36, a.sizeTable);
  // payload comes from the raw pool, so BuildRaw must have run first.
  Put(a.pool, L + 68, a.payload);
  for (uint32_t k = 0; k < count; ++k) {
    Put(a.pool, L + a.offsetTable + 4 * k, a.offsets[k]);
    Put(a.pool, L + a.sizeTable + 4 * k, a.sizes[k]);
  }
}

void BuildTtdm(Archive& a, uint32_t count) {
  // Order matters: BuildTtdl reads the ttdhSize that BuildTtdh sets.
  BuildTtdh(a, count);
  BuildTtdl(a, count);
  // For 214 textures: 4420 + 1824 = 6244.
  a.ttdmSize = a.ttdlOffset + a.ttdlSize;
  PutTag(a.pool, a.ttdm, kTtdm, sizeof kTtdm);
  Put(a.pool, a.ttdm + 12, 48);
  Put(a.pool, a.ttdm + 16, a.ttdmSize);
  // t+40 holds the TTDL offset, which ReadTextures follows.
  Put(a.pool, a.ttdm + 40, a.ttdlOffset);
}

}  // namespace

// Little-endian read; the 64-bit offset keeps at + i from wrapping before at() checks it.
uint32_t U32At(const std::vector<uint8_t>& bytes, uint64_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
  return value;
}

uint32_t Archive::Common(uint32_t at) const { return U32At(pool, at); }
void Archive::SetCommon(uint32_t at, uint32_t value) { Put(pool, at, value); }
uint32_t Archive::Raw(uint32_t at) const { return U32At(raw, at); }
void Archive::SetRaw(uint32_t at, uint32_t value) { Put(raw, at, value); }

Archive BuildArchive(const ArchiveLayout& layout) {
  Archive a{};
  // Both pools start zeroed at their full capacities, so every byte that is not written stays 0.
  a.pool.assign(layout.poolCapacity, 0);
  a.raw.assign(layout.rawCapacity, 0);
  BuildRaw(a, layout.count);

  // Children: another kind of child, the LHeader, the TTDM, then the duplicates asked for.
  std::vector<uint32_t> children = {96, 112};
  // The extra child sits at 96, ahead of the two that matter; the child table at 64 ends by 84
  // even with five entries, so it stays before it.
  PutTag(a.pool, 96, kOther, sizeof kOther);
  a.lheader = 112;
  BuildLHeader(a);
  // The LHeader at 112 is 96 bytes long, so the TTDM starts at 208.
  a.ttdm = a.lheader + a.lheaderSize;
  children.push_back(a.ttdm);
  BuildTtdm(a, layout.count);
  uint32_t end = a.ttdm + a.ttdmSize;
  if (layout.secondTtdm) {
    // The duplicate is a byte copy; its offsets are all relative to its own start, so it reads as
    // a complete TTDM at its new place.
    std::memmove(&a.pool.at(end), &a.pool.at(a.ttdm), a.ttdmSize);
    children.push_back(end);
    end += a.ttdmSize;
  }
  if (layout.secondLHeader) {
    std::memmove(&a.pool.at(end), &a.pool.at(a.lheader), a.lheaderSize);
    children.push_back(end);
    end += a.lheaderSize;
  }
  // The block ends 4 bytes after the last child: with 214 textures and no duplicates, 208 + 6244 +
  // 4 = 6456.
  a.blockSize = end + 4;
  a.childTable = 64;
  a.children = static_cast<uint32_t>(children.size());

  PutTag(a.pool, 0, kTmc, sizeof kTmc);
  Put(a.pool, 4, 0x01020304);
  Put(a.pool, 12, 48);
  Put(a.pool, 16, a.blockSize);
  // The child count goes to both 20 and 24; the readers here loop on 24.
  Put(a.pool, 20, a.children);
  Put(a.pool, 24, a.children);
  Put(a.pool, 32, a.childTable);
  Put(a.pool, 56, 4);
  for (uint32_t i = 0; i < a.children; ++i) Put(a.pool, a.childTable + 4 * i, children[i]);
  return a;
}

// Returns the word at the first LHeader child's own rawBase field pointer, so with a second
// LHeader the one at 112 wins; returns 0 when no child matches.
uint32_t ReadRawBase(const std::vector<uint8_t>& pool) {
  const uint32_t table = U32At(pool, 32);
  for (uint32_t i = 0; i < U32At(pool, 24); ++i) {
    const uint32_t child = U32At(pool, table + 4 * i);
    if (std::memcmp(&pool.at(child), kLHeader, sizeof kLHeader) == 0) return U32At(pool, child + U32At(pool, child + 32));
  }
  return 0;
}

std::vector<TextureEntry> ReadTextures(const std::vector<uint8_t>& pool) {
  const uint32_t table = U32At(pool, 32);
  uint32_t t = 0;
  for (uint32_t i = 0; i < U32At(pool, 24); ++i) {
    const uint32_t child = U32At(pool, table + 4 * i);
    // Later matches overwrite t, so the last TTDM in the child table is the one read.
    if (std::memcmp(&pool.at(child), kTtdm, sizeof kTtdm) == 0) t = child;
  }
  // The TTDH is taken at t+48 directly; the TTDL is found through the offset at t+40.
  const uint32_t H = t + 48;
  const uint32_t L = t + U32At(pool, t + 40);
  const uint32_t count = U32At(pool, H + 24);
  std::vector<TextureEntry> textures(count);
  for (uint32_t k = 0; k < count; ++k) {
    // Records are reached through the table, which undoes the reversed layout: entry k yields
    // texture k's record.
    const uint32_t record = U32At(pool, H + U32At(pool, H + 32) + 4 * k);
    std::memcpy(textures[k].record, &pool.at(H + record), 16);
    textures[k].offset = U32At(pool, L + U32At(pool, L + 32) + 4 * k);
    textures[k].size = U32At(pool, L + U32At(pool, L + 36) + 4 * k);
  }
  return textures;
}

}  // namespace vesk::test
