// The pointer types of rollback/net/steam/steam_net.cpp, entered in the emulator.
#include "rollback/net/steam/steam_net.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
constexpr char kFile[] = "rollback/net/steam/steam_net.cpp";
}  // namespace

VESK_EMU_POINTER_ROW(kFile, vesk::rollback, Accessor);
