// The replay panel: the module's list, filters, prompts and filter windows drawn with GDI
// into a bitmap, copied into a texture and drawn as one quad in the Present of the host's
// Direct3D 9 device while the host updates its replay menu.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>

// Hooks Present of the device's method table (once per table, four tables at most).
void ReplayMenu_SurDevice(void* device);

// IDirect3DDevice9::Present of a hooked table: the panel first, then what was there.
HRESULT STDMETHODCALLTYPE ReplayMenu_Present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                             HWND fenetre, const RGNDATA* region);

// Draws the panel on the device's back buffer.
void ReplayMenu_Dessiner(IDirect3DDevice9* device);

#ifdef VESK_TEST_SEAMS
// What the Present hook continues with for the device's method table (0 when not hooked).
uintptr_t ReplayMenu_SuitePresentPourTest(const void* device);
// Lets go of the panel's texture, so that a test can release its device.
void ReplayMenu_LibererTexturePourTest();
#endif

// Whether the panel is shown at `maintenant`: the panel flag set and the last menu update
// at most 199 ms old.
bool ReplayMenu_PanneauVisible(LONG drapeau, DWORD tickMenu, DWORD maintenant);
