// The pointer types of core/display/high_fps.cpp, entered in the emulator.
#include "core/display/high_fps.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/display/high_fps.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , HostCamera);
VESK_EMU_POINTER_ROW(kFile, , HostEntier);
