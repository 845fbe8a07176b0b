// The pointer types of maps/extra_stages/azuchi2/petal_field.cpp, entered in the emulator.
#include "maps/extra_stages/azuchi2/petal_field.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Kept equal to the included source path, so every row below carries the name of the file it was
// written for.
constexpr char kFile[] = "maps/extra_stages/azuchi2/petal_field.cpp";
}  // namespace

// All nine types are named in TarnMaps::ExtraStages; CameraFn, HeapObjectFn and SceneFn also have
// rows in other files of that namespace, each time with that file's own kFile.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CameraFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FieldCreateFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FieldFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FieldSetupFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FieldThisFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FreeBytesFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, HeapObjectFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SceneFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ZoneFn);
