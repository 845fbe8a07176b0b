// The pointer types of maps/extra_stages/driver/gimmick_driver.cpp, entered in the emulator.
#include "maps/extra_stages/driver/gimmick_driver.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Repeats the path in the #include above, and the anonymous namespace stops it clashing with the
// kFile of other row files.
constexpr char kFile[] = "maps/extra_stages/driver/gimmick_driver.cpp";
}  // namespace

// There are eight rows in alphabetical order. ScenePostFn and SolidNodeFn here repeat names listed
// in other driver files, but each row passes this file's kFile.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyFinishFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ComponentFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, DojoUpdateFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeEventFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeKeyFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ScenePostFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, StageFn);
