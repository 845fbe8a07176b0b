// The pointer types of maps/extra_stages/audio/console_audio.cpp, entered in the emulator.
#include "maps/extra_stages/audio/console_audio.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/extra_stages/audio/console_audio.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, QueryFn);
