// The pointer types of rollback/takeover/checkpoints/scene_rebuild.cpp, entered in the emulator.
#include "rollback/takeover/checkpoints/scene_rebuild.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/takeover/checkpoints/scene_rebuild.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, HostProcedure);
