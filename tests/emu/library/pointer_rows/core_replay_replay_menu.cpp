// The pointer types of core/replay/replay_menu.cpp, entered in the emulator.
#include "core/replay/replay_menu.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/replay/replay_menu.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , CreateDeviceFn);
VESK_EMU_POINTER_ROW(kFile, , TexteFn);
