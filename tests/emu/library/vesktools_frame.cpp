// What the VeskTools modules of the library call of the frame and member cards,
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

// The frame's Direct3D services: the IDirect3D9 method table a test gives (none until
// then) and the device callbacks, kept as the frame keeps them; the library's own code
// never finds a device itself.
namespace {
constexpr int kRappelsMax = 8;
void* g_methodesD3D9 = nullptr;
RappelDevice g_rappelsDevice[kRappelsMax] = {};
int g_nombreRappelsDevice = 0;
}  // namespace
VESK_EXPORT void* D3D9_Methodes() { return g_methodesD3D9; }
VESK_EXPORT void D3D9_SurDevice(RappelDevice rappel) {
  if (g_nombreRappelsDevice < kRappelsMax) g_rappelsDevice[g_nombreRappelsDevice++] = rappel;
}
VESK_EXPORT void UseDirect3DMethods(void* table) { g_methodesD3D9 = table; }
