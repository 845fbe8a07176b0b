// The pointer types of rollback/maths/det_replacements.cpp, entered in the emulator.
#include "rollback/maths/det_replacements.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/maths/det_replacements.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, InverseFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, MultiplyFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, PlaneFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, QuaternionFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, RotationAxisFn);
