#include "extra/skin/skin_resources.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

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
  for (int j = 0; j < kGaussians; ++j) sum += kProfileWeight[j] * std::exp(-rr * rr / kTwiceVariance[j]) / kTwoPiVariance[j];
  return sum;
}

}  // namespace

SssResources& TheSssResources() {
  static SssResources* const resources = new SssResources;
  return *resources;
}

void ReleaseSssResources() {
  SssResources& r = TheSssResources();
  for (TargetTexture* target : {&r.diffuse, &r.albedo, &r.specular, &r.blur, &r.sceneCopy}) ReleaseTarget(*target);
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

}  // namespace vesk::extra::VoriZUR
