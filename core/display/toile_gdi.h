// A picture painted with GDI on the CPU and copied into a texture of the device that
// draws it over the game: what the text box and the replay panel share. The DIB and the
// texture are remade only when the size (or, for the texture, the device) moves.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

struct ToileGdi {
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ original = nullptr;  // the DC's own bitmap, put back before a DIB is deleted
  uint32_t* pixels = nullptr;  // w x h, top-down rows
  int w = 0;
  int h = 0;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DDevice9* textureDevice = nullptr;  // a texture serves only the device that made it
  int texW = 0;
  int texH = 0;
};

enum class PreparationDib { Echec, Gardee, Refaite };

// A w x h 32-bit DIB selected into the canvas's DC. Refaite tells the caller to make the
// fonts that depend on the size again.
PreparationDib ToileGdi_PreparerDib(ToileGdi& toile, int w, int h);
// True when the canvas holds a w x h texture of this device.
bool ToileGdi_TextureValide(const ToileGdi& toile, const IDirect3DDevice9* device, int w, int h);
// A w x h managed A8R8G8B8 texture of this device; false when the device refused it.
bool ToileGdi_PreparerTexture(ToileGdi& toile, IDirect3DDevice9* device, int w, int h);
void ToileGdi_LibererTexture(ToileGdi& toile);
// The painted pixels into the texture, made opaque (GDI leaves the alpha byte at 0).
bool ToileGdi_Copier(ToileGdi& toile);

HFONT Gdi_Police(const wchar_t* nom, int hauteur, int graisse);
void Gdi_Remplir(HDC dc, const RECT& zone, COLORREF couleur);
