// The texture import replaced on a real Direct3D 9 device (wine's, under Xvfb): the
// thread runs once in this process with a stand-in of the host's function in the import
// slot; the stand-in makes a managed texture of the shape and pixels each test asks for,
// and the recognised files' digests are set by the test.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/data/hash.h"
#include "common/host/host_address.h"
#include "extra/cosmetic/cosmetic.h"
#include "extra/cosmetic/cosmetic_art.h"
#include "extra/cosmetic/selection_logo.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::Cosmetic {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

std::mutex g_linesLock;
std::vector<std::string> g_lines;

void Observe(const char* line) {
  std::lock_guard<std::mutex> hold(g_linesLock);
  g_lines.emplace_back(line);
}

std::vector<std::string> Lines() {
  std::lock_guard<std::mutex> hold(g_linesLock);
  return g_lines;
}

size_t CountLines(const std::string& prefix) {
  const std::vector<std::string> lines = Lines();
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// What the stand-in makes next: a managed texture of this shape holding these bytes
// (row after row, width x bytes per pixel each), and the result it returns.
struct NextTexture {
  UINT width = 256;
  UINT height = 8;
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  std::vector<uint8_t> bytes;
  HRESULT result = S_OK;
  int calls = 0;
};
NextTexture g_next;

UINT BytesPerPixel(D3DFORMAT format) { return format == D3DFMT_L8 ? 1 : 4; }

HRESULT VESK_STDCALL StandIn(IDirect3DDevice9* device, const void*, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                             DWORD, DWORD, D3DCOLOR, void*, PALETTEENTRY*, IDirect3DTexture9** out) {
  ++g_next.calls;
  *out = nullptr;
  if (FAILED(g_next.result)) return g_next.result;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device->CreateTexture(g_next.width, g_next.height, 1, 0, g_next.format, D3DPOOL_MANAGED, &texture,
                                   nullptr)))
    return E_FAIL;
  D3DLOCKED_RECT locked{};
  const UINT row = g_next.width * BytesPerPixel(g_next.format);
  if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    for (UINT y = 0; y < g_next.height && (y + 1) * row <= g_next.bytes.size(); ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &g_next.bytes[y * row], row);
    texture->UnlockRect(0);
  }
  *out = texture;
  return g_next.result;
}

std::vector<uint8_t> ReadTexture(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC description{};
  texture->GetLevelDesc(0, &description);
  const UINT row = description.Width * BytesPerPixel(description.Format);
  std::vector<uint8_t> bytes(row * description.Height);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
    for (UINT y = 0; y < description.Height; ++y)
      std::memcpy(&bytes[y * row], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, row);
    texture->UnlockRect(0);
  }
  return bytes;
}

// Distinct files of each size: the recognition looks at the digest of every byte.
std::vector<uint8_t> File(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> file(size);
  for (uint32_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>(seed + i * 7);
  return file;
}

struct Files {
  std::vector<uint8_t> lifeBar = File(kStripFileSize, 1);
  std::vector<uint8_t> selectionStrip = File(kStripFileSize, 2);
  std::vector<uint8_t> selectionPicture = File(kSelectionFileSize, 3);
  std::vector<uint8_t> smallImageA = File(kSmallImageAFileSize, 4);
  std::vector<uint8_t> stripA = File(kStripFileSize, 5);
  std::vector<uint8_t> smallImageB = File(kSmallImageBFileSize, 6);
  std::vector<uint8_t> stripB = File(kStripFileSize, 7);
  std::vector<uint8_t> unknown = File(kStripFileSize, 8);

  Files() {
    // Row 2 of the selection strip: entry 0 opaque black, 1 the old logo's red, 2 white.
    const uint32_t colours[3] = {0xFF000000, 0xFFFF0000, 0xFFFFFFFF};
    std::memset(&selectionStrip[kStripRowOffset], 0, kStripRowBytes);
    std::memcpy(&selectionStrip[kStripRowOffset], colours, sizeof colours);
  }
  AssetDigests Digests() const {
    AssetDigests digests{};
    const std::vector<uint8_t>* files[kTextureAssetCount] = {&lifeBar,     &selectionStrip, &selectionPicture,
                                                             &smallImageA, &stripA,         &smallImageB,
                                                             &stripB};
    for (size_t i = 0; i < kTextureAssetCount; ++i) digests[i] = Fnv1a32(files[i]->data(), files[i]->size());
    return digests;
  }
};

// The thread runs once: stock host build, the stand-in in the slot, no title site.
struct Installed {
  Files files;
  uint32_t standIn = 0;
  Installed() {
    SetJournalObserverForTests(&Observe);
    vesk::test::WriteStockIdentity();
    ToHostPointer(reinterpret_cast<uintptr_t>(&StandIn), &standIn);
    WriteHostU32(GameTextureLoadSlot, standIn);
    Cosmetic_Worker(nullptr);
    SetAssetDigestsForTests(files.Digests());
  }
};

Installed& Host() {
  static Installed* const installed = new Installed;
  return *installed;
}

class CosmeticDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { device_ = new vesk::test::TestDevice(64, 64); }
  // The device goes before the process ends: a device still alive at the exit has Wine
  // cut its render thread off with its GL context current, after which the GL library's
  // exit may find its heap broken.
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
  }
  void SetUp() override {
    Host();
    ASSERT_NE(device_->device, nullptr) << "no Direct3D 9 device";
    SetGradientForTests(3);
    g_next = {};
  }
  void TearDown() override {
    for (IDirect3DTexture9* texture : made_) texture->Release();
  }

  // Loads a file through the import slot, as the host does; the texture made, or null.
  IDirect3DTexture9* Load(const std::vector<uint8_t>& file, HRESULT* result = nullptr) {
    const auto load = reinterpret_cast<TextureLoadFn>(HostPointer(ReadHostU32(GameTextureLoadSlot)));
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = load(device_->device, file.data(), static_cast<UINT>(file.size()), 0, 0, 0, 0,
                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, 0, 0, nullptr, nullptr, &texture);
    if (result != nullptr) *result = hr;
    if (texture != nullptr) made_.push_back(texture);
    return texture;
  }

  static inline vesk::test::TestDevice* device_ = nullptr;
  std::vector<IDirect3DTexture9*> made_;
};

