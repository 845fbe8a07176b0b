// The pointer types of maps/extra_stages/azuchi2/roof_update.cpp, entered in the emulator.
#include "maps/extra_stages/azuchi2/roof_update.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Names the included source for all ten rows below, and the anonymous namespace keeps the constant
// private to this file.
constexpr char kFile[] = "maps/extra_stages/azuchi2/roof_update.cpp";
}  // namespace

// The rows are in alphabetical order, all in TarnMaps::ExtraStages. CameraPoseFn, ScenePostFn and
// SceneResetFn are separate names from CameraFn and SceneFn, and each has its own row.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BoundSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CameraFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CameraPoseFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, LookupFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeMotionFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SceneFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ScenePostFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SceneResetFn);
