// The LobbyName module: a room in the host's online lobby carries a name. Activating
// the room's text field on the creation page opens a one-line box with the saved name
// ([LobbyName] Name); the validated name goes into the host's own field, which the host
// carries with the room, and is saved. In the lobby list, a row the host leaves empty
// shows the name decoded from the room's ten numerical lobby data keys.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

#include "common/export.h"
#include "common/host/host_call.h"

VESK_EXPORT void LobbyName_Demarrer();

// The module's clock (GetTickCount unless a test gives its own).
void LobbyName_Horloge(uint32_t (*maintenant)());

// The worker: the text box's hooks, the row hook, then the room text field watch.
DWORD WINAPI LobbyName_Poser(LPVOID);
// Once a host frame: the Start button.
void LobbyName_Tic();
bool LobbyName_Ouverte();

// The text box's hooks of this module.
HRESULT STDMETHODCALLTYPE LobbyName_CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND focus,
                                                 DWORD comportement, D3DPRESENT_PARAMETERS* parametres,
                                                 IDirect3DDevice9** device);
void LobbyName_SurDevice(void* device);
HRESULT STDMETHODCALLTYPE LobbyName_Dessiner(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                             HWND fenetre, const RGNDATA* region);
LRESULT CALLBACK LobbyName_Clavier(int code, WPARAM retire, LPARAM message);

#ifdef VESK_TEST_SEAMS
// Lets go of the box's texture, so that a test can release its device.
void LobbyName_LibererTexturePourTest();
#endif
