// The pointer types of core/lobby/rematch/rematch.cpp, entered in the emulator.
#include "core/lobby/rematch/rematch.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/rematch/rematch.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , HoteCdecl2);
VESK_EMU_POINTER_ROW(kFile, , HoteThisEntier);
