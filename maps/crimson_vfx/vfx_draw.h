// The draw methods of the part's effect actors: five copies of the host's effect-actor
// class table, each with its draw entry replaced, one per family of render modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "maps/crimson_vfx/vfx_tables.h"

namespace TarnMaps::CrimsonVfx {

enum class DrawMethod : uint8_t { Bright, Colored, Sparks, Plain, Faded };
inline constexpr size_t kDrawMethods = 5;

// Modes 1 and 2 bright, 3 colored, 4 plain, 5 faded, any other sparks.
DrawMethod DrawMethodFor(uint32_t renderMode);

using DrawEntry = uint32_t(VESK_THISCALL*)(uintptr_t actor, uintptr_t argument);
uint32_t VESK_THISCALL VfxDrawBright(uintptr_t actor, uintptr_t argument);
uint32_t VESK_THISCALL VfxDrawColored(uintptr_t actor, uintptr_t argument);
uint32_t VESK_THISCALL VfxDrawSparks(uintptr_t actor, uintptr_t argument);
uint32_t VESK_THISCALL VfxDrawPlain(uintptr_t actor, uintptr_t argument);
uint32_t VESK_THISCALL VfxDrawFaded(uintptr_t actor, uintptr_t argument);

struct DrawClassCopy {
  uint32_t entries[kActorClassEntries];
};
// Copies the host's first seven class entries five times, entry 2 of each replaced by
// its draw method (DrawMethod order); false when an address cannot be held in 4 bytes.
bool BuildDrawClassCopies(uintptr_t hostBase);
// The host address of the class copy of a render mode.
uint32_t DrawClassAddress(uint32_t renderMode);

// ---- the spark draw budget

inline constexpr uint32_t kSparkWalkMax = 8192;
inline constexpr uint32_t kSparkCopyMax = 640;
inline constexpr uint32_t kSparkBudgetMin = 32;
inline constexpr uint32_t kSparkBudgetMax = 512;

struct SparkParticle {
  uintptr_t node;
  bool standard;  // of the host's standard particle kind
};

// What a spark effect draws of its particles (in list order): nothing when the walk did
// not end within 8192 nodes or when the standard particles fit the budget (draw
// normally: false); else the copy list, every particle of other kinds and every k-th
// standard one, k = ceil(standard count / budget), at most 640 entries.
bool PlanSparkDraw(std::span<const SparkParticle> particles, bool endedProperly, uint32_t budget,
                   uintptr_t (&copy)[kSparkCopyMax], size_t* copied);

// True when budget is a DrawBudget the spark draw honours.
inline bool SparkBudgetActive(int budget) {
  return budget >= static_cast<int>(kSparkBudgetMin) && budget <= static_cast<int>(kSparkBudgetMax);
}

// ---- first draws

inline constexpr uint32_t kFirstDrawIds = 1319;
inline constexpr uint32_t kRenderModes = 6;
// True the first time an effect id below 1319 is drawn in a mode (set atomically).
bool FirstDraw(uint32_t effectId, uint32_t renderMode);

}  // namespace TarnMaps::CrimsonVfx
