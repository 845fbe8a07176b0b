// The pointer types of maps/extra_stages/lifecycle/host_lifecycle.cpp, entered in the emulator.
#include "maps/extra_stages/lifecycle/host_lifecycle.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Repeats the #include path for the six rows below, and the anonymous namespace keeps it local to
// this file.
constexpr char kFile[] = "maps/extra_stages/lifecycle/host_lifecycle.cpp";
}  // namespace

// All six names are in TarnMaps::ExtraStages. WaterVariantFn also has a row in the fireworks_water
// file, and this one carries the host_lifecycle path instead.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ArrayFreeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, HostObjectFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeCollisionFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundStopFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, WaterVariantFn);
