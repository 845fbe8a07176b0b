// The pointer types of maps/extra_stages/slots/power_blow.cpp, entered in the emulator.
#include "maps/extra_stages/slots/power_blow.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/slots/power_blow.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyQueryFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, FightObjectFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, PlaceFighterFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
