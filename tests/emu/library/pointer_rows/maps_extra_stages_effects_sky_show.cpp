// The pointer types of maps/extra_stages/effects/sky_show.cpp, entered in the emulator.
#include "maps/extra_stages/effects/sky_show.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Names the included source, and the anonymous namespace gives the constant internal linkage.
constexpr char kFile[] = "maps/extra_stages/effects/sky_show.cpp";
}  // namespace

// There are seven rows in alphabetical order under TarnMaps::ExtraStages. CameraFn, LookupFn and
// NodeSoundFn also have rows in other files, each with that file's own path.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BankGetFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CameraFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ConstructorFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, LookupFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, RefillFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, WorkSetUpFn);
