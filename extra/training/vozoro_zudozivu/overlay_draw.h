// The overlay's drawing toolkit on the host's Direct3D 9 device: textures of the
// elements, the quad that puts one on the back buffer, and the blur of a byte plane.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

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

// Releases *texture, when there is one, and nulls it.
void ReleaseOverlayTexture(IDirect3DTexture9** texture);

// Keeps *texture at width x height (one level, A8R8G8B8, managed pool): released and
// created again when the cached size differs. False when it cannot be created.
bool EnsureOverlayTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, int* cachedWidth,
                          int* cachedHeight, int width, int height);

// Draws the texture over [left, right) x [top, bottom) of target with the given
// opacity (0..255), blended over what is there; every device state it touches is put
// back. Nothing is drawn when the state block cannot be made.
void DrawOverlayQuad(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description,
                     IDirect3DTexture9* texture, float left, float top, float right, float bottom,
                     uint32_t opacity);

// A font of the overlay's family with antialiased edges: character height (positive),
// width (0 = the font's own), weight and slant.
HFONT CreateOverlayFont(int height, int width, int weight, bool italic);

// A separable mean of window 2 radius + 1 with the edges repeated: horizontally from
// source into scratch, then vertically into destination (which may be source).
void BoxBlur(const uint8_t* source, uint8_t* destination, uint8_t* scratch, int width, int height, int radius);

}  // namespace vesk::extra::VozoroZudozivu
