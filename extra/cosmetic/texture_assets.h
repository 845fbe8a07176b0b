// The host textures the texture hook recognises: each by its file size and the FNV-1a
// digest of the whole file, and what is done to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vesk::extra::Cosmetic {

enum class TextureAsset : uint8_t {
  kLifeBar,
  kSelectionStrip,
  kSelectionPicture,
  kSmallImageA,
  kStripA,
  kSmallImageB,
  kStripB,
};
inline constexpr size_t kTextureAssetCount = 7;

// The asset files are texture files of a 128-byte header and the pixels of one level.
inline constexpr uint32_t kStripFileSize = 8320;          // 256 x 8 A8R8G8B8
inline constexpr uint32_t kSmallImageAFileSize = 4276;    // 122 x 34 L8
inline constexpr uint32_t kSmallImageBFileSize = 81824;   // 552 x 148 L8
inline constexpr uint32_t kSelectionFileSize = 921728;    // 1280 x 720 L8

// Only the digests of the shipped game's files could tell them; none is known, so each
// is empty and never matches: the plug-in recognises no texture.
inline constexpr std::optional<uint32_t> kLifeBarDigest{};
inline constexpr std::optional<uint32_t> kSelectionStripDigest{};
inline constexpr std::optional<uint32_t> kSelectionPictureDigest{};
inline constexpr std::optional<uint32_t> kSmallImageADigest{};
inline constexpr std::optional<uint32_t> kStripADigest{};
inline constexpr std::optional<uint32_t> kSmallImageBDigest{};
inline constexpr std::optional<uint32_t> kStripBDigest{};

struct AssetRow {
  TextureAsset asset;
  uint32_t fileSize;
};
// In the order the recognition tries them.
inline constexpr std::array<AssetRow, kTextureAssetCount> kAssetRows{{
    {TextureAsset::kLifeBar, kStripFileSize},
    {TextureAsset::kSelectionStrip, kStripFileSize},
    {TextureAsset::kSelectionPicture, kSelectionFileSize},
    {TextureAsset::kSmallImageA, kSmallImageAFileSize},
    {TextureAsset::kStripA, kStripFileSize},
    {TextureAsset::kSmallImageB, kSmallImageBFileSize},
    {TextureAsset::kStripB, kStripFileSize},
}};

using AssetDigests = std::array<std::optional<uint32_t>, kTextureAssetCount>;
inline constexpr AssetDigests kAssetDigests{kLifeBarDigest,     kSelectionStripDigest, kSelectionPictureDigest,
                                            kSmallImageADigest, kStripADigest,         kSmallImageBDigest,
                                            kStripBDigest};

// Only these sizes are digested at all.
bool IsCandidateSize(size_t size);

// Whether some asset of this size has a known digest: without one, no file of the size is
// worth digesting.
bool AnyDigestForSize(size_t size, const AssetDigests& digests);

// The first asset whose size and digest both match; none otherwise.
std::optional<TextureAsset> MatchDigest(size_t size, uint32_t digest, const AssetDigests& digests);

// The first asset whose size and digest both match the file; none for any other file.
std::optional<TextureAsset> RecogniseTexture(std::span<const uint8_t> file, const AssetDigests& digests);

// What the texture of each asset must be when it is locked.
struct LockShape {
  uint32_t width;
  uint32_t height;
  uint32_t format;  // a D3DFORMAT value
};
inline constexpr uint32_t kFormatA8R8G8B8 = 21;
inline constexpr uint32_t kFormatL8 = 50;
inline constexpr LockShape kStripShape{256, 8, kFormatA8R8G8B8};
inline constexpr LockShape kPictureShape{1280, 720, kFormatL8};
inline constexpr LockShape kSmallImageAShape{122, 34, kFormatL8};
inline constexpr LockShape kSmallImageBShape{552, 148, kFormatL8};
LockShape ShapeOf(TextureAsset asset);

inline constexpr uint32_t kTextureFileHeader = 128;
constexpr uint32_t FileSizeOf(const LockShape& shape, uint32_t bytesPerPixel) {
  return kTextureFileHeader + shape.width * shape.height * bytesPerPixel;
}
static_assert(FileSizeOf(kStripShape, 4) == kStripFileSize);
static_assert(FileSizeOf(kPictureShape, 1) == kSelectionFileSize);
static_assert(FileSizeOf(kSmallImageAShape, 1) == kSmallImageAFileSize);
static_assert(FileSizeOf(kSmallImageBShape, 1) == kSmallImageBFileSize);

}  // namespace vesk::extra::Cosmetic
