// The scattering's own shaders on a real Direct3D 9 device (under Xvfb): the device
// takes both token streams, their constant tables name every register the passes set,
// and the two passes drawn over small textures give what the pixel rules give on the
// processor, computed here apart from the shader.
#include <d3d9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extra/skin/skin_resources.h"
#include "extra/skin/skin_variants.h"
#include "extra/skin/sss_shaders.h"
#include "extra/skin/vori_zur.h"
#include "testsupport/fake_host.h"
#include "tests/extra_skin/skin_shaders.h"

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
  // {register set (2 float constants, 3 samplers), first register, count}: c0 Param,
  // c1 Dir, c2 Range, c3 Limit, c4-c23 Kernel; s0 Diffuse, s1 Mask, s2 Albedo, s3 Spec,
  // s4 Scene, the names the device's users bind by.
  const std::map<std::string, Named> expected = {
      {"Param", {2, 0, 1}},   {"Dir", {2, 1, 1}},  {"Range", {2, 2, 1}},  {"Limit", {2, 3, 1}}, {"Kernel", {2, 4, 20}},
      {"Diffuse", {3, 0, 1}}, {"Mask", {3, 1, 1}}, {"Albedo", {3, 2, 1}}, {"Spec", {3, 3, 1}},  {"Scene", {3, 4, 1}}};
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

// --- The token streams against wine's own assembler ---------------------------------

// The listing assembled apart, as tokens; empty when the assembler refuses it.
std::vector<uint32_t> Assemble(const std::string& text) {
  const skintest::Bytes bytes = skintest::AssembleApart(text);
  std::vector<uint32_t> tokens(bytes.size() / 4);
  std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
  return tokens;
}

// The stream without its comment blocks.
std::vector<uint32_t> WithoutComments(const std::vector<uint32_t>& tokens) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0 && (tokens[i] & 0xFFFF) == 0xFFFE) {
      i += (tokens[i] >> 16) & 0x7FFF;
      continue;
    }
    out.push_back(tokens[i]);
  }
  return out;
}

// The blur as a listing: drop unmarked pixels, the fade and the step, the centre, the
// 19 taps each behind its test on the tap count, the weights' division, the composite.
std::string BlurListing() {
  std::string text = R"(ps_3_0
def c24, -1, 1, -0.01, 0
def c25, 0.004, 0.0001, 0, 0
def c26, 1, 2, 3, 4
def c27, 5, 6, 7, 8
def c28, 9, 10, 11, 12
def c29, 13, 14, 15, 16
def c30, 17, 18, 19, 0
def c31, 1, 0, 1, 0.5
dcl_texcoord0 v0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
dcl_2d s4
texld r0, v0, s1
add r1.x, r0.w, -c0.w
add r1.x, r1_abs.x, c24.z
cmp r1, r1.x, c24.x, c24.w
texkill r1
cmp r1, -r0.w, c24.x, c24.w
texkill r1
texld r2, v0, s2
texld r3, v0, s0
texld r10, v0, s3
texld r11, v0, s4
mul r1.x, r2.w, c2.x
add r1.x, -r1.x, c2.z
add r1.y, c2.z, -c2.y
rcp r1.y, r1.y
mul_sat r1.x, r1.x, r1.y
mul r1.x, r1.x, c0.z
mul r1.x, r1.x, c25.x
mul r1.xy, r1.x, c1
mul r4.xyz, r3, c4
mov r5.xyz, c4
mov r13.x, c0.y
)";
  for (int i = 1; i < 20; ++i) {
    const std::string k = "c" + std::to_string(4 + i);
    text += "if_lt c" + std::to_string(26 + (i - 1) / 4) + "." + "xyzw"[(i - 1) % 4] + ", r13.x\n";
    text += "mov r6.zw, c24.w\nmad r6.xy, " + k + ".w, r1, v0\ntexldl r7, r6, s1\n";
    text += "add r7.x, r0.w, -r7.w\nadd r7.x, r7.x, r7.x\nadd r7.x, c24.y, -r7_abs.x\nmax r7.x, r7.x, c24.w\n";
    text += "texldl r8, r6, s0\nmul r9.xyz, " + k + ", r7.x\nmad r4.xyz, r8, r9, r4\nadd r5.xyz, r5, r9\nendif\n";
  }
  text += R"(max r5.xyz, r5, c25.y
rcp r6.x, r5.x
rcp r6.y, r5.y
rcp r6.z, r5.z
mul r4.xyz, r4, r6
mov r1.x, c1.y
add r1.x, r1.x, -c24.y
add r1.x, r1_abs.x, c24.z
if_lt r1.x, c24.w
mad r12.xyz, r2, r0, r10
min r12.xyz, r12, c3.x
add r11.xyz, r11, -r12
add r14.xyz, r12, c24.y
mul r14.xyz, r14, c3.y
add r14.xyz, r14, -r11_abs
mov r14.w, c24.w
texkill r14
mad r4.xyz, r2, r4, r10
mov r13.y, c3.z
if_lt c24.w, r13.y
mul r4.xyz, r4, c31.w
mad r4.xyz, c31, c31.w, r4
endif
endif
mov r4.w, c24.y
mov oC0, r4
)";
  return text;
}

