// The Crimson-VFX part of Tarn-Maps: the Crimson stages' stage effects. It hands the
// host's stage-effect system eight callbacks, registers 24 generic handlers built from
// the pack's recipes, gives its effect actors their draw methods and groups the host's
// pixel-constant uploads, all tunable through "Tarn-Crimson-VFX.ini".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "maps/crimson_vfx/vfx_recipes.h"

namespace TarnMaps::CrimsonVfx {

inline constexpr char kRecipeFile[] = "maps\\VeskStages\\CrimsonVFX.kvsd";
inline constexpr uint32_t kReadyChecks = 480;
inline constexpr DWORD kReadyStepMs = 250;

// The host offsets a recipe may point into: the supported build's code and image.
HostImageBounds HostBounds();

// The pack's recipes, kept for the life of the process once loaded.
const RecipeTable* Recipes();

// Reads, checks and decodes the recipe file of the game folder; true when the recipe
// table was built. The effect ids of recipes left out go to dropped.
bool LoadKvsd(const std::string& gameFolder, std::vector<uint32_t>* dropped);

void StartCrimsonVfx();
DWORD WINAPI CrimsonVfxMain(LPVOID);

// Everything the part thread does once the game folder is known, for the host at
// hostBase; true when the callbacks were registered and the worker threads started.
bool RunCrimsonVfx(const std::string& gameFolder, uintptr_t hostBase);

}  // namespace TarnMaps::CrimsonVfx
