/*
 * Recognises host texture files in two steps: a cheap size check, then the FNV-1a digest of the
 * whole file, compared with the digest known for each asset of that size. ShapeOf gives the lock
 * shape each recognised asset needs.
 */
#include "extra/cosmetic/texture_assets.h"

#include "common/data/hash.h"

namespace vesk::extra::Cosmetic {

bool IsCandidateSize(size_t size) {
  return size == kSmallImageAFileSize || size == kStripFileSize || size == kSmallImageBFileSize ||
         size == kSelectionFileSize;
}

// Lets the caller skip hashing entirely when no asset of this size has a digest to compare with.
bool AnyDigestForSize(size_t size, const AssetDigests& digests) {
  for (const AssetRow& row : kAssetRows) {
    if (row.fileSize == size && digests[static_cast<size_t>(row.asset)]) return true;
  }
  return false;
}

std::optional<TextureAsset> MatchDigest(size_t size, uint32_t digest, const AssetDigests& digests) {
  for (const AssetRow& row : kAssetRows) {
    const std::optional<uint32_t>& expected = digests[static_cast<size_t>(row.asset)];
    // Rows are tried in kAssetRows order, so if two strip-sized assets had the same digest the
    // earlier row would win.
    if (row.fileSize == size && expected && *expected == digest) return row.asset;
  }
  return std::nullopt;
}

std::optional<TextureAsset> RecogniseTexture(std::span<const uint8_t> file, const AssetDigests& digests) {
  if (!AnyDigestForSize(file.size(), digests)) return std::nullopt;
  return MatchDigest(file.size(), Fnv1a32(file.data(), file.size()), digests);
}

LockShape ShapeOf(TextureAsset asset) {
  switch (asset) {
    case TextureAsset::kSelectionPicture:
      return kPictureShape;
    case TextureAsset::kSmallImageA:
      return kSmallImageAShape;
    case TextureAsset::kSmallImageB:
      return kSmallImageBShape;
    // The four 256 x 8 assets all fall through to the strip shape.
    case TextureAsset::kLifeBar:
    case TextureAsset::kSelectionStrip:
    case TextureAsset::kStripA:
    case TextureAsset::kStripB:
      break;
  }
  return kStripShape;
}

}  // namespace vesk::extra::Cosmetic
