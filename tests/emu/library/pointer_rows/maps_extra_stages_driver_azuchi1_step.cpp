// The pointer types of maps/extra_stages/driver/azuchi1_step.cpp, entered in the emulator.
#include "maps/extra_stages/driver/azuchi1_step.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Must match the included path, because every row below passes this constant as its first
// argument.
constexpr char kFile[] = "maps/extra_stages/driver/azuchi1_step.cpp";
}  // namespace

// There are seven rows in alphabetical order. QueryFn also has a row in the console_audio file,
// and this one carries the azuchi1_step path instead.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BoundSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, QueryFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ScenePostFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
