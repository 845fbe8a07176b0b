// The pointer types of maps/extra_stages/azuchi2/roof_nodes.cpp, entered in the emulator.
#include "maps/extra_stages/azuchi2/roof_nodes.cpp"

#include "tests/emu/library/pointer_rows.h"

namespace {
// Must stay identical to the #include path above, so a renamed source needs both lines changed
// together.
constexpr char kFile[] = "maps/extra_stages/azuchi2/roof_nodes.cpp";
}  // namespace

// There are seventeen rows here, one per type and in alphabetical order. No other source from
// maps/extra_stages is included in this translation unit, so the many names declared in
// TarnMaps::ExtraStages meet no same-named declarations from sibling sources.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, AllocFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyAttachFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyFinishFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyInitFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, BodyShapeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, HeapObjectFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeEnableFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeMotionFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, NodeShowFn);
// SetMatrixFn and SolidNodeFn also have rows in the roof_torches file; those rows pass that file's
// kFile instead of this one.
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SetMatrixFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidFlagsFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidInitFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SolidNodeFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, SoundCueFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, VariantBindFn);
VESK_EMU_POINTER_ROW(kFile, TarnMaps::ExtraStages, VariantSelectFn);
