// The draw methods of the part's effect actors: five copies of the host's effect-actor
// class table, each with its draw entry replaced, one per family of render modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "maps/crimson_vfx/vfx_host.h"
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

// ---- what the draws read of the host

// The two handle pairs of the native object (the actor's words 9 to 12), each drawn by
// GameHandleDraw; a cleared handle holds the host's empty handle and no pair.
inline constexpr uint32_t kObjectHandles = kActorHandles - kActorObject;
inline constexpr uint32_t kHandleWord = 0;
inline constexpr uint32_t kHandlePair = 4;
// The particles of a handle: its pair leads to a list of links {next, 0, particle}; a
// particle's first word is its class table, whose entry 2 tells its kind.
inline constexpr uint32_t kLinkNext = 0;
inline constexpr uint32_t kLinkParticle = 8;
inline constexpr uint32_t kParticleKindEntry = 2;
inline constexpr uint32_t GameStandardParticleDraw = GamePhysicsRoutine;  // entry 2 of the standard kind
// Bright: the local context's float parameter, set after GameEffectSpawn.
inline constexpr uint32_t kBrightParameter = 0x70;
inline constexpr float kBrightValue = 0.2f;
inline constexpr uint8_t kBrightFlagBit = 0x04;
inline constexpr float kColoredValues[4] = {3.0f, 5.0f, 0.0f, 1.0f};

// Host layout the draws need and no description of the host gives: where the native
// object keeps the effect id GameEffectConstruct was given, where the local context
// keeps Bright's flag byte and Colored's four float parameters, and which handle of
// effect 1109 holds its billboards. Empty (0, or kNoHandle) until recorded: the draws
// then leave out what depends on it (an effect id reads as 0).
inline constexpr int32_t kNoHandle = -1;
struct DrawLayout {
  uint32_t effectIdAt = 0;
  uint32_t brightFlagsAt = 0;
  uint32_t coloredAt = 0;
  int32_t billboardHandle = kNoHandle;
};
#ifdef VESK_TEST_SEAMS
// The test's own layout (null: the recorded one).
void SetDrawLayoutForTest(const DrawLayout* layout);
#endif

// ---- the spark draw budget

inline constexpr uint32_t kSparkWalkMax = 8192;
inline constexpr uint32_t kSparkCopyMax = 640;
inline constexpr uint32_t kSparkBudgetMin = 32;
inline constexpr uint32_t kSparkBudgetMax = 512;
inline constexpr uint32_t kSparkEffectA = 363;
inline constexpr uint32_t kSparkEffectB = 1264;
inline constexpr uint32_t kHeadlightEffect = 1109;
inline constexpr int kAllHandles = 3;  // RenderMask: bit 0 the first handle, bit 1 the second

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
