// What the fix, Rematch and JoinFix modules call of the VeskTools frame and member cards,
// for the library alone (the frame's start-up is no part of it): no log, every setting at
// its default, no ticks, readable host pages, pointer swaps as plain stores; every other
// member carries the fixes and stage-pack marks but not the VeskTools one.
#include "core/frame/frame.h"
#include "core/lobby/fiche.h"

VESK_EXPORT unsigned Reglage(const char*, const char*, int defaut) { return static_cast<unsigned>(defaut); }
VESK_EXPORT void Journal(const char*, const char*, long, long, long) {}
VESK_EXPORT const char* CheminIni() { return "VeskTools.ini"; }
VESK_EXPORT void AjouterTic(FonctionTic) {}
VESK_EXPORT int Crochet_Pointeur(uint32_t* emplacement, uint32_t nouvelle, uint32_t* ancienne) {
  if (*emplacement == nouvelle) return 1;
  if (ancienne != nullptr) *ancienne = *emplacement;
  *emplacement = nouvelle;
  return 1;
}
VESK_EXPORT void Fiche_Correctifs(int) {}
VESK_EXPORT int Marque_TousCorrectifs() { return 1; }
bool Page_Lisible(uintptr_t, size_t) { return true; }
VESK_EXPORT int Marque_TousVeskTools() { return 0; }
VESK_EXPORT int Marque_TousNiveaux() { return 1; }
