// The costume models whose form the console toggles when their Power Blow starts, as
// the state machine names them.
#pragma once

#include <cstddef>
#include <span>

namespace vesk::extra {

// The toggle models the cliffhanger rule also uses.
inline constexpr size_t kPowerBlowToggleModels = 47;
std::span<const char* const, kPowerBlowToggleModels> PowerBlowToggleModels();

// One of the 47, or one of the five VF guest and extra models the Power Blow also
// toggles; byte comparison. False for null.
bool IsPowerBlowToggleModel(const char* name);

}  // namespace vesk::extra
