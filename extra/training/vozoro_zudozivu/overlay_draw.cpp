/*
 * Holds the overlay's drawing helpers: a GDI canvas and a Direct3D texture that are each rebuilt
 * only when the requested size differs from the one held, a quad draw handed to DrawStateBlockQuad
 * with modulated opacity, the overlay font, and a box blur made of two one-dimensional passes. The
 * caller owns the canvas struct, the texture pointer and its cached size, and passes them back
 * each frame, so an unchanged size costs nothing.
 */
#include "extra/training/vozoro_zudozivu/overlay_draw.h"

#include <algorithm>

#include "common/graphics/overlay_quad.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr wchar_t kFontFace[] = L"Bahnschrift";

// One pass of the running mean along a line of n samples spaced by step.
void BlurLine(const uint8_t* source, uint8_t* destination, int n, int step, int radius) {
  // The running sum starts with the window clamped at the edge: radius 1 gives source[0] +
  // source[0] + source[1]. Each step then adds the sample entering at i + radius + 1 and drops the
  // one leaving at i - radius, so each output costs two reads. The division truncates.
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
  // These are cleared before anything can fail, so a failed rebuild leaves 0 x 0 with no pixels,
  // and the next call tries again.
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
  // Only the first select returns the DC's own bitmap. A resize selects it back before deleting
  // the old DIB, so later selects return that same bitmap again.
  HGDIOBJ previous = SelectObject(dc, bitmap);
  if (original == nullptr) original = previous;
  pixels = static_cast<uint32_t*>(bits);
  width = newWidth;
  height = newHeight;
  return true;
}

void ReleaseOverlayTexture(IDirect3DTexture9** texture) {
  if (*texture != nullptr) (*texture)->Release();
  *texture = nullptr;
}

bool EnsureOverlayTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, int* cachedWidth,
                          int* cachedHeight, int width, int height) {
  if (*texture != nullptr && *cachedWidth == width && *cachedHeight == height) return true;
  ReleaseOverlayTexture(texture);
  // On failure the texture is nulled but the cached size is kept. The null texture still forces a
  // new attempt on the next call.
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
  DrawStateBlockQuad(device, target, description.Width, description.Height, texture, {left, top, right, bottom},
                     {D3DTOP_MODULATE, opacity});
}

HFONT CreateOverlayFont(int height, int width, int weight, bool italic) {
  return CreateFontW(-height, width, 0, 0, weight, italic ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, kFontFace);
}

void BoxBlur(const uint8_t* source, uint8_t* destination, uint8_t* scratch, int width, int height, int radius) {
  // The vertical pass reads only scratch, so destination may be source.
  for (int y = 0; y < height; ++y) BlurLine(source + y * width, scratch + y * width, width, 1, radius);
  for (int x = 0; x < width; ++x) BlurLine(scratch + x, destination + x, height, width, radius);
}

}  // namespace vesk::extra::VozoroZudozivu
