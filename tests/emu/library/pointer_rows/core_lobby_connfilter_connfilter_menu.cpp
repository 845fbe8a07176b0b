// The pointer types of core/lobby/connfilter/connfilter_menu.cpp, entered in the emulator.
#include "core/lobby/connfilter/connfilter_menu.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/connfilter/connfilter_menu.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, connfilter, AjoutEntree);
VESK_EMU_POINTER_ROW(kFile, connfilter, ChoixEntree);
