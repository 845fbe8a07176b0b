// The extra-stage installer: run once by the part thread when the tables are loaded,
// the host build is confirmed and the Danger Zone and Crimson changes are in place.
#pragma once

namespace TarnMaps::ExtraStages {

// True when the whole change set was applied (also with no console stage accepted);
// false on any refusal or failure, with the host unchanged.
bool InstallExtraStages();

}  // namespace TarnMaps::ExtraStages
