// The pointer types of maps/danger_zone/dnz_preview.cpp, entered in the emulator.
#include "maps/danger_zone/dnz_preview.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "maps/danger_zone/dnz_preview.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, TarnMaps::DangerZone, SideQueryFn);
