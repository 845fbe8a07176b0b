// The pointer types of maps/extra_stages/effects/effect_host.cpp, entered in the emulator.
#include "maps/extra_stages/effects/effect_host.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/effects/effect_host.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeVectorFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, This3);
