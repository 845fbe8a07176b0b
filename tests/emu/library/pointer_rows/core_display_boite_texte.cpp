// The pointer types of core/display/boite_texte.cpp, entered in the emulator.
#include "core/display/boite_texte.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/display/boite_texte.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , CreateDeviceFn);
VESK_EMU_POINTER_ROW(kFile, , PresentFn);
