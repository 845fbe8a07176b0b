// The pointer types of maps/extra_stages/driver/titan_hits.cpp, entered in the emulator.
#include "maps/extra_stages/driver/titan_hits.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Must stay equal to the #include path, because all eleven rows pass it as their first argument.
constexpr char kFile[] = "maps/extra_stages/driver/titan_hits.cpp";
}  // namespace

// The rows are alphabetical, all in TarnMaps::ExtraStages. NodeSoundFn and NodeSoundStopFn are
// separate names, so each has its own row.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, AnimPlayFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CameraFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ImpulseFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeEnableFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundStopFn);
// RumbleFn and ShakeFn are listed side by side as two distinct types, each with its own row.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, RumbleFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ShakeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
