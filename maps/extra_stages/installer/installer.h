// The extra-stage installer: run once by the part thread when the tables are loaded,
// the host build is confirmed and the Danger Zone and Crimson changes are in place.
//
// It checks every host site it depends on, chooses the console stages the host can
// take, builds the code they need in one private block and collects every change of
// host memory in the PatchQueue; nothing of the host changes until the whole queue is
// written as one transaction.
#pragma once

#include <cstdint>

#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {

// True when the whole change set was applied (also with no console stage accepted);
// false on any refusal or failure, with the host as it was.
bool InstallExtraStages();

// The same install with the given hook points.
bool InstallExtraStagesWith(const InstallHooks& hooks);

// The records of the last install; kept after a successful one.
const PatchQueue& InstallPatchQueue();

// The host address of the code block of the last successful install; 0 before one, or
// when the install ended refused (its block is then released).
uint32_t InstalledCodeBlock();

}  // namespace TarnMaps::ExtraStages
