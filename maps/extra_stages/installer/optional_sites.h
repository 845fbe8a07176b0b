// The changes of the install that a differing host site leaves out on their own, each
// with its line: the console-audio jump, the scene sound diagnostic, the console start
// positions, the AZUCHI2 floor host, the Crimson camera tables, the AZUCHI1 lower level
// and the AZUCHI2 petal-field relay.
#pragma once

#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {

// [Gimmicks] Console_Audio: the jump over the shared fall-row sound function.
void QueueConsoleAudio(InstallContext& context, const InstallHooks& hooks);
// [Scenes] SoundDiag: script command 0xDF to the diagnostic handler.
void QueueSoundDiagnostic(InstallContext& context, const InstallHooks& hooks);
// [Gimmicks] CONSOLE_StartPositions: the four start points and the jump over the host's
// start-position lookup.
void QueueStartPositions(InstallContext& context, const InstallHooks& hooks);
// [Gimmicks] AZUCHI2_Floor: the floor copy of the interface table and the height; true
// when the floor-adjusted Dojo host is to host AZUCHI2.
bool PrepareFloorHost(InstallContext& context, const InstallHooks& hooks);
// The console camera tables of the Crimson rows 44 and 45, on the next two free ids.
void QueueCrimsonCameras(InstallContext& context, const InstallHooks& hooks);
// [Gimmicks] AZUCHI1_Lower: AZUCHI2 as the lower level of AZUCHI1.
void QueueLowerLevel(InstallContext& context);
// The relay in front of the host's general cleanup that lets the petal field go first.
void QueuePetalRelay(InstallContext& context, const InstallHooks& hooks);

}  // namespace TarnMaps::ExtraStages
