// The pointer types of core/input/keyboard.cpp, entered in the emulator.
#include "core/input/keyboard.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/input/keyboard.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , RoutineClavier);
