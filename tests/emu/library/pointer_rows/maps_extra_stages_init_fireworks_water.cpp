// The pointer types of maps/extra_stages/init/fireworks_water.cpp, entered in the emulator.
#include "maps/extra_stages/init/fireworks_water.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/init/fireworks_water.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, WaterSetupFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, WaterVariantFn);
