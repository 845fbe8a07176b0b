// The VeskTools frame: entry point, settings, log, pointer swaps, per-frame ticks and
// the host's Direct3D 9 device, offered to every module of the plug-in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/export.h"

using RappelDevice = void (*)(void* device);
using FonctionTic = void (*)();

VESK_EXPORT const char* CheminIni();
VESK_EXPORT unsigned Reglage(const char* section, const char* cle, int defaut);
VESK_EXPORT void Journal(const char* module, const char* evenement, long a, long b, long c);
VESK_EXPORT int Crochet_Pointeur(uint32_t* emplacement, uint32_t nouvelle, uint32_t* ancienne);
VESK_EXPORT void* D3D9_Methodes();
VESK_EXPORT void D3D9_SurDevice(RappelDevice rappel);
VESK_EXPORT void AjouterTic(FonctionTic tic);

// Most ticks and device callbacks the frame keeps.
inline constexpr long kTicsMax = 12;
inline constexpr long kRappelsDeviceMax = 8;
// Log lines stop after the one that takes the byte count past this budget.
inline constexpr long kBudgetJournal = 65536;

// One starter call of the start-up sequence: an exported starter of this plug-in,
// with an argument for the one starter that takes one.
struct Demarrage {
  const char* demarreur;
  bool avecArgument;
  int argument;
};

// The starters to call, in order, given the [VeskTools] switches.
std::vector<Demarrage> PlanDesDemarreurs(const std::function<int(const char* cle, int defaut)>& interrupteur);

// The frame's guarded host read: `taille` bytes at `adresse` lie in one committed,
// readable region.
bool Page_Lisible(uintptr_t adresse, size_t taille = sizeof(uint32_t));

// Sets up the log's lock and takes the start tick; the entry point does it first.
void Frame_Preparer();

// Opens the log, truncating the previous one.
bool Journal_Ouvrir(const char* chemin);
