// The pointer types of maps/extra_stages/azuchi2/roof_torches.cpp, entered in the emulator.
#include "maps/extra_stages/azuchi2/roof_torches.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Passed unchanged as the first argument of all ten rows below.
constexpr char kFile[] = "maps/extra_stages/azuchi2/roof_torches.cpp";
}  // namespace

// Each row names a type in TarnMaps::ExtraStages. BoundSoundFn, NodeSoundFn and NodeSoundStopFn
// get separate rows, and the titan_hits and host_lifecycle files list NodeSoundFn and
// NodeSoundStopFn separately too.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BoundSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeMotionFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundStopFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, PoseFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, RngFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SetMatrixFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
