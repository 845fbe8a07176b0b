// The pointer types of core/stages/stage_select_handlers.cpp, entered in the emulator.
#include "core/stages/stage_select_handlers.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "core/stages/stage_select_handlers.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, , ArretAnimation);
VESK_EMU_POINTER_ROW(kFile, , ArretApercu);
VESK_EMU_POINTER_ROW(kFile, , GroupeTexte);
VESK_EMU_POINTER_ROW(kFile, , RechercheTexte);
