// The pointer types of maps/extra_stages/effects/effect_resources.cpp, entered in the emulator.
#include "maps/extra_stages/effects/effect_resources.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/effects/effect_resources.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, Cdecl1);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, Cdecl2);
