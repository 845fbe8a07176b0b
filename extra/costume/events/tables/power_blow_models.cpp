/*
 * Keeps two lists of costume model names: the 47 toggle models shared with the cliffhanger rule,
 * and five more toggled only by the Power Blow. Membership is answered by string comparison.
 * PowerBlowToggleModels exposes only the first list. IsPowerBlowToggleModel searches both lists,
 * the first one first.
 */
#include "extra/costume/events/tables/power_blow_models.h"

#include <cstring>

namespace vesk::extra {
namespace {

constexpr const char* kModels[kPowerBlowToggleModels] = {
    "MARIE_DLCU_028",    "MOMIJI_DLCU_032",   "HELENA_DLCU_032",   "KOKORO_DLCU_032",  "CHRISTIE_DLCU_032",
    "LISA_DLCU_032",     "KASUMI_DLCU_032",   "RACHEL_DLCU_032",   "NYOTENGU_DLCU_028", "MILA_DLCU_032",
    "AYANE_DLCU_032",    "HITOMI_DLCU_032",   "HONOKA_DLCU_017",   "PHASE4_DLCU_028",  "LEIFANG_DLCU_032",
    "TINA_DLCU_032",     "MILA_DLCU_053",     "ELIOT_DLCU_016",    "BASS_DLCU_016",    "HAYABUSA_DLCU_016",
    "KASUMI_DLCU_053",   "RACHEL_DLCU_053",   "NYOTENGU_DLCU_052", "RAIDOU_DLCU_010",  "MOMIJI_DLCU_053",
    "AYANE_DLCU_053",    "GENFU_DLCU_016",    "HAYATE_DLCU_016",   "TINA_DLCU_053",    "BRAD_DLCU_016",
    "LISA_DLCU_053",     "PHASE4_DLCU_052",   "MARIE_DLCU_052",    "ZACK_DLCU_016",    "EIN_DLCU_016",
    "ALPHA152_DLCU_007", "LEIFANG_DLCU_053",  "HITOMI_DLCU_053",   "BAYMAN_DLCU_016",  "JANNLEE_DLCU_016",
    "CHRISTIE_DLCU_053", "NAOTORA_DLCU_018",  "KOKORO_DLCU_053",   "HELENA_DLCU_053",  "LEON_DLCU_016",
    "HONOKA_DLCU_041",   "RIG_DLCU_016",
};

// Toggled by their Power Blow, but not by the cliffhanger.
constexpr const char* kPowerBlowOnly[] = {
    "PHASE4_DLCU_035", "AKIRA_DLCU_012", "JACKY_DLCU_012", "PAI_DLCU_011", "SARAH_DLCU_011",
};

// Linear scan with strcmp, so a name matches only when every byte up to its terminator equals a
// listed entry. name must be non-null here.
bool Listed(const char* name, std::span<const char* const> list) {
  for (const char* model : list) {
    if (std::strcmp(model, name) == 0) return true;
  }
  return false;
}

}  // namespace

std::span<const char* const, kPowerBlowToggleModels> PowerBlowToggleModels() { return kModels; }

bool IsPowerBlowToggleModel(const char* name) {
  // The null check comes first because Listed would otherwise pass null to strcmp.
  return name != nullptr && (Listed(name, kModels) || Listed(name, kPowerBlowOnly));
}

}  // namespace vesk::extra
