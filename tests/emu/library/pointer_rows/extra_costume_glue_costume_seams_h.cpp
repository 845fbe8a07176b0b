// The pointer fields of extra/costume/glue/costume_seams.h, entered in the emulator.
#include "extra/costume/glue/costume_seams.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "extra/costume/glue/costume_seams.h";
}  // namespace

VESK_EMU_POINTER_FIELD(kFile, vesk::extra::CostumeSeams, localPackPass);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::CostumeSeams, dangerCheckEntry);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::CostumeSeams, scriptStart);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::CostumeSeams, interpStep);
