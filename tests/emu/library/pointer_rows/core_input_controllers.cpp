// The pointer types of core/input/controllers.cpp, entered in the emulator.
#include "core/input/controllers.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/input/controllers.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , EnumCallback);
VESK_EMU_POINTER_ROW(kFile, , HostOpen);
VESK_EMU_POINTER_ROW(kFile, , HostRead);
