#include "extra/cosmetic/texture_assets.h"

#include "common/data/hash.h"

namespace vesk::extra::Cosmetic {

bool IsCandidateSize(size_t size) {
  return size == kSmallImageAFileSize || size == kStripFileSize || size == kSmallImageBFileSize ||
         size == kSelectionFileSize;
}

std::optional<TextureAsset> RecogniseTexture(std::span<const uint8_t> file, const AssetDigests& digests) {
  if (!IsCandidateSize(file.size())) return std::nullopt;
  const uint32_t digest = Fnv1a32(file.data(), file.size());
  for (const AssetRow& row : kAssetRows) {
    const std::optional<uint32_t>& expected = digests[static_cast<size_t>(row.asset)];
    if (row.fileSize == file.size() && expected && *expected == digest) return row.asset;
  }
  return std::nullopt;
}

LockShape ShapeOf(TextureAsset asset) {
  switch (asset) {
    case TextureAsset::kSelectionPicture:
      return kPictureShape;
    case TextureAsset::kSmallImageA:
      return kSmallImageAShape;
    case TextureAsset::kSmallImageB:
      return kSmallImageBShape;
    case TextureAsset::kLifeBar:
    case TextureAsset::kSelectionStrip:
    case TextureAsset::kStripA:
    case TextureAsset::kStripB:
      break;
  }
  return kStripShape;
}

}  // namespace vesk::extra::Cosmetic
