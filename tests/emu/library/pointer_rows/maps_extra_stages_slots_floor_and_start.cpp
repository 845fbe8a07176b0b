// The pointer types of maps/extra_stages/slots/floor_and_start.cpp, entered in the emulator.
#include "maps/extra_stages/slots/floor_and_start.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/slots/floor_and_start.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FactoryFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, StageFn);
