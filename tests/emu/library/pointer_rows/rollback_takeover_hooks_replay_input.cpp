// The pointer types of rollback/takeover/hooks/replay_input.cpp, entered in the emulator.
#include "rollback/takeover/hooks/replay_input.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/takeover/hooks/replay_input.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CueActiveFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CueFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CueStopFn);
