// The pointer types of rollback/takeover/hooks/help_line.cpp, entered in the emulator.
#include "rollback/takeover/hooks/help_line.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/takeover/hooks/help_line.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, TextLookupFn);
