// The pointer types of rollback/loop/hooks/update_hook.h, entered in the emulator.
#include "rollback/loop/hooks/update_hook.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/loop/hooks/update_hook.h";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ImageStepFn);
