// The pointer types of core/replay/replay_images.cpp, entered in the emulator.
#include "core/replay/replay_images.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/replay/replay_images.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , HoteSignal);
VESK_EMU_POINTER_ROW(kFile, , HoteU32);
