// The pointer types of maps/extra_stages/azuchi2/petals.cpp, entered in the emulator.
#include "maps/extra_stages/azuchi2/petals.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/azuchi2/petals.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ElementSpawnFn);
