// One textured quad blended over a render target of a host's Direct3D 9 device, for
// every overlay the plug-ins draw: the device's whole state is kept in a D3DSBT_ALL
// state block around the draw and applied again after it, so the host's own drawing
// never sees ours.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

namespace vesk {

// Left, top, right and bottom in pixels of the target (pre-transformed vertices).
struct QuadArea {
  float left;
  float top;
  float right;
  float bottom;
};

// How stage 0 makes the quad's alpha: the texture's alone (SELECTARG1), or the
// texture's times the texture factor's (MODULATE with TFACTOR), which then holds
// opacity in its alpha byte.
struct QuadAlpha {
  D3DTEXTUREOP operation = D3DTOP_SELECTARG1;
  uint32_t opacity = 0xFF;  // used by MODULATE only
};

// Draws texture over area of target (viewport {0, 0, width, height}) with the
// texture's colours, point sampling and SRCALPHA / INVSRCALPHA blending. Nothing is
// drawn when the state block cannot be made.
void DrawStateBlockQuad(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT width, UINT height,
                        IDirect3DTexture9* texture, const QuadArea& area, const QuadAlpha& alpha);

}  // namespace vesk
