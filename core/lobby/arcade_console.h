// The ArcadeConsole module: the stages the stages plug-in adds (the console stages, the
// Danger Zone and the Crimson stage) join the host's single-player sequences. When the
// host fetches an Arcade or Time Attack route it gets an extended copy with the missing
// available stages appended, and the two added stages its availability test would deny
// are answered available right after; in Survival a pick of 32 for 32 becomes an entry
// drawn from the extended Arcade route. It redirects three host calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/export.h"
#include "common/host/host_call.h"
#include "core/lobby/liaison_niveaux.h"

VESK_EXPORT void ArcadeConsole_Demarrer();

// [ArcadeConsole] switches, each on by default.
struct ReglagesArcade {
  bool arcade = true;
  bool timeAttack = true;
  bool survival = true;
};

// What the starter sets up before its worker runs: the host base and the switches.
void ArcadeConsole_Preparer(uintptr_t base, const ReglagesArcade& reglages);

// The worker: waits for the host's route fetch, checks the host's bytes, redirects the
// calls that fit and logs the outcome, and a line when no added stage is ready then.
void ArcadeConsole_Poser();

// One bit per group of added stages the stages plug-in has ready.
inline constexpr uint32_t kBitFireworks = 1;
inline constexpr uint32_t kBitAzuchi = 2;
inline constexpr uint32_t kBitTitan = 4;
inline constexpr uint32_t kBitDangerZone = 8;
inline constexpr uint32_t kBitCrimson = 16;
// The host answers the availability of the stages behind these bits itself.
inline constexpr uint32_t kBitsReponseHote = kBitFireworks | kBitAzuchi | kBitTitan;

// Whether resource id carries the stages plug-in's payload mark of this type.
using MarqueRessource = bool (*)(uint32_t id, uint32_t type);

// The mask from the stages plug-in's answers (either export may be missing: its bits
// stay clear) and the resource marks; only an answer of exactly 1 counts.
uint32_t ArcadeConsole_MasqueDe(const LiaisonExtraStages& liaison, MarqueRessource marque);
// The same, asked of the loaded Tarn-Maps and of the host's resource table now.
uint32_t ArcadeConsole_Disponibles();
// The host's resource entry id has the given type, -1 in its last word and a link to
// the 8 bytes "NO_LINK\0", each read guarded.
bool Ressource_NoLink(uint32_t id, uint32_t type);

// The host's route record, as its 5 words.
struct RouteHote {
  uint32_t id;
  uint32_t premier;   // first entry
  uint32_t fin;       // past the last entry
  uint32_t capacite;  // end of the capacity
  uint32_t dernier;   // carried unchanged
};
static_assert(sizeof(RouteHote) == 20);

inline constexpr size_t kEntreesHoteMax = 128;
inline constexpr size_t kEntreesAjoutees = 5;
inline constexpr size_t kEntreesMax = kEntreesHoteMax + kEntreesAjoutees;

// The host's list (cut at its first 0 entry) into sortie, then the entry of each mask
// bit in bit order that is not in it yet. *longueurHote: the entries taken from the
// host. The result is the new count; 0 (host length 0) for a list that is malformed,
// longer than 128 entries or unreadable.
size_t ArcadeConsole_Etendre(const RouteHote& route, uint32_t masque, uint32_t (&sortie)[kEntreesMax],
                             size_t* longueurHote);

// Stage 43 with the Danger Zone bit, stage 44 with the Crimson bit.
bool ArcadeConsole_AjouteeOuverte(uint32_t stage, uint32_t masque);

// In place of the host's three calls, the host's ECX handed on to the call replaced.
uint32_t VESK_THISCALL ArcadeConsole_Parcours(uintptr_t objet, uint32_t id);
uint32_t VESK_THISCALL ArcadeConsole_Dispo(uintptr_t ecx, uint32_t stage);
uint32_t VESK_THISCALL ArcadeConsole_Survie(uintptr_t ecx, uint32_t valeur);

// The Survival key drawn from the extended Arcade route 1; 32 when nothing fits.
uint32_t ArcadeConsole_Tirage(uint32_t masque);

// The random value of the draw; false when none could be had. rand_s unless a test
// gives its own (null: rand_s again).
using HasardArcade = bool (*)(uint32_t* valeur);
#ifdef VESK_TEST_SEAMS
void ArcadeConsole_ChoisirHasard(HasardArcade hasard);
#endif
