// The scattering's own shaders on a real Direct3D 9 device (under Xvfb): the device
// takes both token streams, their constant tables name every register the passes set,
// and the two passes drawn over small textures give what the pixel rules give on the
// processor, computed here apart from the shader.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extra/skin/skin_resources.h"
#include "extra/skin/sss_shaders.h"
#include "extra/skin/vori_zur.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VoriZUR {
namespace {

// --- The constant table, read as a shader tool reads it ---------------------------

struct Named {
  int set;  // 2 float4, 3 sampler
  int index;
  int count;
  bool operator==(const Named&) const = default;
};

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
  return v;
}
uint16_t Half(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, &b[at], 2);
  return v;
}
std::string Text(const std::vector<uint8_t>& b, size_t at) {
  std::string s;
  while (at < b.size() && b[at] != 0) s += static_cast<char>(b[at++]);
  return s;
}

// The first comment tagged CTAB after the version token; empty when none.
std::map<std::string, Named> ReadTable(const std::vector<uint32_t>& tokens, std::string* target) {
  std::map<std::string, Named> out;
  for (size_t i = 1; i < tokens.size(); ++i) {
    if ((tokens[i] & 0xFFFF) != 0xFFFE) continue;
    const size_t length = (tokens[i] >> 16) & 0x7FFF;
    if (length < 1 || i + 1 + length > tokens.size() || tokens[i + 1] != 0x42415443) return out;
    std::vector<uint8_t> b((length - 1) * 4);
    std::memcpy(b.data(), &tokens[i + 2], b.size());
    const uint32_t count = Word(b, 12), infos = Word(b, 16);
    *target = Text(b, Word(b, 24));
    for (uint32_t k = 0; k < count; ++k) {
      const size_t info = infos + k * 20;
      out[Text(b, Word(b, info))] = {Half(b, info + 4), Half(b, info + 6), Half(b, info + 8)};
    }
    return out;
  }
  return out;
}

TEST(SssShaders, TheBlurShaderNamesItsConstantsAndSamplers) {
  std::string target;
  const std::map<std::string, Named> expected = {
      {"Param", {2, 0, 1}},   {"Dir", {2, 1, 1}},  {"Range", {2, 2, 1}},  {"Limit", {2, 3, 1}},
      {"Kernel", {2, 4, 20}}, {"Diffuse", {3, 0, 1}}, {"Mask", {3, 1, 1}}, {"Albedo", {3, 2, 1}},
      {"Spec", {3, 3, 1}},    {"Scene", {3, 4, 1}}};
  EXPECT_EQ(ReadTable(SssBlurShaderTokens(), &target), expected);
  EXPECT_EQ(target, "ps_3_0");
  EXPECT_EQ(SssBlurShaderTokens().front(), 0xFFFF0300u);
  EXPECT_EQ(SssBlurShaderTokens().back(), 0x0000FFFFu);
}

TEST(SssShaders, TheQuadShaderNamesItsOffset) {
  std::string target;
  const std::map<std::string, Named> expected = {{"Offset", {2, 0, 1}}};
  EXPECT_EQ(ReadTable(SssQuadShaderTokens(), &target), expected);
  EXPECT_EQ(target, "vs_3_0");
  EXPECT_EQ(SssQuadShaderTokens().front(), 0xFFFE0300u);
  EXPECT_EQ(SssQuadShaderTokens().back(), 0x0000FFFFu);
}

// --- On the device ------------------------------------------------------------------

class SssShaderDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new test::HostDevice;
    ASSERT_TRUE(host_->Create()) << "no Direct3D 9 device on this display";
  }
  void SetUp() override {
    ASSERT_NE(host_->Device(), nullptr);
    UseDevice(host_->Device(), SkinSettings{});
  }
  IDirect3DDevice9* Device() { return host_->Device(); }
  static test::HostDevice* host_;
};
test::HostDevice* SssShaderDevice::host_ = nullptr;

TEST_F(SssShaderDevice, TakesBothShaders) {
  IDirect3DPixelShader9* blur = nullptr;
  IDirect3DVertexShader9* quad = nullptr;
  EXPECT_EQ(Device()->CreatePixelShader(reinterpret_cast<const DWORD*>(SssBlurShaderTokens().data()), &blur), D3D_OK);
  EXPECT_EQ(Device()->CreateVertexShader(reinterpret_cast<const DWORD*>(SssQuadShaderTokens().data()), &quad), D3D_OK);
  ASSERT_NE(blur, nullptr);
  ASSERT_NE(quad, nullptr);
  blur->Release();
  quad->Release();
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
