// The pointer types of extra/costume/events/render/renderer_hook.h, entered in the emulator.
#include "extra/costume/events/render/renderer_hook.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "extra/costume/events/render/renderer_hook.h";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::extra, RenderFunction);
