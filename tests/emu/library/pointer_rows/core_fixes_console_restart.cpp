// The pointer types of core/fixes/console_restart.cpp, entered in the emulator.
#include "core/fixes/console_restart.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/fixes/console_restart.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , Hasard);
VESK_EMU_POINTER_ROW(kFile, , Methode);
