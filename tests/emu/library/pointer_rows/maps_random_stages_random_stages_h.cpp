// The pointer fields of maps/random_stages/random_stages.h, entered in the emulator.
#include "maps/random_stages/random_stages.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/random_stages/random_stages.h";
}  // namespace

VESK_EMU_POINTER_FIELD(kFile, TarnMaps::RandomStages::HostCalls, filterAllStages);
VESK_EMU_POINTER_FIELD(kFile, TarnMaps::RandomStages::HostCalls, filterTicked);
