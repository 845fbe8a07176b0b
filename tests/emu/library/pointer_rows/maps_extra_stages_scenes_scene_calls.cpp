// The pointer types of maps/extra_stages/scenes/scene_calls.cpp, entered in the emulator.
#include "maps/extra_stages/scenes/scene_calls.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Spells the same path as the include above and is the first argument of every row; the anonymous
// namespace keeps each row file's kFile from clashing with the others.
constexpr char kFile[] = "maps/extra_stages/scenes/scene_calls.cpp";
}  // namespace

// The rows are kept in type-name order.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CameraFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, CommandFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, QueryFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, ReactionFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SelectorFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SequenceFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, StrikeFn);
