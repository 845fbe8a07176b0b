// The menu steps of the extra-stage install, in the order the install calls them: the
// level-count answers and the AZUCHI levels, the Crimson stages' answers, each stage's
// tile and answers, the new tiles with their layout and the AZUCHI alias tile, the
// thumbnails, the alias code, and the stage-load pool chain.
//
// What the answers say is decided before the transaction and written into the install's
// code block; with the tiles switch off the list, count, layout and thumbnails are left
// to the core plug-in's stage-slot module and only the answers are installed.
#pragma once

#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {

void MenuLevelCountAnswers(InstallContext& context);
void MenuCrimsonAnswers(InstallContext& context);
void MenuPlaceStageTile(InstallContext& context, const AcceptedStage& stage);
void MenuStageAnswers(InstallContext& context, const AcceptedStage& stage);
void MenuNewTiles(InstallContext& context);
void MenuThumbnails(InstallContext& context);
void MenuAzuchiAlias(InstallContext& context);
bool MenuPoolChain(InstallContext& context);

}  // namespace TarnMaps::ExtraStages
