// The one way every overlay of the plug-ins puts its texture on the back buffer: a
// textured quad in screen pixels, drawn between the host's frames under a saved state
// block, so that the host finds every device state as it left it.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

namespace vesk {

// How the quad's alpha is taken: D3DTOP_SELECTARG1 takes the texture's own; with
// D3DTOP_MODULATE it is the texture's times opacity / 255 (the texture factor).
struct QuadAlpha {
  D3DTEXTUREOP operation;
  uint32_t opacity;
};
inline constexpr QuadAlpha kTextureAlpha{D3DTOP_SELECTARG1, 0xFF};

// Screen pixels of the quad's corners (callers give them pixel-aligned minus 0.5).
struct QuadRect {
  float left, top, right, bottom;
};

// Draws the texture over rect of target (width x height), blended over what is there,
// with point sampling clamped at the edges; every device state it touches is put back.
// Nothing is drawn when the state block cannot be made.
void DrawStateBlockQuad(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT width, UINT height,
                        IDirect3DTexture9* texture, const QuadRect& rect, QuadAlpha alpha);

}  // namespace vesk
