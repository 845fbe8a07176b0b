// The entry points the host's stage-effect system calls when a Crimson stage effect
// fires: the eight built-in callbacks and the 24 generic handlers, each with the event
// record as its one argument, on the host's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/host/host_call.h"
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

inline constexpr float kImpactDzMax = 2.0f;
// [Wall] ImpactDZ as the offset for the third coordinate of effect 363's impact point:
// a finite number of magnitude at most 2.0, only blanks and tabs after it; else none.
std::optional<float> ParseImpactDz(const char* text);

}  // namespace TarnMaps::CrimsonVfx
