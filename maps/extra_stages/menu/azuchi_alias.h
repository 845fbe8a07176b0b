// The AZUCHI alias: one stage-select tile that shows the ids 67 and 68 as its two
// levels and plays the AZUCHI1 and AZUCHI2 ids. Four menu sites translate between the
// shown and the played ids: the preview and the confirmation take the played id as
// their argument, the opening stores the played id, and the cursor, coming back from
// a played stage, lands on the shown one.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/menu/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kAliasSiteLength = 5;

// The four sites as the stock game holds them.
bool AliasSitesStock(uintptr_t hostBase);

// With the alias ids set: the four sites checked, the preview and confirmation maps and
// the opening code written into the block's alias region and their four changes
// queued. When a site differs: one line, both alias ids back to 255, nothing queued,
// false.
bool InstallAzuchiAlias(InstallContext& context);

// What the cursor call returns in place of the host's stage-menu function: that
// function's result for the same argument, its low byte, with the played AZUCHI ids
// turned back into the shown 67 and 68.
uint32_t VESK_CDECL AliasCursorReturn(uint32_t argument);

}  // namespace TarnMaps::ExtraStages
