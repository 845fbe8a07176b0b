// The pointer types of maps/extra_stages/init/titan_sync.cpp, entered in the emulator.
#include "maps/extra_stages/init/titan_sync.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Must match the included path, because all six rows pass this constant as their first argument.
constexpr char kFile[] = "maps/extra_stages/init/titan_sync.cpp";
}  // namespace

// The rows are alphabetical, all in TarnMaps::ExtraStages. StageQueryFn and PrepareFn are the
// names here that differ from the shared Node and Solid names.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, PrepareFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidFlagsFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, StageQueryFn);
