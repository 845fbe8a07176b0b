// Adds the burst's three textures to the host's common effect archive while it is still
// bytes in the host's two pools, just before the host builds its textures from it, so
// that they get three new indices at the end of the common texture table.
//
// Everything here is pure: it reads and writes only the buffers it is given and keeps
// no state. Either every check passes and the pools hold the merged archive, or the
// call refuses with one fixed message and neither pool has been touched.
#pragma once

#include <cstdint>

namespace vesk::extra::ridod {

inline constexpr int kAppendedTextures = 3;

// One borrowed byte span.
struct Bytes {
  const uint8_t* data;
  uint32_t size;
};

struct MergeResult {
  uint32_t countBefore;
  uint32_t countAfter;  // countBefore + 3
  uint32_t commonSize;  // new size of the common block
  uint32_t rawSize;     // new bytes in use of the raw pool
  uint32_t ttdmOffset;  // the rebuilt TTDM child, from the common block's start
  uint32_t textureIndex[kAppendedTextures];
};
static_assert(sizeof(MergeResult) == 32);

// What the merge read of the raw-data header and its mirror, for the log; filled once
// the LHeader child was read, all zero before.
struct MergeDiagnostics {
  uint32_t rawBase;
  uint32_t payload;
  uint32_t rawHeader[3];  // raw pool words 0, 1, 2
  uint32_t mirror[3];     // the LHeader child's copy of them
  uint8_t filled;
  uint8_t mismatch;  // the 12 bytes differ
};

namespace detail {

// True when span is a texture the merge accepts: a 16,512-byte DDS file of 128 x 128
// DXT5 pixels, one mipmap, no depth, no cube or volume caps.
bool dds(Bytes span);

}  // namespace detail

// Appends textures[0..2] to the archive in pool (the common block) and raw (the texture
// files). result, errorText and diagnostics may each be null. errorText is set to null
// first and, on failure, to the refusal's message. expectedCount 0 accepts an archive of
// 214 or 225 textures, any other value only that many.
bool AppendImpactTextures(uint8_t* pool, uint32_t poolCapacity, uint8_t* raw, uint32_t rawCapacity,
                          const Bytes* textures, MergeResult* result, const char** errorText,
                          uint32_t expectedCount, MergeDiagnostics* diagnostics);

}  // namespace vesk::extra::ridod
