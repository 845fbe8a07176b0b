// Two small routines of the effect actors: the sine and cosine they all use, and the
// step of a module group whose modules follow the group's frame.
#pragma once

#include <cstdint>

#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {

// The modules a group may step are of kAttachedModuleClass; GameModuleStep moves one.
inline constexpr uint32_t kAttachedModulesMax = 8;
// Module layout: its position and direction vectors.
inline constexpr uint32_t kModulePosition = 0x9C;
inline constexpr uint32_t kModuleDirection = 0x13C;
// Group layout: the first module-list entry ({next, -, module}) and the paired emitter.
inline constexpr uint32_t kGroupModuleList = 0x0C;
inline constexpr uint32_t kGroupPairedEmitter = 0x08;
inline constexpr uint32_t kListEntryModule = 8;

// Sine and cosine of angle (radians) by short polynomials in single precision; exactly
// (0, 1) at 0.
void SinCosApprox(float angle, float* sine, float* cosine);

// Steps the group's modules with their vectors seen through the group's matrix, then
// its paired emitter, and puts every vector back. False, and nothing called, when the
// group holds more than 8 modules or one of another class. step: {w0, w1, w2}.
bool StepAttachedGroup(uintptr_t group, const uint32_t* step);

}  // namespace TarnMaps::ExtraStages
