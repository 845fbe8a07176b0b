// The pointer types of maps/extra_stages/azuchi2/roof_answers.cpp, entered in the emulator.
#include "maps/extra_stages/azuchi2/roof_answers.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Names the included source; every row in this file passes it as the first argument.
constexpr char kFile[] = "maps/extra_stages/azuchi2/roof_answers.cpp";
}  // namespace

// These rows use the nested namespace TarnMaps::ExtraStages::Azuchi2Answers, so NodeMotionFn,
// NodeShowFn, NodeSoundFn and SceneFn are named through it and not through TarnMaps::ExtraStages.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages::Azuchi2Answers, NodeMotionFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages::Azuchi2Answers, NodeShowFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages::Azuchi2Answers, NodeSoundFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages::Azuchi2Answers, RayHitAnyFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages::Azuchi2Answers, SceneFn);
