// The pointer types of maps/extra_stages/init/azuchi1_init.cpp, entered in the emulator.
#include "maps/extra_stages/init/azuchi1_init.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/init/azuchi1_init.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyAttachFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyInitFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidFlagsFn);
