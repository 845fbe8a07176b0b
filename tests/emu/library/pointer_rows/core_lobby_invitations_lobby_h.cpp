// The pointer types of core/lobby/invitations/lobby.h, entered in the emulator.
#include "core/lobby/invitations/lobby.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/invitations/lobby.h";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , GestionnaireEntree);
