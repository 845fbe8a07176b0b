/*
 * Draws one textured quad, in screen pixels, onto a given render target and then restores the
 * device. DrawStateBlockQuad saves every state in a D3DSBT_ALL state block and points render
 * target 0 and the viewport at the target. SetQuadStates sets up the fixed-function pipeline, with
 * SetAlpha choosing where alpha comes from. The quad is then drawn as a two-triangle strip, and
 * finally the render target is restored by hand and the saved block applied.
 */
#include "common/graphics/overlay_quad.h"

namespace vesk {
namespace {

constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr DWORD kOpaqueWhite = 0xFFFFFF;
constexpr DWORD kAllChannels = 0xF;
constexpr DWORD kTextureStages = 8;
constexpr int kOpacityShift = 24;

struct QuadVertex {
  float x, y, z, rhw, u, v;
};
// The stride given to DrawPrimitiveUP must match kQuadFvf: four position floats plus two texture
// floats, 24 bytes.
static_assert(sizeof(QuadVertex) == 24);

void SetAlpha(IDirect3DDevice9* device, QuadAlpha alpha) {
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, alpha.operation);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  if (alpha.operation != D3DTOP_MODULATE) return;
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  // Opacity lands in the factor's top (alpha) byte over white: opacity 0x80 gives 0x80FFFFFF, so
  // the alpha becomes the texture's times 0x80 / 255.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha.opacity << kOpacityShift) | kOpaqueWhite);
}

void SetQuadStates(IDirect3DDevice9* device, IDirect3DTexture9* texture, QuadAlpha alpha) {
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetFVF(kQuadFvf);
  device->SetTexture(0, texture);
  // Stages 1 to 7 lose their textures and stage 1 is disabled below, so only stage 0 counts.
  for (DWORD stage = 1; stage < kTextureStages; ++stage) device->SetTexture(stage, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetAlpha(device, alpha);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
  device->SetRenderState(D3DRS_SRGBWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, kAllChannels);
}

}  // namespace

void DrawStateBlockQuad(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT width, UINT height,
                        IDirect3DTexture9* texture, const QuadRect& rect, QuadAlpha alpha) {
  IDirect3DStateBlock9* saved = nullptr;
  if (FAILED(device->CreateStateBlock(D3DSBT_ALL, &saved)) || saved == nullptr) return;
  IDirect3DSurface9* kept = nullptr;
  // GetRenderTarget adds a reference, released after setting it back; a state block holds no
  // render targets, so this one is restored by hand.
  device->GetRenderTarget(0, &kept);
  device->SetRenderTarget(0, target);
  const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  device->BeginScene();
  SetQuadStates(device, texture, alpha);
  // The corners run top-left, top-right, bottom-left, bottom-right, which makes two triangles over
  // rect, with texture coordinates from 0 to 1; culling is off, so winding does not matter.
  const QuadVertex strip[4] = {
      {rect.left, rect.top, 0.0f, 1.0f, 0.0f, 0.0f},
      {rect.right, rect.top, 0.0f, 1.0f, 1.0f, 0.0f},
      {rect.left, rect.bottom, 0.0f, 1.0f, 0.0f, 1.0f},
      {rect.right, rect.bottom, 0.0f, 1.0f, 1.0f, 1.0f},
  };
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(QuadVertex));
  device->EndScene();
  device->SetRenderTarget(0, kept);
  if (kept != nullptr) kept->Release();
  // This comes after the render target is set back, because SetRenderTarget resets the viewport
  // and the saved viewport must be the one that stays.
  saved->Apply();
  saved->Release();
}

}  // namespace vesk
