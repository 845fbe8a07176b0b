// The AoTFix module: the TITAN stage's power blow as the console plays it. It keeps the
// follow-up scene the host would skip, releases that scene's render lock, keeps a hit
// during the power-blow scenes from taking a player's last point of life, and puts the
// stage's wall node back every frame while nothing else holds it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/export.h"
#include "common/host/host_call.h"

// The hooks the worker put in, as its "pose" lines give them.
struct PoseAoT {
  bool saut, arret, mur, degats, coup;
};

// The continuations: where the entries jump on (jmp [cell]) and what AoTFix_Coup calls.
extern uintptr_t aot_saut_suite;
extern uintptr_t aot_arret_suite;
extern uintptr_t aot_mur_suite;
extern uintptr_t aot_plafond_suite;
extern uint32_t aot_coup_suite;

// [AoTFix] Wall and KOOnHand.
void AoTFix_Regler(bool mur, bool koSurLaMain);

// Entry 15 of the stages plug-in's scene table, once GameScriptDispatch reads it and it
// holds a console scene number; 0 otherwise.
uint32_t AoT_SceneDeSuite(uintptr_t base);

// The chained entry jump of this module's hooks.
uintptr_t AoTFix_Accrocher(uintptr_t site, const uint8_t* attendus, size_t n, uintptr_t stub, uintptr_t* cellule);

// Puts the hooks in on the host at base, as the settings ask.
PoseAoT AoTFix_Installer(uintptr_t base);

// The worker: waits for the scene table, stands down for the older plug-in, installs,
// then keeps S.
DWORD WINAPI AoTFix_Poser(LPVOID);
void AoTFix_Tic();

VESK_EXPORT void AoTFix_Demarrer();
VESK_EXPORT int AoT_RefuserSaut(uint32_t retour);
VESK_EXPORT void AoT_Arret();
VESK_EXPORT void AoT_Image(uint32_t x);
VESK_EXPORT void AoT_Appliquer();

// In place of the host's hit routine (GameHitSlot): thiscall on the hit object.
uint32_t VESK_THISCALL AoTFix_Coup(uintptr_t objet);
