// The IntroOutroSkip module: a fighter's pad ends that fighter's pre-fight intro, a
// press by either player ends the winner's pose (a press during the KO sequence is
// kept for it), and on the end-of-match menu each player's choice gets a mark in the
// player's colour, drawn over the game in Present, that fades once both have chosen.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

#include "common/export.h"
#include "core/frame/frame.h"

VESK_EXPORT void IntroOutroSkip_Demarrer();

// The hook bodies: a KO-slot call; a win-pose call with the pose object; an entry of
// GameNextStep with its object and the caller's return address (1: swallow the call).
VESK_EXPORT void after_note();
VESK_EXPORT void playwin_note(uintptr_t objet);
VESK_EXPORT int next_note(uintptr_t objet, uintptr_t retour);
// What the entries go on into: the kept win-pose and first KO slot values, and the
// block that replays the start of GameNextStep.
VESK_EXPORT uint32_t playwin_update;
VESK_EXPORT uint32_t after_update;
VESK_EXPORT uint32_t next_tramp;

// The intro entry's body, at each call of the host's intro routine.
void IntroOutroSkip_NoteIntro();

// The [IntroOutroSkip] settings.
struct ReglagesIntroOutro {
  bool intro = true;
  bool outro = true;
  bool marques = true;
  int32_t delaiKo = 1500;
};
// Settings as the starter read them (tests set their own).
void IntroOutroSkip_Regler(const ReglagesIntroOutro& reglages);
// The module's clock (GetTickCount unless a test gives its own).
void IntroOutroSkip_Horloge(uint32_t (*maintenant)());

// The worker: the device hooks, then the intro call, then the outro sites.
DWORD WINAPI IntroOutroSkip_Poser(LPVOID);

// The marks' hooks.
HRESULT STDMETHODCALLTYPE IntroOutroSkip_CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type,
                                                      HWND focus, DWORD comportement,
                                                      D3DPRESENT_PARAMETERS* parametres, IDirect3DDevice9** device);
void IntroOutroSkip_SurDevice(void* device);
HRESULT STDMETHODCALLTYPE IntroOutroSkip_Dessiner(IDirect3DDevice9* device, const RECT* source,
                                                  const RECT* destination, HWND fenetre, const RGNDATA* region);

#ifdef VESK_TEST_SEAMS
// Lets go of the overlay's texture, so that a test can release its device.
void IntroOutroSkip_LibererTexturePourTest();
#endif
