/*
 * Binds module switches to their starter functions and turns the switch values read from the
 * settings file into an ordered list of calls. ReadSwitches fills one bool per entry of
 * kModuleSwitches. PlanStarts walks those entries in the same order and looks each key up in the
 * bindings, so only the switch table sets the order.
 */
#include "extra/frame/starters.h"

#include <windows.h>

#include <cstring>

#include "extra/burst/open_burst.h"
#include "extra/costume/costume_settings.h"
#include "extra/costume/startup/costume_worker.h"
#include "extra/music/console_music.h"
#include "extra/physics/bust_press.h"
#include "extra/physics/ps4_pressure.h"
#include "extra/physics/soft_body.h"
#include "extra/physics/velo/velo_install.h"
#include "extra/skin/vori_zur.h"
#include "extra/training/hitbox/hitbox.h"

namespace vesk::extra {
namespace {

// The costume module's table names the same switch.
static_assert(kModuleSwitches[2].defaultValue == CostumeSettingRow(CostumeKey::kStatefulCostumes).defaultValue);

// Order here does not matter because Find matches by key; only StatefulCostumes has an off
// starter, which runs when its switch is clear.
const StarterBinding kBuilt[] = {
    {"Hitbox", "Hitbox_Demarrer", Hitbox_Demarrer},
    {"OpenBurst", "OpenBurst_Demarrer", OpenBurst_Demarrer},
    {"StatefulCostumes", "StatefulCostumes_Demarrer", StatefulCostumes_Demarrer, "StatefulCostumes_ArchiveCommune",
     StatefulCostumes_ArchiveCommune},
    {"BustPress", "BustPress_Demarrer", BustPress_Demarrer},
    {"PS4Pressure", "PS4Pressure_Demarrer", PS4Pressure_Demarrer},
    {"ConsoleMusic", "ConsoleMusic_Demarrer", ConsoleMusic_Demarrer},
    {"SoftBody", "SoftBody_Demarrer", SoftBody_Demarrer},
    {"SoftEngineVelo", "SoftEngineVelo_Demarrer", SoftEngineVelo_Demarrer},
    {"VoriZUR", "VoriZUR_Demarrer", VoriZUR_Demarrer},
};

// Linear string search; it returns null when no binding has the key, and the first match wins when
// a key appears twice.
const StarterBinding* Find(std::span<const StarterBinding> built, const char* key) {
  for (const StarterBinding& binding : built) {
    if (std::strcmp(binding.key, key) == 0) return &binding;
  }
  return nullptr;
}

}  // namespace

std::vector<PlannedStart> PlanStarts(const SwitchValues& on, std::span<const StarterBinding> built) {
  std::vector<PlannedStart> plan;
  for (size_t i = 0; i < kModuleSwitches.size(); ++i) {
    const StarterBinding* binding = Find(built, kModuleSwitches[i].key);
    if (binding == nullptr) continue;
    // on[i] pairs with kModuleSwitches[i] because ReadSwitches fills the array in the same index
    // order.
    if (on[i]) {
      plan.push_back({binding->onName, binding->on});
    } else if (binding->off != nullptr) {
      plan.push_back({binding->offName, binding->off});
    }
  }
  return plan;
}

SwitchValues ReadSwitches(const char* iniPath) {
  SwitchValues on{};
  for (size_t i = 0; i < kModuleSwitches.size(); ++i) {
    const ModuleSwitch& s = kModuleSwitches[i];
    // GetPrivateProfileIntA returns the default for an absent key; for example, SoftBody defaults
    // to 0 and stays off unless the file sets it.
    on[i] = GetPrivateProfileIntA(kFrameSection, s.key, s.defaultValue, iniPath) != 0;
  }
  return on;
}

std::span<const StarterBinding> BuiltStarters() { return kBuilt; }

}  // namespace vesk::extra
