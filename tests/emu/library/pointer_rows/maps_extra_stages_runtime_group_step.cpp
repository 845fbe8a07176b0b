// The pointer types of maps/extra_stages/runtime/group_step.cpp, entered in the emulator.
#include "maps/extra_stages/runtime/group_step.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/runtime/group_step.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ModuleStepFn);
