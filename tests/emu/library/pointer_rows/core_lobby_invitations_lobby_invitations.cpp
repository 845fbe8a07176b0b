// The pointer types of core/lobby/invitations/lobby_invitations.cpp, entered in the emulator.
#include "core/lobby/invitations/lobby_invitations.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/invitations/lobby_invitations.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , EntreeAccepter);
