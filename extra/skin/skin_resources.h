// The graphics resources of the scattering: the blur kernel, the render targets the
// skin draws and the passes fill, the two shaders of the passes and a state block.
// Everything but the kernel is made on the device on demand and released at every
// device reset.
#pragma once

#include <d3d9.h>

#include <cstdint>

#include "extra/skin/skin_settings.h"

namespace vesk::extra::VoriZUR {

inline constexpr int kKernelEntries = 20;  // pixel-shader constants c4 to c23
inline constexpr int kKernelFloats = 4;    // red, green, blue weight; offset in kernel units
static_assert(kMaxTaps == kKernelEntries);
using KernelTable = float[kKernelEntries][kKernelFloats];

// Entry 0 is the centre tap, entries 1 to taps-1 the others, the rest zero. Written on
// the module's thread before the hooks exist, then only by the Present hook, so the
// passes never read it half made.
extern KernelTable SssKernel;

struct TargetTexture {
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;  // level 0 of texture
};

struct SssResources {
  TargetTexture diffuse;   // render target 1 of the skin draws
  TargetTexture albedo;    // render target 2
  TargetTexture specular;  // render target 3
  TargetTexture blur;
  TargetTexture sceneCopy;
  uint32_t width = 0;  // of the scene target the targets were made for
  uint32_t height = 0;
  uint32_t format = 0;
  IDirect3DPixelShader9* blurShader = nullptr;
  IDirect3DVertexShader9* quadShader = nullptr;
  IDirect3DStateBlock9* stateBlock = nullptr;
};

SssResources& TheSssResources();

// Releases every target (surface, then texture), both shaders and the state block,
// sets them to null and zeroes the stored size and format.
void ReleaseSssResources();

// Fills SssKernel for 2 to 20 taps.
void BuildSssKernel(int taps);

// One render-target texture of one level in the default pool and its level-0 surface;
// on any failure both are released and left null.
bool CreateTargetTexture(TargetTexture& out, UINT width, UINT height, D3DFORMAT format);

// The five targets for the scene target described, the two shaders and the state block,
// on the module's device. False at once while the scattering has failed; a refusal logs
// its line and stops the scattering until the next device reset.
bool CreateSssResources(const D3DSURFACE_DESC& scene);

// The full-screen quad, shifted by half a pixel so each pixel samples its own texel. The
// caller has set the shaders, the vertex format and the targets.
void DrawSssQuad(float width, float height);

// The vertex format of the quad: a position and one 2D texture coordinate.
inline constexpr DWORD kQuadFvf = D3DFVF_XYZ | D3DFVF_TEX1;

}  // namespace vesk::extra::VoriZUR
