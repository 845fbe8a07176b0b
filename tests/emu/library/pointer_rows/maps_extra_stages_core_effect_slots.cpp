// The pointer types of maps/extra_stages/core/effect_slots.cpp, entered in the emulator.
#include "maps/extra_stages/core/effect_slots.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Identifies the included source for the rows below, and the anonymous namespace gives it internal
// linkage.
constexpr char kFile[] = "maps/extra_stages/core/effect_slots.cpp";
}  // namespace

// Unlike most row files for maps/extra_stages, these type names have no Fn suffix; each is passed
// as written, under TarnMaps::ExtraStages.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BankDefinition);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BankTypeLocal);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BankTypeQuery);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BankTypedView);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, EffectCall);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, EmitterSetUp);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ModuleHandler);
