// The stages plug-in's two answers on its console stages, bound at run time by module
// and export name: ExtraStagesState (0 starting, 1 installed, 2 refused) and
// ExtraStagesHostReady (1 when a host stage id received a console stage). The stage
// slots and the arcade routes offer a console stage only when these say it is ready.
#pragma once

#include <cstdint>
#include <span>

using EtatExtraStages = int32_t (*)();
using HotePretExtraStages = int32_t (*)(uint32_t idHote);

struct LiaisonExtraStages {
  EtatExtraStages etat = nullptr;
  HotePretExtraStages hotePret = nullptr;
  bool Liee() const { return etat != nullptr && hotePret != nullptr; }
};

// The stage slots look for the older stand-alone stage plug-in first.
inline constexpr const char* kModulesStageSlots[] = {"Tarn-ExtraStages.asi", "Tarn-Maps.asi"};
// The arcade routes ask Tarn-Maps only.
inline constexpr const char* kModulesArcade[] = {"Tarn-Maps.asi"};

// The first of the modules that is loaded gives both exports, or nothing is bound.
LiaisonExtraStages ExtraStages_Lier(std::span<const char* const> modules);

// The first loaded module's exports one by one: each is null where that module lacks
// it, so a caller that asks them apart keeps the answers it has.
LiaisonExtraStages ExtraStages_Trouver(std::span<const char* const> modules);
