// The pointer types of rollback/phase/arming/effect_seeds.cpp, entered in the emulator.
#include "rollback/phase/arming/effect_seeds.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/phase/arming/effect_seeds.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, HostSeeder);
