// The pointer types of core/replay/replay_fenetres_hote.cpp, entered in the emulator.
#include "core/replay/replay_fenetres_hote.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/replay/replay_fenetres_hote.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , LigneFn);
VESK_EMU_POINTER_ROW(kFile, , MethodeFn);
VESK_EMU_POINTER_ROW(kFile, , ObjetsFn);
VESK_EMU_POINTER_ROW(kFile, , RequeteFn);
VESK_EMU_POINTER_ROW(kFile, , TrouverFn);
