// The LobbyChat module: the players of one online lobby type lines to each other. Enter
// (or Start) opens a one-line text box over the game; Enter sends the line as a Steam
// lobby chat entry behind the prefix "VeskCHAT3"; every member's copy turns such an
// entry into "name: text" in the lobby's own message list. While the box is open, and
// for 400 ms after, the game's keyboard and a set of host input bytes are held.
#pragma once

#include <windows.h>
#include <d3d9.h>
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>

#include <cstdint>

#include "common/export.h"
#include "common/host/host_call.h"
#include "core/frame/frame.h"

VESK_EXPORT void LobbyChat_Demarrer();
// The entries' notes: the message list was shown; the lobby screen object was seen.
VESK_EXPORT void lc_chat_seen();
VESK_EXPORT void lc_lobby_seen(uintptr_t ecran);
// The host routines the entries continue into.
VESK_EXPORT uint32_t lc_chat_original;
VESK_EXPORT uint32_t lc_lobby_original;

// The module's clock (GetTickCount unless a test gives its own).
void LobbyChat_Horloge(uint32_t (*maintenant)());

// The worker: the text box's hooks, the host slots, the line format, the Steam
// callback and the DirectInput keyboard.
DWORD WINAPI LobbyChat_Poser(LPVOID);

// Whether the box may open now.
bool LobbyChat_PeutOuvrir();
// Once a host frame: the input hold, the pending send and the Start button.
void LobbyChat_Tic();
// Enter in the open box.
void LobbyChat_Valider();
// Callback 507's payload (24 bytes).
void LobbyChat_Recevoir(const uint8_t* payload);
// Whether the box is open.
bool LobbyChat_Ouverte();
// Whether the game's input is held: while open and for 400 ms after the close.
bool LobbyChat_Retenu();

// The text box's hooks of this module.
HRESULT STDMETHODCALLTYPE LobbyChat_CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND focus,
                                                 DWORD comportement, D3DPRESENT_PARAMETERS* parametres,
                                                 IDirect3DDevice9** device);
void LobbyChat_SurDevice(void* device);
HRESULT STDMETHODCALLTYPE LobbyChat_Dessiner(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                             HWND fenetre, const RGNDATA* region);
LRESULT CALLBACK LobbyChat_Clavier(int code, WPARAM retire, LPARAM message);

#ifdef VESK_TEST_SEAMS
// Lets go of the box's texture, so that a test can release its device.
void LobbyChat_LibererTexturePourTest();
#endif

// IDirectInputDevice8 slots 9 and 10 of the keyboard class.
HRESULT STDMETHODCALLTYPE LobbyChat_EtatClavier(IDirectInputDevice8W* device, DWORD taille, void* donnees);
HRESULT STDMETHODCALLTYPE LobbyChat_DonneesClavier(IDirectInputDevice8W* device, DWORD tailleObjet,
                                                   DIDEVICEOBJECTDATA* objets, DWORD* nombre, DWORD drapeaux);
