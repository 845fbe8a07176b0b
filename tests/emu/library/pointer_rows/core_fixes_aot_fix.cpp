// The pointer types of core/fixes/aot_fix.cpp, entered in the emulator.
#include "core/fixes/aot_fix.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/fixes/aot_fix.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , EtatJoueur);
VESK_EMU_POINTER_ROW(kFile, , MethodeSansArgument);
VESK_EMU_POINTER_ROW(kFile, , MethodeUnArgument);
VESK_EMU_POINTER_ROW(kFile, , RequeteNoeud);
VESK_EMU_POINTER_ROW(kFile, , SansArgument);
