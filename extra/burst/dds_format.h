// The one DDS shape the burst uses: 128 x 128 pixels, one mipmap, DXT5, no header
// extension. Offsets are from the file's start; every value is a little-endian u32
// except the two four-character codes.
#pragma once

#include <cstdint>

namespace vesk::extra::ddsformat {

inline constexpr uint32_t kSide = 128;
inline constexpr uint32_t kBlockSide = 4;
inline constexpr uint32_t kBlocksPerSide = kSide / kBlockSide;  // 32
inline constexpr uint32_t kBlockBytes = 16;
inline constexpr uint32_t kDataOffset = 128;
inline constexpr uint32_t kLinearSize = kBlocksPerSide * kBlocksPerSide * kBlockBytes;  // 16,384
inline constexpr uint32_t kFileBytes = kDataOffset + kLinearSize;                       // 16,512

inline constexpr uint8_t kMagic[4] = {'D', 'D', 'S', ' '};
inline constexpr uint8_t kFourCc[4] = {'D', 'X', 'T', '5'};

inline constexpr uint32_t kMagicAt = 0;
inline constexpr uint32_t kHeaderSizeAt = 4;
inline constexpr uint32_t kFlagsAt = 8;
inline constexpr uint32_t kHeightAt = 12;
inline constexpr uint32_t kWidthAt = 16;
inline constexpr uint32_t kLinearSizeAt = 20;
inline constexpr uint32_t kDepthAt = 24;
inline constexpr uint32_t kMipmapCountAt = 28;
inline constexpr uint32_t kPixelFormatSizeAt = 76;
inline constexpr uint32_t kPixelFormatFlagsAt = 80;
inline constexpr uint32_t kFourCcAt = 84;
inline constexpr uint32_t kCapsAt = 108;
inline constexpr uint32_t kCaps2At = 112;

inline constexpr uint32_t kHeaderSize = 124;
// caps, height, width, pixel format, linear size
inline constexpr uint32_t kFlags = 0x81007;
inline constexpr uint32_t kPixelFormatSize = 32;
inline constexpr uint32_t kFourCcFlag = 4;
inline constexpr uint32_t kCapsTexture = 0x1000;

}  // namespace vesk::extra::ddsformat
