// A small host common archive for the merge tests: a common pool holding a TMC block
// and a raw pool holding K texture files, laid out as the host's format allows but not
// as the merge itself would lay them out (other table offsets, gaps, records in reverse
// order, a child before the two that matter), so that a test sees the merge follow the
// archive's own offsets. Each field's place is kept so that a test can break one rule.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::test {

struct ArchiveLayout {
  uint32_t count = 214;
  uint32_t poolCapacity = 0x20000;
  uint32_t rawCapacity = 0x80000;
  bool secondTtdm = false;
  bool secondLHeader = false;
};

struct TextureEntry {
  uint8_t record[16];
  uint32_t offset;
  uint32_t size;
};

struct Archive {
  std::vector<uint8_t> pool;  // poolCapacity bytes
  std::vector<uint8_t> raw;   // rawCapacity bytes

  // Common block (offsets from its start).
  uint32_t blockSize;   // S
  uint32_t childTable;  // O
  uint32_t children;    // N
  uint32_t lheader;     // h
  uint32_t lheaderSize;
  uint32_t rawBaseField;  // b, from h
  uint32_t payloadField;  // a, from h
  uint32_t ttdm;          // t
  uint32_t ttdmSize;      // Ts
  uint32_t ttdlOffset;    // l, from t
  uint32_t ttdh;          // t + 48
  uint32_t ttdhSize;      // Hs
  uint32_t ttdl;          // t + l
  uint32_t ttdlSize;      // Ls
  uint32_t recordTable;   // r, from the TTDH
  uint32_t offsetTable;   // from the TTDL
  uint32_t sizeTable;     // from the TTDL
  std::vector<uint32_t> records;  // record k, from the TTDH

  // Raw pool.
  uint32_t rawSize;
  uint32_t rawBase;
  uint32_t payload;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> sizes;

  uint32_t Common(uint32_t at) const;
  void SetCommon(uint32_t at, uint32_t value);
  uint32_t Raw(uint32_t at) const;
  void SetRaw(uint32_t at, uint32_t value);
};

Archive BuildArchive(const ArchiveLayout& layout = {});

// The textures of the archive in pool as its own child table, TTDM child and tables
// say, without checking anything (the archive must be well formed).
std::vector<TextureEntry> ReadTextures(const std::vector<uint8_t>& pool);
// Raw base of the archive, from its LHeader child.
uint32_t ReadRawBase(const std::vector<uint8_t>& pool);

uint32_t U32At(const std::vector<uint8_t>& bytes, uint64_t at);

}  // namespace vesk::test
