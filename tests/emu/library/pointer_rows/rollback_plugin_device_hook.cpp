// The pointer types of rollback/plugin/device_hook.cpp, entered in the emulator.
#include "rollback/plugin/device_hook.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/plugin/device_hook.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, Direct3DCreate9Fn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ReleaseFn);
