/*
 * Finds the first loaded module among the names and reads its ExtraStagesState and
 * ExtraStagesHostReady exports. That first module ends the search even if an export is missing.
 * ExtraStages_Lier returns the binding only when Liee() accepts it, and an empty one otherwise.
 */
#include "core/lobby/liaison_niveaux.h"

#include <windows.h>

LiaisonExtraStages ExtraStages_Trouver(std::span<const char* const> modules) {
  for (const char* nom : modules) {
    const HMODULE module = GetModuleHandleA(nom);
    if (module == nullptr) continue;
    LiaisonExtraStages liaison;
    liaison.etat = reinterpret_cast<EtatExtraStages>(GetProcAddress(module, "ExtraStagesState"));
    liaison.hotePret = reinterpret_cast<HotePretExtraStages>(GetProcAddress(module, "ExtraStagesHostReady"));
    return liaison;
  }
  return {};
}

LiaisonExtraStages ExtraStages_Lier(std::span<const char* const> modules) {
  const LiaisonExtraStages liaison = ExtraStages_Trouver(modules);
  return liaison.Liee() ? liaison : LiaisonExtraStages{};
}
