// The pointer types of core/display/zirizad_dessin.cpp, entered in the emulator.
#include "core/display/zirizad_dessin.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/display/zirizad_dessin.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , HostMesure);
VESK_EMU_POINTER_ROW(kFile, , HostTitre);
