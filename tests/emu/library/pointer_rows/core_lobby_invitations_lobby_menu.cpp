// The pointer types of core/lobby/invitations/lobby_menu.cpp, entered in the emulator.
#include "core/lobby/invitations/lobby_menu.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/invitations/lobby_menu.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , RoutineMenu);
