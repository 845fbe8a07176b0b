// The module switches of [VeskExtra] and the fixed order in which their starters run.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace vesk::extra {

inline constexpr char kFrameSection[] = "VeskExtra";
inline constexpr char kLogKey[] = "Log";
inline constexpr int kLogDefault = 0;

struct ModuleSwitch {
  const char* key;
  int defaultValue;
};

// Read once at process attach, in this order; the starters run in the same order.
inline constexpr std::array<ModuleSwitch, 9> kModuleSwitches{{
    {"Hitbox", 1},
    {"OpenBurst", 1},
    {"StatefulCostumes", 1},
    {"BustPress", 1},
    {"PS4Pressure", 1},
    {"ConsoleMusic", 1},
    {"SoftBody", 0},
    {"SoftEngineVelo", 1},
    {"VoriZUR", 1},
}};

using SwitchValues = std::array<bool, kModuleSwitches.size()>;

using Starter = void (*)();

// A module's starters: `on` when its switch is set; `off`, when the module has one, in
// its place when the switch is clear (never both).
struct StarterBinding {
  const char* key;
  const char* onName;
  Starter on;
  const char* offName = nullptr;
  Starter off = nullptr;
};

struct PlannedStart {
  const char* name;
  Starter start;
};

// The starters to call, in the switches' order, for the modules that `built` binds.
std::vector<PlannedStart> PlanStarts(const SwitchValues& on, std::span<const StarterBinding> built);

// A switch is on when the integer read is not 0; a missing key takes the default and a
// text that is not a number reads as 0.
SwitchValues ReadSwitches(const char* iniPath);

// The starters of the modules this plug-in carries.
std::span<const StarterBinding> BuiltStarters();

}  // namespace vesk::extra
