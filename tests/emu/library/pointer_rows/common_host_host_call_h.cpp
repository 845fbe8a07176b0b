// The pointer types of common/host/host_call.h, entered in the emulator.
#include "common/host/host_call.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "common/host/host_call.h";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk, HostCdecl1);
VESK_EMU_POINTER_ROW(kFile, vesk, HostCdecl2);
VESK_EMU_POINTER_ROW(kFile, vesk, HostFastcall2);
