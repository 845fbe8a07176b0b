// The pointer types of core/lobby/joinfix/join_fix.cpp, entered in the emulator.
#include "core/lobby/joinfix/join_fix.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/joinfix/join_fix.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , SetLobbyDataFn);
