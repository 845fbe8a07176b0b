// The pointer types of maps/extra_stages/runtime/node_runtime.cpp, entered in the emulator.
#include "maps/extra_stages/runtime/node_runtime.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Names the included source; every row below passes it first.
constexpr char kFile[] = "maps/extra_stages/runtime/node_runtime.cpp";
}  // namespace

// There are ten rows in alphabetical order under TarnMaps::ExtraStages. BodyAttachFn, BodyInitFn
// and SolidFlagsFn also have rows in the azuchi1_init and roof_nodes files, and this file's rows
// carry its own path through kFile.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, AnimPlayFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyAttachFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyInitFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyShapeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FightObjectFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeEnableFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidFlagsFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
