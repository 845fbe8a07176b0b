// The entry points the host's stage-effect system calls when a Crimson stage effect
// fires: the eight built-in callbacks and the 24 generic handlers, each with the event
// record as its one argument, on the host's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/host/host_call.h"
#include "maps/crimson_vfx/vfx_builder.h"
#include "maps/crimson_vfx/vfx_tables.h"

namespace TarnMaps::CrimsonVfx {

using EffectEntry = void(VESK_CDECL*)(uintptr_t event);

void VESK_CDECL OnEffect686(uintptr_t event);
void VESK_CDECL OnEffect421(uintptr_t event);
void VESK_CDECL OnEffect308(uintptr_t event);
void VESK_CDECL OnEffect663(uintptr_t event);
void VESK_CDECL OnEffect1270(uintptr_t event);
void VESK_CDECL OnEffect1274(uintptr_t event);
void VESK_CDECL OnEffect363(uintptr_t event);
void VESK_CDECL OnEffect1264(uintptr_t event);

// The callbacks in kCallbackIds order, and one generic handler per kHandlerIds row.
extern const EffectEntry kCallbackEntries[kCallbackRows];
extern const EffectEntry kHandlerEntries[kHandlerRows];

// The switches the callbacks read once at the start, before the host may call them.
struct EffectSwitches {
  bool sparkLayers[4] = {true, true, true, true};  // SparkTextures, SparkGeometry, SparkGpu, SparkTrail
  bool batchAndTrails = true;
};
void SetEffectSwitches(const EffectSwitches& switches);
const EffectSwitches& Switches();

// The definitions effect 1274 builds: two, a third with BatchAndTrails.
size_t ExplosionDefinitions(bool batchAndTrails);

// A built-in effect's own definitions (1274: three), without the descriptor and bank
// key, which come from its row of HostData().callbacks.
struct BuiltInEffect {
  uint32_t effectId;
  std::span<const EffectDefinition> definitions;
};
std::span<const BuiltInEffect, kCallbackRows> BuiltInEffects();
#ifdef VESK_TEST_SEAMS
// The test's own definitions (null: the recorded ones).
void SetBuiltInEffectsForTest(const BuiltInEffect (*effects)[kCallbackRows]);
#endif

// Definition i of a built-in effect completed with its descriptor and bank key; false
// when the effect has no such definition.
bool BuiltInDefinition(uint32_t effectId, size_t i, EffectDefinition* definition);

inline constexpr float kImpactDzMax = 2.0f;
// [Wall] ImpactDZ as the offset for the third coordinate of effect 363's impact point:
// a finite number of magnitude at most 2.0, only blanks and tabs after it; else none.
std::optional<float> ParseImpactDz(const char* text);

}  // namespace TarnMaps::CrimsonVfx
