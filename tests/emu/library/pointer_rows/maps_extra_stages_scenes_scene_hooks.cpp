// The pointer types of maps/extra_stages/scenes/scene_hooks.cpp, entered in the emulator.
#include "maps/extra_stages/scenes/scene_hooks.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/scenes/scene_hooks.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CommandFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, LandingFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, QueryFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ScenePostFn);
