// The pointer types of core/display/ultrawide_regles.h, entered in the emulator.
#include "core/display/ultrawide_regles.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/display/ultrawide_regles.h";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , GestionnaireUltrawide);
