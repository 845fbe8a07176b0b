// The pointer types of maps/extra_stages/init/sync_stream.cpp, entered in the emulator.
#include "maps/extra_stages/init/sync_stream.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/init/sync_stream.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, StreamReadFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, StreamWriteFn);
