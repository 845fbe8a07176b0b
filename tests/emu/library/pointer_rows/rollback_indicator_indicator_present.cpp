// The pointer types of rollback/indicator/indicator_present.cpp, entered in the emulator.
#include "rollback/indicator/indicator_present.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/indicator/indicator_present.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ColorFillFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, GetBackBufferFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, GetDescFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ReleaseFn);
