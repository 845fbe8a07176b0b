// The pointer types of rollback/net/stream/stream.cpp, entered in the emulator.
#include "rollback/net/stream/stream.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// The anonymous namespace gives kFile internal linkage, so every row file can define its own; this
// one names the included source and heads each row.
constexpr char kFile[] = "rollback/net/stream/stream.cpp";
}  // namespace

// Nine rows in name order: the four Stream types, then the five Zone types.
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, StreamArgFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, StreamFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, StreamSendFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, StreamWriteFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ZoneApplyFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ZoneFillFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ZoneFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ZoneQueryFn);
VESK_EMU_POINTER_ROW(kFile, vesk::rollback, ZoneSwitchFn);
