// What the stage select handlers call of the stage pictures, for the library alone (the
// thumbnails, backgrounds and their decoding are no part of it): no picture is ever
// loaded, and nothing is hooked or painted for them.
#include <cstdint>
#include <string_view>

#include "core/stages/stage_slots_vignettes.h"

int StageSlots_IndexFond(std::wstring_view) { return -1; }
bool StageSlots_ChargerVignette(uint32_t, std::wstring_view) { return false; }
void StageSlots_LireFacteurs() {}
void StageSlots_DemarrerFonds() {}
int StageSlots_VignettesChargees() { return 0; }
void StageSlots_CrochetsImages() {}
void StageSlots_NouvelleVisite() {}
void StageSlots_CrochetsFonds() {}
void StageSlots_ImagesVirtuelles() {}
void StageSlots_PeindreVignettes(uint32_t&) {}
