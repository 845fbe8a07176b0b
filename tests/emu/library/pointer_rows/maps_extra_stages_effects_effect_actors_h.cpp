// The pointer types of maps/extra_stages/effects/effect_actors.h, entered in the emulator.
#include "maps/extra_stages/effects/effect_actors.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/effects/effect_actors.h";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, EffectSlot);
