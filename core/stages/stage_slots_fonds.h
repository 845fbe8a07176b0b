// The still backgrounds' device hooks: the host device's SetTexture and four draw methods,
// each with the stdcall signature of the method it replaces. The file list, the decoder
// and the hooks' placing are reached through the stage slots' thumbnail operations.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstddef>

#include "common/export.h"

HRESULT STDMETHODCALLTYPE Fond_SetTexture(IDirect3DDevice9* device, DWORD etape, IDirect3DBaseTexture9* texture);
HRESULT STDMETHODCALLTYPE Fond_DrawPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT debut, UINT nombre);
HRESULT STDMETHODCALLTYPE Fond_DrawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT base,
                                                    UINT indexMin, UINT sommets, UINT debut, UINT nombre);
HRESULT STDMETHODCALLTYPE Fond_DrawPrimitiveUP(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT nombre,
                                               const void* donnees, UINT pas);
HRESULT STDMETHODCALLTYPE Fond_DrawIndexedPrimitiveUP(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT indexMin,
                                                      UINT sommets, UINT nombre, const void* index,
                                                      D3DFORMAT format, const void* donnees, UINT pas);

// A new stage-select visit: every bound texture is judged again.
void StageSlots_OublierTexturesVues();

#ifdef VESK_TEST_SEAMS
// The allocations of a decode (the source and the scaled picture), unless a test gives
// its own; null gives the system's back.
VESK_EXPORT void VeskTest_AllocationFonds(void* (*allouer)(size_t));
// The tick the drawing compares with the menu's last update; null gives GetTickCount back.
VESK_EXPORT void VeskTest_HorlogeFonds(DWORD (*horloge)());
// Lets go of the backgrounds' textures, so that a test can release its device.
VESK_EXPORT void VeskTest_LibererFonds();
#endif
