// The pointer types of rollback/scene/host_guards.cpp, entered in the emulator.
#include "rollback/scene/host_guards.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/scene/host_guards.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CourtBreakFn);
