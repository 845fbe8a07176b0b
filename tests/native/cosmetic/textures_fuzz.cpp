// libFuzzer target: texture files of the sizes the cosmetic thread looks at, given to
// its recognition and to the colour strip's reader, each judged by a reading written
// apart from the product's, straight from the layout: FNV-1a over every byte, the asset
// table's sizes in its order, row 2 of a 256-pixel-wide A8R8G8B8 level after a 128-byte
// header, and the old logo's colour rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extra/cosmetic/selection_logo.h"
#include "extra/cosmetic/texture_assets.h"

namespace {

using namespace vesk::extra::Cosmetic;

constexpr size_t kSizes[8] = {4276, 8320, 81824, 921728, 4275, 8321, 0, 0};
constexpr size_t kRawInput = 7;
// The asset table as the recognition tries it: life bar, selection strip, selection
// picture, small image A, strip A, small image B, strip B.
constexpr size_t kAssetSizes[7] = {8320, 8320, 921728, 4276, 8320, 81824, 8320};

uint32_t Digest(const std::vector<uint8_t>& file) {
  uint32_t h = 2166136261u;
  for (uint8_t byte : file) {
    h ^= byte;
    h *= 16777619u;
  }
  return h;
}

int ReferenceAsset(const std::vector<uint8_t>& file, uint8_t expectMask, uint32_t digest) {
  for (int i = 0; i < 7; ++i) {
    if (file.size() == kAssetSizes[i] && (expectMask >> i & 1) != 0 && Digest(file) == digest) return i;
  }
  return -1;
}

bool ReferenceMark(uint32_t colour) {
  const uint32_t a = colour >> 24, r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
  const uint32_t stronger = g > b ? g : b;
  return a >= 16 && r > 39 && r >= 2 * stronger + 10;
}

void CheckStrip(const uint8_t* data, size_t size) {
  SelectionColours colours;
  colours.colours.fill(0x5A5A5A5A);
  colours.markers.fill(0x5A);
  const bool read = CaptureColourStrip(std::span(data, size), colours);
  const size_t rowAt = 128 + 2 * 256 * 4;
  if (read != (size >= rowAt + 1024)) std::abort();
  for (size_t i = 0; i < 256; ++i) {
    if (!read) {
      if (colours.colours[i] != 0x5A5A5A5A || colours.markers[i] != 0x5A) std::abort();
      continue;
    }
    const uint8_t* p = data + rowAt + 4 * i;
    const uint32_t colour = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (colours.colours[i] != colour) std::abort();
    if ((colours.markers[i] == 0xFF) != ReferenceMark(colour) || (colours.markers[i] != 0 && colours.markers[i] != 0xFF))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckStrip(data, size);
  if (size < 2) return 0;
  const size_t pick = data[0] & 7;
  const uint8_t expectMask = data[1];
  std::vector<uint8_t> file;
  if (pick == kRawInput) {
    file.assign(data + 2, data + size);
  } else {
    file.resize(kSizes[pick]);
    for (size_t i = 0; i < file.size() && size > 2; ++i) file[i] = data[2 + i % (size - 2)];
  }
  const uint32_t digest = Digest(file);
  AssetDigests digests{};
  for (size_t i = 0; i < kTextureAssetCount; ++i) {
    // An asset that does not expect this file expects a neighbouring digest instead.
    digests[i] = (expectMask >> i & 1) != 0 ? digest : digest ^ (1u << i);
  }
  const std::optional<TextureAsset> asset = RecogniseTexture(file, digests);
  const int expected = ReferenceAsset(file, expectMask, digest);
  if ((asset ? static_cast<int>(*asset) : -1) != expected) std::abort();
  if (RecogniseTexture(file, kAssetDigests)) std::abort();  // the shipped table knows none
  CheckStrip(file.data(), file.size());
  return 0;
}
