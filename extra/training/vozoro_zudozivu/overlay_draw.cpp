#include "extra/training/vozoro_zudozivu/overlay_draw.h"

#include <algorithm>

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr DWORD kOpaqueWhite = 0xFFFFFF;
constexpr DWORD kAllChannels = 0xF;
constexpr DWORD kTextureStages = 8;
constexpr wchar_t kFontFace[] = L"Bahnschrift";

struct QuadVertex {
  float x, y, z, rhw, u, v;
};
static_assert(sizeof(QuadVertex) == 24);

void SetQuadStates(IDirect3DDevice9* device, IDirect3DTexture9* texture, uint32_t opacity) {
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetFVF(kQuadFvf);
  device->SetTexture(0, texture);
  for (DWORD stage = 1; stage < kTextureStages; ++stage) device->SetTexture(stage, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, (opacity << 24) | kOpaqueWhite);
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

// One pass of the running mean along a line of n samples spaced by step.
void BlurLine(const uint8_t* source, uint8_t* destination, int n, int step, int radius) {
  const int window = 2 * radius + 1;
  int sum = 0;
  for (int k = -radius; k <= radius; ++k) sum += source[std::clamp(k, 0, n - 1) * step];
  for (int i = 0; i < n; ++i) {
    destination[i * step] = static_cast<uint8_t>(sum / window);
    sum += source[std::min(i + radius + 1, n - 1) * step];
    sum -= source[std::max(i - radius, 0) * step];
  }
}

}  // namespace

bool OverlayCanvas::Ensure(int newWidth, int newHeight) {
  if (pixels != nullptr && width == newWidth && height == newHeight) return true;
  if (dc == nullptr) dc = CreateCompatibleDC(nullptr);
  // A bitmap still selected into a DC cannot be deleted: the DC's own goes back first.
  if (bitmap != nullptr) {
    SelectObject(dc, original);
    DeleteObject(bitmap);
  }
  bitmap = nullptr;
  pixels = nullptr;
  width = height = 0;
  if (dc == nullptr) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = newWidth;
  info.bmiHeader.biHeight = -newHeight;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    bitmap = nullptr;
    return false;
  }
  HGDIOBJ previous = SelectObject(dc, bitmap);
  if (original == nullptr) original = previous;
  pixels = static_cast<uint32_t*>(bits);
  width = newWidth;
  height = newHeight;
  return true;
}

bool EnsureOverlayTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, int* cachedWidth,
                          int* cachedHeight, int width, int height) {
  if (*texture != nullptr && *cachedWidth == width && *cachedHeight == height) return true;
  if (*texture != nullptr) {
    (*texture)->Release();
    *texture = nullptr;
  }
  if (FAILED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr)) ||
      *texture == nullptr) {
    *texture = nullptr;
    return false;
  }
  *cachedWidth = width;
  *cachedHeight = height;
  return true;
}

void DrawOverlayQuad(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description,
                     IDirect3DTexture9* texture, float left, float top, float right, float bottom,
                     uint32_t opacity) {
  IDirect3DStateBlock9* saved = nullptr;
  if (FAILED(device->CreateStateBlock(D3DSBT_ALL, &saved)) || saved == nullptr) return;
  IDirect3DSurface9* kept = nullptr;
  device->GetRenderTarget(0, &kept);
  device->SetRenderTarget(0, target);
  const D3DVIEWPORT9 viewport{0, 0, description.Width, description.Height, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  device->BeginScene();
  SetQuadStates(device, texture, opacity);
  const QuadVertex strip[4] = {
      {left, top, 0.0f, 1.0f, 0.0f, 0.0f},
      {right, top, 0.0f, 1.0f, 1.0f, 0.0f},
      {left, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
      {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
  };
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(QuadVertex));
  device->EndScene();
  device->SetRenderTarget(0, kept);
  if (kept != nullptr) kept->Release();
  saved->Apply();
  saved->Release();
}

HFONT CreateOverlayFont(int height, int width, int weight, bool italic) {
  return CreateFontW(-height, width, 0, 0, weight, italic ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, kFontFace);
}

void BoxBlur(const uint8_t* source, uint8_t* destination, uint8_t* scratch, int width, int height, int radius) {
  for (int y = 0; y < height; ++y) BlurLine(source + y * width, scratch + y * width, width, 1, radius);
  for (int x = 0; x < width; ++x) BlurLine(scratch + x, destination + x, height, width, radius);
}

}  // namespace vesk::extra::VozoroZudozivu
