// The pointer types of maps/extra_stages/effects/light_actor.cpp, entered in the emulator.
#include "maps/extra_stages/effects/light_actor.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/effects/light_actor.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, LightCreate);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ModuleAllocate);
