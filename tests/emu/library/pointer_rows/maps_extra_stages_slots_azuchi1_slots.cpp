// The pointer types of maps/extra_stages/slots/azuchi1_slots.cpp, entered in the emulator.
#include "maps/extra_stages/slots/azuchi1_slots.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Must match the include's path character for character; it is the first argument every row below
// passes.
constexpr char kFile[] = "maps/extra_stages/slots/azuchi1_slots.cpp";
}  // namespace

// Six rows, all in TarnMaps::ExtraStages, sorted by type name.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyQueryFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, LandingFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, QueryFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, RayHitFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SceneFn);
