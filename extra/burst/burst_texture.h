// The burst's particle textures, made in memory: for each kind a complete DDS file of
// 128 x 128 DXT5 pixels whose colour is the silhouette's coverage as a grey level and
// whose alpha is the coverage over a faint circular glow.
#pragma once

#include <cstdint>

#include "extra/burst/dds_format.h"

namespace vesk::extra::cb {

inline constexpr uint32_t kTextureBytes = ddsformat::kFileBytes;  // 16,512

// Writes the whole file of kind (kChip, kSliver or kShard) into out, which holds
// kTextureBytes, and returns out. Another kind or a null out writes nothing and gives
// null.
uint8_t* texture(uint8_t* out, int kind);

// The 16 bytes of one DXT5 block from its pixels' alpha and grey levels (0..255, row by
// row), as the burst encodes them.
void EncodeBlock(const uint8_t alpha[16], const uint8_t grey[16], uint8_t out[16]);

}  // namespace vesk::extra::cb
