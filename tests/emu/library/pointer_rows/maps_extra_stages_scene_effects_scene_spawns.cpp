// The pointer types of maps/extra_stages/scene_effects/scene_spawns.cpp, entered in the emulator.
#include "maps/extra_stages/scene_effects/scene_spawns.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/scene_effects/scene_spawns.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BonePositionFn);
