// The overlay's drawing toolkit on the host's Direct3D 9 device: textures of the
// elements and the blur of a byte plane (the quad that puts one on the back buffer is
// the plug-ins' common one).
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

#include "common/graphics/overlay_quad.h"

namespace vesk::extra::VozoroZudozivu {

// A memory DC with one top-down 32-bit DIB section selected into it: the canvas GDI
// draws the overlay's elements on, white on black, rows of 4 x width bytes.
struct OverlayCanvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ original = nullptr;  // the DC's own bitmap, selected back before a DIB is deleted
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;

  // Same size as held: true. Otherwise the DIB is made anew at that size; false, and a
  // size of 0 x 0, when it cannot be made.
  bool Ensure(int newWidth, int newHeight);
};

// Keeps *texture at width x height (one level, A8R8G8B8, managed pool): released and
// created again when the cached size differs. False when it cannot be created.
bool EnsureOverlayTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, int* cachedWidth,
                          int* cachedHeight, int width, int height);

// A font of the overlay's family with antialiased edges: character height (positive),
// width (0 = the font's own), weight and slant.
HFONT CreateOverlayFont(int height, int width, int weight, bool italic);

// A separable mean of window 2 radius + 1 with the edges repeated: horizontally from
// source into scratch, then vertically into destination (which may be source).
void BoxBlur(const uint8_t* source, uint8_t* destination, uint8_t* scratch, int width, int height, int radius);

}  // namespace vesk::extra::VozoroZudozivu