std::vector<uint8_t> Pixels32(uint32_t pixel, size_t count) {
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) std::memcpy(&bytes[i * 4], &pixel, 4);
  return bytes;
}

uint32_t Pixel32(const std::vector<uint8_t>& bytes, int row, int column) {
  uint32_t pixel = 0;
  std::memcpy(&pixel, &bytes[(row * 256 + column) * 4], 4);
  return pixel;
}

TEST_F(CosmeticDevice, TheThreadTookTheSlotAndFoundNoTitleSite) {
  Host();
  EXPECT_NE(ReadHostU32(GameTextureLoadSlot), Host().standIn);
  const std::vector<std::string> lines = Lines();
  const std::vector<std::string> expected{"degrade barre de vie 3 0", "textures 1 0", "titres 0 8"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected);
}

// Blue everywhere: mode 3 gives (197, 15, 38) in rows 0 and 1 and the highlight tint
// 0xFFC028 in row 2; rows 3 to 7 stay blue.
TEST_F(CosmeticDevice, TheLifeBarIsRecolouredInRowsZeroToTwoOnly) {
  g_next.bytes = Pixels32(0xFF0000FF, 256 * 8);
  const size_t before = CountLines("texture 8320 0");
  IDirect3DTexture9* texture = Load(Host().files.lifeBar);
  ASSERT_NE(texture, nullptr);
  const std::vector<uint8_t> bytes = ReadTexture(texture);
  for (int column : {0, 128, 255}) {
    EXPECT_EQ(Pixel32(bytes, 0, column), 0xFFC50F26u);
    EXPECT_EQ(Pixel32(bytes, 1, column), 0xFFC50F26u);
    EXPECT_EQ(Pixel32(bytes, 2, column), 0xFFFFC028u);
    for (int row = 3; row < 8; ++row) EXPECT_EQ(Pixel32(bytes, row, column), 0xFF0000FFu);
  }
  EXPECT_EQ(CountLines("texture 8320 0"), before + 1);
}

TEST_F(CosmeticDevice, GradientZeroLeavesTheLifeBarButLogsIt) {
  SetGradientForTests(0);
  g_next.bytes = Pixels32(0xFF0000FF, 256 * 8);
  const size_t before = CountLines("texture 8320 0");
  IDirect3DTexture9* texture = Load(Host().files.lifeBar);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(ReadTexture(texture), g_next.bytes);
  EXPECT_EQ(CountLines("texture 8320 0"), before + 1);
}

TEST_F(CosmeticDevice, ATextureOfAnotherSizeOrFormatStaysAsLoaded) {
  g_next.width = 128;
  g_next.bytes = Pixels32(0xFF0000FF, 128 * 8);
  IDirect3DTexture9* narrow = Load(Host().files.lifeBar);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(ReadTexture(narrow), g_next.bytes);
  EXPECT_EQ(CountLines("texture_inattendue 128 21"), 1u);

  g_next.width = 256;
  g_next.format = D3DFMT_L8;
  g_next.bytes.assign(256 * 8, 0x40);
  IDirect3DTexture9* grey = Load(Host().files.stripA);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(ReadTexture(grey), g_next.bytes);
  EXPECT_EQ(CountLines("texture_inattendue 256 50"), 1u);
}