TEST(SssShaders, TheBlurTokensAreWhatAnAssemblerMakesOfItsListing) {
  const std::vector<uint32_t> apart = Assemble(BlurListing());
  ASSERT_FALSE(apart.empty());
  EXPECT_EQ(WithoutComments(SssBlurShaderTokens()), WithoutComments(apart));
}

TEST(SssShaders, TheQuadTokensAreWhatAnAssemblerMakesOfItsListing) {
  const std::vector<uint32_t> apart = Assemble(R"(vs_3_0
def c1, 0, 0, 0, 1
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1.xy
add o0.xy, v0, c0
mov o0.zw, c1
mov o1.xy, v1
)");
  ASSERT_FALSE(apart.empty());
  EXPECT_EQ(WithoutComments(SssQuadShaderTokens()), WithoutComments(apart));
}

// --- On the device ------------------------------------------------------------------

class SssShaderDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new test::HostDevice;
    ASSERT_TRUE(host_->Create()) << "no Direct3D 9 device on this display";
  }
  // Each suite's device goes with it: Wine's exit would cut a live device's render thread
  // off with its GL context current.
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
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

// --- The two passes against the pixel rules worked on the processor ------------------

constexpr UINT kW = 8, kH = 8;
using Rgba = std::array<float, 4>;
using Image = std::vector<Rgba>;  // kW x kH, row after row

// A point sample with clamped addressing.
Rgba At(const Image& image, float u, float v) {
  const int x = std::clamp(static_cast<int>(std::floor(u * kW)), 0, static_cast<int>(kW) - 1);
  const int y = std::clamp(static_cast<int>(std::floor(v * kH)), 0, static_cast<int>(kH) - 1);
  return image[y * kW + x];
}

struct Inputs {
  Image light, albedo, specular, scene;  // light's alpha is the skin mark
};

struct Constants {
  float taps, width, marker;
  float viewScale;
  float ceiling, tolerance, debug;
  float kernel[kKernelEntries][4];
};

// One pass for one pixel as the rules say; nothing when the pixel is dropped.
std::optional<Rgba> Pixel(const Inputs& in, const Image& diffuse, const Constants& k, float dirX, float dirY, int x,
                          int y) {
  const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
  const Rgba m = At(in.light, u, v);
  if (m[3] <= 0 || std::fabs(m[3] - k.marker) >= 0.01f) return std::nullopt;
  const Rgba a = At(in.albedo, u, v);
  const Rgba l = At(diffuse, u, v);
  const float z = k.viewScale * a[3];
  const float fade = z <= 1 ? 1 : z >= 2 ? 0 : (2 - z) / (2 - 1);
  const float radius = fade * k.width * 0.004f;
  float sum[3], wsum[3];
  for (int c = 0; c < 3; ++c) {
    sum[c] = l[c] * k.kernel[0][c];
    wsum[c] = k.kernel[0][c];
  }
  for (int i = 1; i < 20 && i < k.taps; ++i) {
    const float pu = u + k.kernel[i][3] * radius * dirX, pv = v + k.kernel[i][3] * radius * dirY;
    const float weight = std::max(0.0f, 1 - std::fabs(2 * (m[3] - At(in.light, pu, pv)[3])));
    const Rgba d = At(diffuse, pu, pv);
    for (int c = 0; c < 3; ++c) {
      sum[c] += d[c] * k.kernel[i][c] * weight;
      wsum[c] += k.kernel[i][c] * weight;
    }
  }
  Rgba out{0, 0, 0, 1};
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / std::max(wsum[c], 0.0001f);
  if (std::fabs(dirY - 1) >= 0.01f) return out;
  const Rgba s = At(in.specular, u, v), g = At(in.scene, u, v);
  for (int c = 0; c < 3; ++c) {
    const float rebuilt = std::min(k.ceiling, a[c] * m[c] + s[c]);
    if (std::fabs(g[c] - rebuilt) > k.tolerance * (rebuilt + 1)) return std::nullopt;
  }
  for (int c = 0; c < 3; ++c) {
    out[c] = a[c] * out[c] + s[c];
    if (k.debug > 0) out[c] = 0.5f * out[c] + 0.5f * (c == 1 ? 0.0f : 1.0f);
  }
  return out;
}

