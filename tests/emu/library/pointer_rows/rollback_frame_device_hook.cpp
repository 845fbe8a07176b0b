// The pointer types of rollback/frame/device_hook.cpp, entered in the emulator.
#include "rollback/frame/device_hook.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/frame/device_hook.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, Direct3DCreate9Fn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ReleaseFn);
