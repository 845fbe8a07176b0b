// The graphics resources of the scattering: the render targets it draws into, its two
// shaders and its state block, and the kernel. Nothing here is created yet: the targets
// stay null, so clearing and releasing them does nothing, and the kernel builder keeps
// no kernel. The device hooks already call them where the drawing will need them.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace vesk::extra::VoriZUR {

struct TargetTexture {
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;  // level 0 of texture
};

struct SssResources {
  TargetTexture diffuse;  // render target 1 of the skin draws
  TargetTexture albedo;   // render target 2
  TargetTexture specular; // render target 3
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

// Fills the kernel for 2 to 20 taps.
void BuildSssKernel(int taps);

}  // namespace vesk::extra::VoriZUR
