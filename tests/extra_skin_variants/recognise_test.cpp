// The game's skin shaders recognised by size, then digest, each object once until a
// device reset, with a table of the tests' own rows in place of the game's digests.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/data/hash.h"
#include "extra/skin/skin_variants.h"
#include "extra/skin/vori_zur.h"

namespace vesk::extra::VoriZUR {
namespace {

// Lines reported through the observer seam; each SkinRecognition test starts with it empty.
std::vector<std::string> gLines;
void Collect(const char* line) { gLines.push_back(line); }

// A pixel shader object that hands out its bytecode as GetFunction does and counts
// the reads of the bytes themselves.
class FakeShader : public IDirect3DPixelShader9 {
 public:
  explicit FakeShader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  HRESULT WINAPI QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return ++references; }
  ULONG WINAPI Release() override { return --references; }
  HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override {
    *device = nullptr;
    return D3DERR_INVALIDCALL;
  }
  // A query with null data counts as a size query; one with data counts as a read of the bytes. A
  // size smaller than the bytecode is refused with D3DERR_INVALIDCALL, as the device does.
  HRESULT WINAPI GetFunction(void* data, UINT* size) override {
    if (data == nullptr) {
      ++sizeQueries;
      *size = static_cast<UINT>(bytes_.size());
      return D3D_OK;
    }
    ++reads;
    if (*size < bytes_.size()) return D3DERR_INVALIDCALL;
    std::memcpy(data, bytes_.data(), bytes_.size());
    return D3D_OK;
  }
  // Starts at 1 so a test can check that recognition takes no reference of its own.
  ULONG references = 1;
  int sizeQueries = 0;
  int reads = 0;

 private:
  std::vector<uint8_t> bytes_;
};

// Fills byte i with seed + 7i, wrapping at 256; seed 2 gives 2, 9, 16, and so on. The same size
// with another seed has other bytes and so another digest.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

uint64_t Digest(const std::vector<uint8_t>& bytes) { return Fnv1a64(bytes.data(), bytes.size()); }

class SkinRecognition : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    TestSeams seams;
    seams.observer = Collect;
    SetTestSeams(seams);
    // The stock digests are those of Bytes(size, row), so a FakeShader made the same way matches
    // its row. The variant digests are left empty.
    rows_ = {{
        {5012, Digest(Bytes(5012, 0)), "ps_d5b400", 3576, std::nullopt},
        {5480, Digest(Bytes(5480, 1)), "ps_d5c850", 3884, std::nullopt},
        {5700, Digest(Bytes(5700, 2)), "ps_d5de70", 4020, std::nullopt},
        {6184, Digest(Bytes(6184, 3)), "ps_d5f570", 4344, std::nullopt},
        {6080, Digest(Bytes(6080, 4)), "ps_d60e50", 4164, std::nullopt},
        {6564, Digest(Bytes(6564, 5)), "ps_d626c0", 4488, std::nullopt},
    }};
    SetSkinShaderTableForTest(&rows_);
  }
  void TearDown() override {
    SetSkinShaderTableForTest(nullptr);
    SetTestSeams({});
  }
  SkinShaderRows rows_;
};

// The game's table carries the six stock and variant sizes and the labels, but no digest in either
// column.
TEST(SkinShaderTableTest, TheGameTableHasTheSixSizesAndNoDigestToMatch) {
  const SkinShaderRows& table = SkinShaderTable();
  const uint32_t stock[] = {5012, 5480, 5700, 6184, 6080, 6564};
  const uint32_t variant[] = {3576, 3884, 4020, 4344, 4164, 4488};
  const char* labels[] = {"ps_d5b400", "ps_d5c850", "ps_d5de70", "ps_d5f570", "ps_d60e50", "ps_d626c0"};
  for (int row = 0; row < kSkinShaderRows; ++row) {
    EXPECT_EQ(table[row].stockSize, stock[row]);
    EXPECT_EQ(table[row].variantSize, variant[row]);
    EXPECT_STREQ(table[row].label, labels[row]);
    EXPECT_FALSE(table[row].stockDigest.has_value());
    EXPECT_FALSE(table[row].variantDigest.has_value());
  }
}

