// The pointer types of maps/extra_stages/driver/titan_figure.cpp, entered in the emulator.
#include "maps/extra_stages/driver/titan_figure.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Names the included source file for the five rows below.
constexpr char kFile[] = "maps/extra_stages/driver/titan_figure.cpp";
}  // namespace

// All five types are named in TarnMaps::ExtraStages. AnimPlayFn and NodeEnableFn also have rows in
// titan_hits, with that file's kFile.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ActorModelFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, AnimPlayFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeEnableFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SetLocalFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SideFn);
