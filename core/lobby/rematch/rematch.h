// The Rematch module: after an online match in a host lobby, the end-of-match menu
// opens on the rematch entry, both players' answers decide a rematch, and while every
// other member runs VeskTools the host calls that would break the lobby up or reshuffle
// it are skipped. It redirects host call instructions and swaps two host code pointers.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "core/frame/frame.h"

VESK_EXPORT void Rematch_Demarrer();

// What the starter sets up: the host base and the [Rematch] settings.
void Rematch_Preparer(uintptr_t base);
// The worker's installation once the host build and its code are as expected: the
// table's entries in order up to the first failure, then the label calls when all ten
// are in and LibelleQuit is on; the "pret" and "reglages" lines. True when all ten are in.
bool Rematch_Installer(uint32_t imageSize);

// What the module reads of time (ms): GetTickCount unless a test gives its own.
using HorlogeRematch = uint32_t (*)();
#ifdef VESK_TEST_SEAMS
VESK_EXPORT void VeskTest_HorlogeRematch(HorlogeRematch horloge);
#endif

// In place of the host's calls and code pointers (the object or record in ECX).
uint32_t VESK_THISCALL Rematch_MenuFin(uintptr_t objet);
uint32_t VESK_THISCALL Rematch_Decision(uintptr_t record);
uint32_t VESK_THISCALL Rematch_Sortie(uintptr_t objet);
uint32_t VESK_THISCALL Rematch_Etat(uintptr_t objet);
uint32_t VESK_THISCALL Rematch_Rotation(uintptr_t record);
uint32_t VESK_THISCALL Rematch_Libelle(uintptr_t menu, uint32_t libelle);

// The skipping calls' decision, from their entries: bit 0 of `identifiant` picks
// condition B (else A), bit 1 undoes the selection swap when the call is not skipped.
// Non-zero: skip the host routine.
int VESK_CDECL Rematch_SauterAppel(uint32_t identifiant);
inline constexpr uint32_t kSautConditionB = 1;
inline constexpr uint32_t kSautAnnuleEchange = 2;

// Once a frame, from the frame's tick.
void Rematch_Tic();
