// The pointer types of maps/extra_stages/effects/fireworks_flames.cpp, entered in the emulator.
#include "maps/extra_stages/effects/fireworks_flames.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/effects/fireworks_flames.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, RandomFn);