// Both passes; a dropped pixel keeps what its target was cleared with.
Image Reference(const Inputs& in, const Constants& k, const Rgba& firstClear, const Rgba& secondClear) {
  Image blurred(kW * kH), out(kW * kH);
  for (int y = 0; y < static_cast<int>(kH); ++y)
    for (int x = 0; x < static_cast<int>(kW); ++x)
      blurred[y * kW + x] = Pixel(in, in.light, k, 1, 0, x, y).value_or(firstClear);
  for (int y = 0; y < static_cast<int>(kH); ++y)
    for (int x = 0; x < static_cast<int>(kW); ++x)
      out[y * kW + x] = Pixel(in, blurred, k, 0, 1, x, y).value_or(secondClear);
  return out;
}

// Small deterministic inputs: every pixel different, most of them skin.
Inputs MakeInputs() {
  Inputs in;
  for (Image* image : {&in.light, &in.albedo, &in.specular, &in.scene}) image->resize(kW * kH);
  for (UINT y = 0; y < kH; ++y) {
    for (UINT x = 0; x < kW; ++x) {
      const UINT i = y * kW + x;
      const float f = static_cast<float>((i * 37) % 64) / 64.0f;
      in.light[i] = {f, 1 - f, 0.25f + f / 2, 0.25f};
      in.albedo[i] = {0.3f + f / 2, 0.6f, 0.8f - f / 2, 0.5f};  // depth 0.5: no fade at view scale 1
      in.specular[i] = {0.05f, f / 8, 0.1f, 0};
    }
  }
  in.light[1 * kW + 2][3] = 0;                  // not skin
  in.light[2 * kW + 5][3] = 0.3f;               // another mark
  in.light[5 * kW + 1][3] = 0.255f;             // the mark within its slack, next to plain marks
  in.albedo[3 * kW + 3][3] = 1.5f;              // close up: half the radius
  in.albedo[6 * kW + 6][3] = 2.5f;              // closer: no blur
  in.specular[4 * kW + 4] = {0.9f, 0.8f, 0.9f, 0};  // rebuilt beyond the ceiling
  for (UINT i = 0; i < kW * kH; ++i) {
    for (int c = 0; c < 3; ++c) in.scene[i][c] = std::min(1.0f, in.albedo[i][c] * in.light[i][c] + in.specular[i][c]);
    in.scene[i][3] = 1;
  }
  in.scene[4 * kW + 6][1] += 0.3f;   // drawn over: kept
  in.scene[6 * kW + 2][0] += 0.01f;  // within the tolerance: replaced
  return in;
}

IDirect3DTexture9* FloatTexture(IDirect3DDevice9* device, const Image& image) {
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device->CreateTexture(kW, kH, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &texture, nullptr)))
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    texture->Release();
    return nullptr;
  }
  for (UINT y = 0; y < kH; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &image[y * kW], kW * sizeof(Rgba));
  texture->UnlockRect(0);
  return texture;
}

// The target read back as bytes B, G, R, A per pixel.
std::vector<uint8_t> ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target) {
  std::vector<uint8_t> out;
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(device->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
    return out;
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    for (UINT y = 0; y < kH; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
      out.insert(out.end(), row, row + kW * 4);
    }
    copy->UnlockRect();
  }
  copy->Release();
  return out;
}

