// The pointer fields of extra/training/vozoro_zudozivu/logic/exercise_driver.h, entered in the emulator.
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"

#include "tests/emu/library/pointer_rows.h"

namespace {
// The string repeats the path in the #include above, and the anonymous namespace gives it internal
// linkage, so each row file can define its own kFile without a clash at link time.
constexpr char kFile[] = "extra/training/vozoro_zudozivu/logic/exercise_driver.h";
}  // namespace

// These rows use VESK_EMU_POINTER_FIELD rather than a row per type, and each one names a member of
// DriverHostCalls, the struct passed as the second argument.
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::VozoroZudozivu::DriverHostCalls, sound);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::VozoroZudozivu::DriverHostCalls, dummyAi);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::VozoroZudozivu::DriverHostCalls, actionStart);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::VozoroZudozivu::DriverHostCalls, actionStep);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::VozoroZudozivu::DriverHostCalls, commandInput);
VESK_EMU_POINTER_FIELD(kFile, vesk::extra::VozoroZudozivu::DriverHostCalls, startMove);
