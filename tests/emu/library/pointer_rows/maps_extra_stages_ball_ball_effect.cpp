// The pointer types of maps/extra_stages/ball/ball_effect.cpp, entered in the emulator.
#include "maps/extra_stages/ball/ball_effect.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/ball/ball_effect.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, WorldShakeFn);
