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

void StageSlots_PeindreVignettes(uint32_t& images) { ++images; }
