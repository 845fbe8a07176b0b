// The pointer types of core/lobby/arcade_console.cpp, entered in the emulator.
#include "core/lobby/arcade_console.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/arcade_console.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , HoteRoute);
VESK_EMU_POINTER_ROW(kFile, , HoteUnArgument);
