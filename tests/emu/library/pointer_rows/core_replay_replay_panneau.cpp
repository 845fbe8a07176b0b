// The pointer types of core/replay/replay_panneau.cpp, entered in the emulator.
#include "core/replay/replay_panneau.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/replay/replay_panneau.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , PresentFn);
