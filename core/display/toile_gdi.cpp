/*
 * Paints on the CPU into a 32-bit top-down DIB selected in a memory DC, then moves the pixels into
 * a managed D3D9 texture, all held in one ToileGdi. PreparerDib and PreparerTexture each keep what
 * matches the asked size (and device) and otherwise free it and make it again. Copier locks the
 * texture and copies row by row, so both must be prepared at the same size before it runs.
 */
#include "core/display/toile_gdi.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr WORD kBitsParPixel = 32;

void LibererDib(ToileGdi& toile) {
  // A bitmap still selected into the DC cannot be deleted: the DC's own goes back first.
  if (toile.dib != nullptr) {
    SelectObject(toile.dc, toile.original);
    DeleteObject(toile.dib);
  }
  toile.dib = nullptr;
  toile.pixels = nullptr;
  toile.w = toile.h = 0;
}

}  // namespace

PreparationDib ToileGdi_PreparerDib(ToileGdi& toile, int w, int h) {
  if (toile.pixels != nullptr && toile.w == w && toile.h == h) return PreparationDib::Gardee;
  if (toile.dc == nullptr) toile.dc = CreateCompatibleDC(nullptr);
  if (toile.dc == nullptr) return PreparationDib::Echec;
  // LibererDib zeroes w and h, so a failed remake leaves pixels null and the next call tries again
  // instead of returning Gardee.
  LibererDib(toile);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = kBitsParPixel;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  toile.dib = CreateDIBSection(toile.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (toile.dib == nullptr || bits == nullptr) {
    if (toile.dib != nullptr) DeleteObject(toile.dib);
    toile.dib = nullptr;
    return PreparationDib::Echec;
  }
  HGDIOBJ precedent = SelectObject(toile.dc, toile.dib);
  // The first selection returns the DC's own bitmap. Later ones return it too, since LibererDib
  // put it back, but only the first is stored.
  if (toile.original == nullptr) toile.original = precedent;
  toile.pixels = static_cast<uint32_t*>(bits);
  toile.w = w;
  toile.h = h;
  return PreparationDib::Refaite;
}

bool ToileGdi_TextureValide(const ToileGdi& toile, const IDirect3DDevice9* device, int w, int h) {
  return toile.texture != nullptr && toile.textureDevice == device && toile.texW == w && toile.texH == h;
}

void ToileGdi_LibererTexture(ToileGdi& toile) {
  if (toile.texture != nullptr) toile.texture->Release();
  toile.texture = nullptr;
  toile.textureDevice = nullptr;
  toile.texW = toile.texH = 0;
}

bool ToileGdi_PreparerTexture(ToileGdi& toile, IDirect3DDevice9* device, int w, int h) {
  if (ToileGdi_TextureValide(toile, device, w, h)) return true;
  ToileGdi_LibererTexture(toile);
  // Managed-pool contents are restored by the runtime across a device reset, so only a change of
  // device or size makes a new texture.
  if (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &toile.texture, nullptr)) ||
      toile.texture == nullptr) {
    toile.texture = nullptr;
    return false;
  }
  toile.textureDevice = device;
  toile.texW = w;
  toile.texH = h;
  return true;
}

bool ToileGdi_Copier(ToileGdi& toile) {
  D3DLOCKED_RECT verrou{};
  if (FAILED(toile.texture->LockRect(0, &verrou, nullptr, 0))) return false;
  for (int y = 0; y < toile.h; ++y) {
    const uint32_t* source = toile.pixels + static_cast<size_t>(y) * toile.w;
    // Texture rows are Pitch bytes apart, which can be more than w x 4, so each row start comes
    // from Pitch.
    auto* rangee = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(verrou.pBits) + static_cast<size_t>(y) * verrou.Pitch);
    for (int x = 0; x < toile.w; ++x) rangee[x] = source[x] | kOpaque;
  }
  toile.texture->UnlockRect(0);
  return true;
}

HFONT Gdi_Police(const wchar_t* nom, int hauteur, int graisse) {
  // A negative height asks GDI for that character height rather than a cell height.
  return CreateFontW(-hauteur, 0, 0, 0, graisse, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, nom);
}

void Gdi_Remplir(HDC dc, const RECT& zone, COLORREF couleur) {
  HBRUSH pinceau = CreateSolidBrush(couleur);
  FillRect(dc, &zone, pinceau);
  DeleteObject(pinceau);
}