// Without a stock digest no row can match, so even an object of exactly row 0's size is rejected.
// The map is cleared because the object's stack address may be reused later.
TEST(SkinShaderTableTest, WithTheGameTableEvenAShaderOfASkinSizeIsNotTaken) {
  FakeShader shader(Bytes(5012, 0));
  EXPECT_EQ(RecogniseSkinShader(&shader), kNotSkinShader);
  ClearSkinShaderMap();
}

TEST_F(SkinRecognition, EachRowIsFoundByItsSizeAndDigestAndLogged) {
  for (int row = 0; row < kSkinShaderRows; ++row) {
    FakeShader shader(Bytes(rows_[row].stockSize, static_cast<uint8_t>(row)));
    EXPECT_EQ(RecogniseSkinShader(&shader), row);
    EXPECT_EQ(SkinStockBytecode(row), Bytes(rows_[row].stockSize, static_cast<uint8_t>(row)));
    char expected[96];
    std::snprintf(expected, sizeof expected, "Shader peau du jeu reconnu : %s (%p)", rows_[row].label,
                  static_cast<void*>(&shader));
    ASSERT_FALSE(gLines.empty());
    EXPECT_EQ(gLines.back(), expected);
    EXPECT_EQ(shader.references, 1u);  // no reference held
    ClearSkinShaderMap();  // the next object may take this one's address
  }
}

TEST_F(SkinRecognition, NullIsNoSkinShaderAndNotStored) {
  EXPECT_EQ(RecogniseSkinShader(nullptr), kNotSkinShader);
  EXPECT_EQ(SkinShaderMapSize(), 0u);
}

// 5011 and 5013 fall on either side of row 0's 5012, and 3576 is a variant size, not a stock size.
// No reads shows the size check comes before any byte is fetched.
TEST_F(SkinRecognition, AnUnknownSizeIsNeverReadNorLogged) {
  for (size_t size : {5011u, 5013u, 3576u, 100u}) {
    FakeShader shader(Bytes(size, 0));
    EXPECT_EQ(RecogniseSkinShader(&shader), kNotSkinShader) << size;
    EXPECT_EQ(shader.reads, 0) << size;
    ClearSkinShaderMap();
  }
  EXPECT_TRUE(gLines.empty());
}

// Size 5700 matches row 2, but seed 9 gives other bytes, so the digest fails. The result is stored
// for the object: the second call neither queries nor reads again. No stock bytes are kept for row
// 2, and nothing is logged. Only after the map is cleared are the bytes read a second time.
TEST_F(SkinRecognition, AnotherDigestIsStoredAsMinusOneAndNotReadAgainUntilTheMapIsEmptied) {
  FakeShader shader(Bytes(5700, 9));
  EXPECT_EQ(RecogniseSkinShader(&shader), kNotSkinShader);
  EXPECT_EQ(RecogniseSkinShader(&shader), kNotSkinShader);
  EXPECT_EQ(shader.sizeQueries, 1);
  EXPECT_EQ(shader.reads, 1);
  EXPECT_EQ(SkinShaderMapSize(), 1u);
  EXPECT_TRUE(SkinStockBytecode(2).empty());
  EXPECT_TRUE(gLines.empty());
  ClearSkinShaderMap();
  EXPECT_EQ(RecogniseSkinShader(&shader), kNotSkinShader);
  EXPECT_EQ(shader.reads, 2);
}

// Each object gets its own map entry, but the row's stock bytes stay at one address after the
// second object is recognised. A repeated call on the first object is answered from the map
// without another read.
TEST_F(SkinRecognition, TwoObjectsOfOneBytecodeShareTheRowAndItsStockBytesAreKeptOnce) {
  FakeShader first(Bytes(6080, 4)), second(Bytes(6080, 4));
  EXPECT_EQ(RecogniseSkinShader(&first), 4);
  const uint8_t* kept = SkinStockBytecode(4).data();
  EXPECT_EQ(RecogniseSkinShader(&second), 4);
  EXPECT_EQ(SkinStockBytecode(4).data(), kept);
  EXPECT_EQ(SkinShaderMapSize(), 2u);
  EXPECT_EQ(RecogniseSkinShader(&first), 4);
  EXPECT_EQ(first.reads, 1);
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