class SssPasses : public SssShaderDevice {
 protected:
  void SetUp() override {
    SssShaderDevice::SetUp();
    IDirect3DDevice9* d = Device();
    ASSERT_EQ(d->CreatePixelShader(reinterpret_cast<const DWORD*>(SssBlurShaderTokens().data()), &blur_), D3D_OK);
    ASSERT_EQ(d->CreateVertexShader(reinterpret_cast<const DWORD*>(SssQuadShaderTokens().data()), &quad_), D3D_OK);
    ASSERT_TRUE(CreateTargetTexture(first_, kW, kH, D3DFMT_A16B16G16R16F));
    ASSERT_TRUE(CreateTargetTexture(second_, kW, kH, D3DFMT_A8R8G8B8));
    in_ = MakeInputs();
    for (int t = 0; t < 4; ++t) {
      textures_[t] = FloatTexture(d, *std::array<const Image*, 4>{&in_.light, &in_.albedo, &in_.specular, &in_.scene}[t]);
      ASSERT_NE(textures_[t], nullptr);
    }
  }
  void TearDown() override {
    IDirect3DDevice9* d = Device();
    for (DWORD s = 0; s < 5; ++s) d->SetTexture(s, nullptr);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      d->SetRenderTarget(0, back);
      back->Release();
    }
    for (IDirect3DTexture9* t : textures_)
      if (t != nullptr) t->Release();
    for (TargetTexture* t : {&first_, &second_}) {
      if (t->surface != nullptr) t->surface->Release();
      if (t->texture != nullptr) t->texture->Release();
    }
    if (blur_ != nullptr) blur_->Release();
    if (quad_ != nullptr) quad_->Release();
  }

  void Pass(const Constants& k, float dirX, float dirY, IDirect3DTexture9* diffuse, const TargetTexture& target,
            D3DCOLOR clear) {
    IDirect3DDevice9* d = Device();
    ASSERT_EQ(d->SetRenderTarget(0, target.surface), D3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
    d->SetVertexShader(quad_);
    d->SetPixelShader(blur_);
    d->SetFVF(kQuadFvf);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    IDirect3DTexture9* bound[5] = {diffuse, textures_[0], textures_[1], textures_[2], textures_[3]};
    for (DWORD s = 0; s < 5; ++s) {
      d->SetTexture(s, bound[s]);
      d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    const float c[4][4] = {{0, k.taps, k.width, k.marker},
                           {dirX, dirY, 0, 0},
                           {k.viewScale, 1, 2, 0},
                           {k.ceiling, k.tolerance, k.debug, 0}};
    d->SetPixelShaderConstantF(kParamRegister, &c[0][0], 4);
    d->SetPixelShaderConstantF(kKernelRegister, &k.kernel[0][0], kKernelEntries);
    ASSERT_EQ(d->BeginScene(), D3D_OK);
    DrawSssQuad(static_cast<float>(kW), static_cast<float>(kH));
    ASSERT_EQ(d->EndScene(), D3D_OK);
  }

  // Both passes on the device against the processor's result.
  std::vector<uint8_t> Compare(const Constants& k) {
    const D3DCOLOR clear = D3DCOLOR_ARGB(255, 0x20, 0x40, 0x60);
    Pass(k, 1, 0, textures_[0], first_, 0);
    Pass(k, 0, 1, first_.texture, second_, clear);
    const std::vector<uint8_t> got = ReadTarget(Device(), second_.surface);
    EXPECT_EQ(got.size(), kW * kH * 4);
    if (got.size() != kW * kH * 4) return got;
    const Image want = Reference(in_, k, {0, 0, 0, 0}, {0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1});
    for (UINT i = 0; i < kW * kH; ++i) {
      for (int c = 0; c < 3; ++c) {
        const float expected = std::clamp(want[i][c], 0.0f, 1.0f) * 255;
        EXPECT_LE(std::fabs(got[i * 4 + 2 - c] - expected), 1.0f)
            << "pixel " << i % kW << "," << i / kW << " channel " << c << " expected " << expected;
      }
    }
    return got;
  }

  Constants Standard() {
    Constants k{5, 40, 0.25f, 1, 1, 0.02f, 0, {}};  // the far taps 2.56 texels away, 1.28 at half radius
    BuildSssKernel(5);
    std::memcpy(k.kernel, SssKernel, sizeof k.kernel);
    // Taps from the count on must not count: make them loud.
    for (int i = 5; i < kKernelEntries; ++i) k.kernel[i][0] = k.kernel[i][1] = k.kernel[i][2] = k.kernel[i][3] = 3;
    return k;
  }

  IDirect3DPixelShader9* blur_ = nullptr;
  IDirect3DVertexShader9* quad_ = nullptr;
  TargetTexture first_, second_;
  Inputs in_;
  IDirect3DTexture9* textures_[4] = {};
};

bool Untouched(const std::vector<uint8_t>& got, UINT x, UINT y) {
  const uint8_t* p = &got[(y * kW + x) * 4];
  return got.size() == kW * kH * 4 && p[0] == 0x60 && p[1] == 0x40 && p[2] == 0x20;
}

TEST_F(SssPasses, MatchThePixelRulesWithTheirDropsFadeAndTolerance) {
  const std::vector<uint8_t> got = Compare(Standard());
  EXPECT_TRUE(Untouched(got, 2, 1));   // not skin
  EXPECT_TRUE(Untouched(got, 5, 2));   // another mark
  EXPECT_TRUE(Untouched(got, 6, 4));   // drawn over
  EXPECT_FALSE(Untouched(got, 1, 5));  // the mark within its slack
  EXPECT_FALSE(Untouched(got, 2, 6));  // within the tolerance
  // The quad went half a pixel left and up: -1/width, 1/height in clip units.
  std::array<float, 4> offset{};
  ASSERT_EQ(Device()->GetVertexShaderConstantF(kOffsetRegister, offset.data(), 1), D3D_OK);
  EXPECT_EQ(offset, (std::array<float, 4>{-1.0f / 8, 1.0f / 8, 0, 0}));
}

TEST_F(SssPasses, TintTheReplacedPixelsInDebug) {
  Constants k = Standard();
  k.debug = 1;
  Compare(k);
}

TEST_F(SssPasses, BlurCloseUpPixelsFullyWithTheFadeOff) {
  Constants k = Standard();
  k.viewScale = 0;
  Compare(k);
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
