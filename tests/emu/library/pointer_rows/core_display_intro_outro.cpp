// The pointer types of core/display/intro_outro.cpp, entered in the emulator.
#include "core/display/intro_outro.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/display/intro_outro.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , CreateDeviceFn);
VESK_EMU_POINTER_ROW(kFile, , PresentFn);
