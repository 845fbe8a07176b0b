// The pointer types of core/lobby/name/lobby_name_champ.cpp, entered in the emulator.
#include "core/lobby/name/lobby_name_champ.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/name/lobby_name_champ.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , Slot11);
VESK_EMU_POINTER_ROW(kFile, , Slot7);
