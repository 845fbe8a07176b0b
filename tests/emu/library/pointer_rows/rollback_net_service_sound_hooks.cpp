// The pointer types of rollback/net/service/sound_hooks.cpp, entered in the emulator.
#include "rollback/net/service/sound_hooks.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// The first argument of every row, naming the included source.
constexpr char kFile[] = "rollback/net/service/sound_hooks.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CreateMasteringVoiceFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, CreateSourceVoiceFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, DestroyVoiceFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, InitializeFn);
// ReleaseFn is entered in other row files as well, each under its own kFile path.
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ReleaseFn);
