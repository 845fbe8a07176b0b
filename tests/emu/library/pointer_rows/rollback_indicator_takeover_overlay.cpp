// The pointer types of rollback/indicator/takeover_overlay.cpp, entered in the emulator.
#include "rollback/indicator/takeover_overlay.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/indicator/takeover_overlay.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CueActiveFn);
