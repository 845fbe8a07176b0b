// Reading the host's common effect archive as far as the texture merge needs it.
//
// Two buffers hold it. The common pool starts with a "TMC" block whose child table
// points at the children; two of them matter here: the LHeader child, which says where
// the texture files start in the raw pool and mirrors the raw pool's 12-byte header,
// and the TTDM child, whose TTDH sub-block holds the texture records and whose TTDL
// sub-block the offset and size of each texture file. The raw pool holds its bytes in
// use at word 1 and the files at raw base + their offset.
#pragma once

#include <cstdint>

#include "extra/burst/common_merge.h"

namespace vesk::extra::ridod::detail {

// Where the fields the merge reads and rewrites lie, all offsets from the start of the
// common block except where named otherwise.
struct ArchiveLayout {
  uint32_t blockSize;     // S
  uint32_t childTable;    // O
  uint32_t ttdmEntry;     // index of the TTDM child in the child table
  uint32_t ttdm;          // t
  uint32_t lheader;       // h
  uint32_t payloadField;  // a, from h
  uint32_t rawSize;       // raw pool word 1
  uint32_t rawBase;
  uint32_t payload;
  uint32_t ttdmSize;     // Ts
  uint32_t ttdlOffset;   // l, from t
  uint32_t ttdhSize;     // Hs
  uint32_t ttdlSize;     // Ls
  uint32_t count;        // K
  uint32_t recordTable;  // r, from the TTDH sub-block
  uint32_t offsetTable;  // from the TTDL sub-block
  uint32_t sizeTable;    // from the TTDL sub-block
};

// Offsets inside the children and sub-blocks, and the values they must hold.
inline constexpr uint32_t kBlockSizeAt = 16;
inline constexpr uint32_t kTtdhAt = 48;  // the TTDH sub-block, from t
// Bytes of each head that the merge carries over into the rebuilt TTDM child; the
// TTDM's and the TTDL's heads are as long as their header-size fields say, the TTDH's
// head runs on to where its record table may start.
inline constexpr uint32_t kTtdmHead = 48;
inline constexpr uint32_t kTtdhHead = 64;
inline constexpr uint32_t kTtdlHead = 80;
inline constexpr uint32_t kCountAt = 20;  // first copy in TTDH and TTDL
inline constexpr uint32_t kCountSecondAt = 24;
inline constexpr uint32_t kTtdlCountThirdAt = 64;
inline constexpr uint32_t kTtdlPayloadAt = 68;
inline constexpr uint32_t kTableAt = 32;       // TTDH record table, TTDL offset table
inline constexpr uint32_t kSizeTableAt = 36;   // TTDL size table
inline constexpr uint32_t kTtdlOffsetAt = 40;  // from t
inline constexpr uint32_t kMirrorAt = 64;      // from h: raw pool words 0, 1, 2
inline constexpr uint32_t kRawSizeAt = 4;      // raw pool word 1
inline constexpr uint32_t kRecordBytes = 16;
inline constexpr uint32_t kRecordTag = 1;

// Reads and checks the archive (every check after the pools' own bounds and overlap, up
// to the existing texture files). Null when it is as the merge needs it, with layout
// filled; else the refusal's message. diagnostics, when given, is filled once the
// LHeader child has been read.
const char* ReadArchive(const uint8_t* pool, uint32_t poolCapacity, const uint8_t* raw, uint32_t rawCapacity,
                        uint32_t expectedCount, ArchiveLayout& layout, MergeDiagnostics* diagnostics);

uint32_t ReadU32(const uint8_t* at);
void WriteU32(uint8_t* at, uint32_t value);

}  // namespace vesk::extra::ridod::detail
