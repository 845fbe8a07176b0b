// The pointer types of rollback/takeover/hooks/fight_loop.cpp, entered in the emulator.
#include "rollback/takeover/hooks/fight_loop.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/takeover/hooks/fight_loop.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, HostProcedure);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, SceneUpdateFn);
