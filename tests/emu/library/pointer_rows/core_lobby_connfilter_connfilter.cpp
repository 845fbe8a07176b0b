// The pointer types of core/lobby/connfilter/connfilter.cpp, entered in the emulator.
#include "core/lobby/connfilter/connfilter.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/lobby/connfilter/connfilter.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, connfilter, EnvoiSessionFn);
VESK_EMU_POINTER_ROW(kFile, connfilter, RetraitSessionFn);
