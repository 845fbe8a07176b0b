// The pointer types of maps/extra_stages/effects/row_flame_render.cpp, entered in the emulator.
#include "maps/extra_stages/effects/row_flame_render.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/effects/row_flame_render.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, PhysicsFn);
