#include "extra/skin/skin_resources.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "extra/skin/sss_shaders.h"
#include "extra/skin/vori_zur.h"
#include "extra/skin/vori_zur_state.h"

namespace vesk::extra::VoriZUR {

KernelTable SssKernel = {};

namespace {

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

void ReleaseTarget(TargetTexture& target) {
  ReleaseAndClear(target.surface);
  ReleaseAndClear(target.texture);
}

// The skin's diffusion profile: a sum of five Gaussians per colour channel, each with
// its own weight, and its variance v given as 2v and 2*pi*v. The falloff stretches the
// profile per channel, and the strength keeps part of the light at the centre.
constexpr int kGaussians = 5;
constexpr double kProfileWeight[kGaussians] = {0.1, 0.118, 0.113, 0.358, 0.078};
constexpr double kTwiceVariance[kGaussians] = {0.0968, 0.374, 1.134, 3.98, 14.82};
constexpr double kTwoPiVariance[kGaussians] = {0.30410618, 1.1749557, 3.562566, 12.503539, 46.558403};
constexpr int kChannels = 3;  // red, green, blue
constexpr double kFalloff[kChannels] = {1.001, 0.371, 0.301};
constexpr double kStrength[kChannels] = {0.47, 0.41, 0.28};
constexpr double kKernelRange = 2.0;
constexpr int kOffset = 3;  // index of the offset in an entry

double Profile(double r, int channel) {
  const double rr = r / kFalloff[channel];
  double sum = 0.0;
  for (int j = 0; j < kGaussians; ++j)
    sum += kProfileWeight[j] * std::exp(-rr * rr / kTwiceVariance[j]) / kTwoPiVariance[j];
  return sum;
}

constexpr UINT kNeededTargets = 4;  // the scene and the three extra outputs of the skin
constexpr D3DFORMAT kFloatTargets = D3DFMT_A16B16G16R16F;

// The quad covering the target: x, y, z, u, v.
constexpr int kQuadFloats = 5;
constexpr UINT kQuadStride = kQuadFloats * sizeof(float);
constexpr UINT kQuadTriangles = 2;
constexpr float kQuad[4][kQuadFloats] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
static_assert(kQuadStride == 20);
static_assert(kQuadFvf == 0x102);

// Different formats across the bound targets need the device's leave; without it every
// target the skin writes has the scene's own format.
D3DFORMAT TargetFormat(const D3DCAPS9& caps, D3DFORMAT scene) {
  return (caps.PrimitiveMiscCaps & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0 ? kFloatTargets : scene;
}

bool Refuse() {
  TheVoriZurState().sssFailed = 1;
  return false;
}

bool MakeShaders(IDirect3DDevice9* device, SssResources& r) {
  if (r.blurShader == nullptr &&
      FAILED(device->CreatePixelShader(reinterpret_cast<const DWORD*>(SssBlurShaderTokens().data()), &r.blurShader))) {
    r.blurShader = nullptr;
    SkinLog("Shader de flou refuse");
    return Refuse();
  }
  if (r.quadShader == nullptr &&
      FAILED(device->CreateVertexShader(reinterpret_cast<const DWORD*>(SssQuadShaderTokens().data()), &r.quadShader))) {
    r.quadShader = nullptr;
    SkinLog("Shader de quad refuse");
    return Refuse();
  }
  if (r.stateBlock == nullptr && FAILED(device->CreateStateBlock(D3DSBT_ALL, &r.stateBlock))) {
    r.stateBlock = nullptr;
    SkinLog("Bloc d'etat impossible");
    return Refuse();
  }
  return true;
}

void ReleaseTargets(SssResources& r) {
  for (TargetTexture* target : {&r.diffuse, &r.albedo, &r.specular, &r.blur, &r.sceneCopy}) ReleaseTarget(*target);
}

}  // namespace

SssResources& TheSssResources() {
  static SssResources* const resources = new SssResources;
  return *resources;
}

void ReleaseSssResources() {
  SssResources& r = TheSssResources();
  ReleaseTargets(r);
  ReleaseAndClear(r.blurShader);
  ReleaseAndClear(r.quadShader);
  ReleaseAndClear(r.stateBlock);
  r.width = r.height = r.format = 0;
}

void BuildSssKernel(int taps) {
  if (taps < kMinTaps || taps > kMaxTaps) return;
  const int n = taps;
  double kernel[kKernelEntries][kKernelFloats] = {};
  // Offsets spread over [-R, R], denser near the centre (the signed square).
  const double step = 2.0 * kKernelRange / (n - 1);
  for (int i = 0; i < n; ++i) {
    const double o = -kKernelRange + i * step;
    kernel[i][kOffset] = (o < 0 ? -kKernelRange : kKernelRange) * o * o / (kKernelRange * kKernelRange);
  }
  // Each tap weighs the profile by the stretch of offsets it stands for.
  for (int i = 0; i < n; ++i) {
    const double w0 = i > 0 ? std::fabs(kernel[i][kOffset] - kernel[i - 1][kOffset]) : 0.0;
    const double w1 = i < n - 1 ? std::fabs(kernel[i][kOffset] - kernel[i + 1][kOffset]) : 0.0;
    const double area = 0.5 * (w0 + w1);
    for (int c = 0; c < kChannels; ++c) kernel[i][c] = area * Profile(kernel[i][kOffset], c);
  }
  // The middle entry goes first: the shader reads entry 0 at the pixel itself.
  double centre[kKernelFloats];
  std::memcpy(centre, kernel[n / 2], sizeof centre);
  for (int i = n / 2; i > 0; --i) std::memcpy(kernel[i], kernel[i - 1], sizeof centre);
  std::memcpy(kernel[0], centre, sizeof centre);
  for (int c = 0; c < kChannels; ++c) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += kernel[i][c];
    for (int i = 0; i < n; ++i) kernel[i][c] = kernel[i][c] / sum * kStrength[c];
    kernel[0][c] += 1.0 - kStrength[c];
  }
  for (int i = 0; i < kKernelEntries; ++i) {
    for (int k = 0; k < kKernelFloats; ++k) SssKernel[i][k] = static_cast<float>(kernel[i][k]);
  }
}

bool CreateTargetTexture(TargetTexture& out, UINT width, UINT height, D3DFORMAT format) {
  out = {};
  IDirect3DDevice9* device = Device();
  if (device == nullptr) return false;
  // What a failed call leaves in its out-parameter is not trusted: only our own nulls.
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(
          device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr)) ||
      texture == nullptr)
    return false;
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(texture->GetSurfaceLevel(0, &surface)) || surface == nullptr) {
    texture->Release();
    return false;
  }
  out = {texture, surface};
  return true;
}

