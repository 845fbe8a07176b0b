// The pointer types of rollback/net/online/online_host.cpp, entered in the emulator.
#include "rollback/net/online/online_host.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/net/online/online_host.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, MemberQueryFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, NetcodeFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, PadReadFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, PadWriteFn);
