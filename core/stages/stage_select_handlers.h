// Where the stage-select handlers (extra entries, pictures, names, aliases, previews,
// forced locks) join the stage slots' worker. None is built yet: every step is empty and
// the tile fill call keeps the host's own target.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stages/stage_slots_code.h"

struct EtapesGestionnaires {
  // Worker step 10: stage entries, thumbnails and backgrounds, picture and name hooks.
  void (*entrees)() = nullptr;
  // Worker step 14: aliases, previews, cursor hooks, forced locks; may add the rows
  // "menu open preview" and "last stage call".
  void (*alias)(std::vector<StageSlotsCodeRow>& lignes) = nullptr;
  // The hook that adds the extra entries before the host fills the tiles; 0: none.
  uintptr_t ajoutEntrees = 0;
};

inline EtapesGestionnaires StageSlots_Gestionnaires() { return {}; }