TEST_F(CosmeticDevice, TheHostsResultComesBackAndAFailedLoadIsLeftAlone) {
  g_next.result = D3DERR_INVALIDCALL;
  const size_t lines = Lines().size();
  HRESULT result = S_OK;
  EXPECT_EQ(Load(Host().files.lifeBar, &result), nullptr);
  EXPECT_EQ(result, D3DERR_INVALIDCALL);
  EXPECT_EQ(g_next.calls, 1);

  g_next = {};
  g_next.result = S_FALSE;  // a success code other than S_OK is handed back as well
  g_next.bytes = Pixels32(0xFF0000FF, 256 * 8);
  ASSERT_NE(Load(Host().files.unknown, &result), nullptr);
  EXPECT_EQ(result, S_FALSE);
  EXPECT_EQ(Lines().size(), lines);
}

TEST_F(CosmeticDevice, TheSmallImagesAndStripsTakeThePluginsPixels) {
  g_next.bytes = Pixels32(0xFF102030, 256 * 8);
  const std::vector<uint8_t> stock = g_next.bytes;
  IDirect3DTexture9* stripA = Load(Host().files.stripA);
  IDirect3DTexture9* stripB = Load(Host().files.stripB);
  ASSERT_NE(stripA, nullptr);
  ASSERT_NE(stripB, nullptr);
  std::vector<uint8_t> expectedA = stock;
  std::memcpy(&expectedA[kStripARow * 1024], StripARow().data(), 1024);
  std::vector<uint8_t> expectedB = stock;
  std::memcpy(&expectedB[kStripBRow * 1024], StripBRow().data(), 1024);
  EXPECT_EQ(ReadTexture(stripA), expectedA);
  EXPECT_EQ(ReadTexture(stripB), expectedB);

  g_next.width = kSmallImageAShape.width;
  g_next.height = kSmallImageAShape.height;
  g_next.format = D3DFMT_L8;
  g_next.bytes.assign(g_next.width * g_next.height, 0x11);
  IDirect3DTexture9* small = Load(Host().files.smallImageA);
  ASSERT_NE(small, nullptr);
  const std::span<const uint8_t> art = SmallImageA();
  EXPECT_EQ(ReadTexture(small), std::vector<uint8_t>(art.begin(), art.end()));
}

// The old logo in the strip's red: rows 250 to 349, columns 400 to 799. The placeholder
// logo has no transparent pixel, so all 500 x 88 of it is written.
std::vector<uint8_t> SelectionPicture() {
  std::vector<uint8_t> bytes(kPictureWidth * kPictureHeight, 0);
  for (int row = 250; row <= 349; ++row) std::memset(&bytes[row * kPictureWidth + 400], 1, 400);
  return bytes;
}

TEST_F(CosmeticDevice, ASelectionPictureIsRewrittenWhenTheStripArrivesAndAtOnceAfterIt) {
  g_next.width = kPictureWidth;
  g_next.height = kPictureHeight;
  g_next.format = D3DFMT_L8;
  g_next.bytes = SelectionPicture();
  IDirect3DTexture9* early = Load(Host().files.selectionPicture);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(ReadTexture(early), g_next.bytes);
  EXPECT_EQ(CountLines("selection_"), 0u);

  g_next.width = 256;
  g_next.height = 8;
  g_next.format = D3DFMT_A8R8G8B8;
  g_next.bytes = Pixels32(0, 256 * 8);
  ASSERT_NE(Load(Host().files.selectionStrip), nullptr);
  EXPECT_EQ(CountLines("selection_velo_pixels 40000 399"), 1u);
  EXPECT_EQ(CountLines("selection_surge_pose 44000 0"), 1u);
  const std::vector<uint8_t> rewritten = ReadTexture(early);
  // Erased from the rows below, outside the new logo's rows 255 to 342.
  EXPECT_EQ(rewritten[250 * kPictureWidth + 400], 0);
  EXPECT_EQ(rewritten[349 * kPictureWidth + 799], 0);
  EXPECT_EQ(rewritten[300 * kPictureWidth + 600], 2);  // the logo's white over black

  g_next.width = kPictureWidth;
  g_next.height = kPictureHeight;
  g_next.format = D3DFMT_L8;
  g_next.bytes = SelectionPicture();
  IDirect3DTexture9* late = Load(Host().files.selectionPicture);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(CountLines("selection_surge_pose 44000 0"), 2u);
  EXPECT_EQ(ReadTexture(late), rewritten);
}

// Last in this process: by now more than eight recognised textures have loaded.
TEST_F(CosmeticDevice, OnlyTheFirstEightRecognisedTexturesAreLogged) {
  g_next.bytes = Pixels32(0xFF102030, 256 * 8);
  for (int i = 0; i < 9; ++i) ASSERT_NE(Load(Host().files.stripA), nullptr);
  EXPECT_EQ(CountLines("texture "), 8u);
}

}  // namespace
}  // namespace vesk::extra::Cosmetic
