// The pointer types of maps/crimson_vfx/vfx_host.cpp, entered in the emulator.
#include "maps/crimson_vfx/vfx_host.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Must match the path in the #include above; the anonymous namespace keeps this kFile local to
// this translation unit.
constexpr char kFile[] = "maps/crimson_vfx/vfx_host.cpp";
}  // namespace

// The four Cdecl rows and the four This rows all take TarnMaps::CrimsonVfx as their second
// argument, so each name is looked up in that namespace.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, Cdecl0);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, Cdecl1);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, Cdecl2);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, Cdecl3);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, This0);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, This1);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, This2);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::CrimsonVfx, This3);