bool CreateSssResources(const D3DSURFACE_DESC& scene) {
  if (TheVoriZurState().sssFailed) return false;
  IDirect3DDevice9* device = Device();
  if (device == nullptr) return false;
  SssResources& r = TheSssResources();
  if (r.width == scene.Width && r.height == scene.Height && r.format == static_cast<uint32_t>(scene.Format) &&
      r.diffuse.texture != nullptr)
    return true;
  ReleaseTargets(r);
  D3DCAPS9 caps{};
  if (FAILED(device->GetDeviceCaps(&caps))) caps = {};
  if (caps.NumSimultaneousRTs < kNeededTargets) {
    SkinLog("Carte : %lu cibles simultanees (4 requises) ; SSS inactif",
            static_cast<unsigned long>(caps.NumSimultaneousRTs));
    return Refuse();
  }
  const D3DFORMAT format = TargetFormat(caps, scene.Format);
  const bool made = CreateTargetTexture(r.diffuse, scene.Width, scene.Height, format) &&
                    CreateTargetTexture(r.albedo, scene.Width, scene.Height, format) &&
                    CreateTargetTexture(r.specular, scene.Width, scene.Height, format) &&
                    CreateTargetTexture(r.blur, scene.Width, scene.Height, format) &&
                    CreateTargetTexture(r.sceneCopy, scene.Width, scene.Height, scene.Format);
  if (!made) {
    SkinLog("Creation des cibles %ux%u format %d impossible ; SSS inactif", scene.Width, scene.Height,
            static_cast<int>(format));
    ReleaseTargets(r);
    return Refuse();
  }
  if (!MakeShaders(device, r)) return false;
  r.width = scene.Width;
  r.height = scene.Height;
  r.format = static_cast<uint32_t>(scene.Format);
  SkinLog("Cibles SSS %ux%u : scene format %d, cibles format %d (%s)", scene.Width, scene.Height,
          static_cast<int>(scene.Format), static_cast<int>(format),
          format == kFloatTargets ? "profondeurs independantes" : "meme format que la scene");
  return true;
}

void DrawSssQuad(float width, float height) {
  IDirect3DDevice9* device = Device();
  if (device == nullptr) return;
  const float offset[4] = {-1.0f / width, 1.0f / height, 0.0f, 0.0f};
  device->SetVertexShaderConstantF(kOffsetRegister, offset, 1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kQuadTriangles, kQuad, kQuadStride);
}

}  // namespace vesk::extra::VoriZUR
