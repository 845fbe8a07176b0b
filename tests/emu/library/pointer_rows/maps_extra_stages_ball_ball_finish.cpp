// The pointer types of maps/extra_stages/ball/ball_finish.cpp, entered in the emulator.
#include "maps/extra_stages/ball/ball_finish.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/ball/ball_finish.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
