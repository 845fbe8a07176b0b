// The pointer types of maps/extra_stages/driver/titan_idle.cpp, entered in the emulator.
#include "maps/extra_stages/driver/titan_idle.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/driver/titan_idle.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
