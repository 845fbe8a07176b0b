// The pointer types of core/lobby/chat/lobby_chat_clavier.cpp, entered in the emulator.
#include "core/lobby/chat/lobby_chat_clavier.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/chat/lobby_chat_clavier.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , CapacitesFn);
VESK_EMU_POINTER_ROW(kFile, , DonneesFn);
VESK_EMU_POINTER_ROW(kFile, , EtatFn);
