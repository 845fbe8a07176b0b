// The pointer types of maps/extra_stages/scenes/scene_traces.cpp, entered in the emulator.
#include "maps/extra_stages/scenes/scene_traces.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/scenes/scene_traces.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CommandFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, GateAFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, GateBFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, QueryFn);
