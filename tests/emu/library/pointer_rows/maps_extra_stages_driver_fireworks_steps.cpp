// The pointer types of maps/extra_stages/driver/fireworks_steps.cpp, entered in the emulator.
#include "maps/extra_stages/driver/fireworks_steps.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Names the included source file, and it is the first argument of all ten rows.
constexpr char kFile[] = "maps/extra_stages/driver/fireworks_steps.cpp";
}  // namespace

// All names are looked up in TarnMaps::ExtraStages and listed alphabetically.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BallTimeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ComponentFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, MotionFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFloatsFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ObjectFn);
// ShakeAtFn is a different name from the ShakeFn row in the titan_hits file, so each gets its own
// entry.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ShakeAtFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
