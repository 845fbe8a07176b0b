// The pointer types of rollback/takeover/install/own_device.cpp, entered in the emulator.
#include "rollback/takeover/install/own_device.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/takeover/install/own_device.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CreateDeviceFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, Direct3DCreate9Fn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ReleaseFn);
