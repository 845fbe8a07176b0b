// The pointer types of rollback/stage/objects/object_states.cpp, entered in the emulator.
#include "rollback/stage/objects/object_states.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/stage/objects/object_states.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, HostProcedure);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, HostZoneGetter);
