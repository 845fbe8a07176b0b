// The pointer types of core/replay/replay_actions.cpp, entered in the emulator.
#include "core/replay/replay_actions.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/replay/replay_actions.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , ArgumentFn);
VESK_EMU_POINTER_ROW(kFile, , RelisteFn);
VESK_EMU_POINTER_ROW(kFile, , SonFn);
