// The pointer types of extra/cosmetic/cosmetic.h, entered in the emulator.
#include "extra/cosmetic/cosmetic.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "extra/cosmetic/cosmetic.h";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::extra::Cosmetic, TextureLoadFn);
