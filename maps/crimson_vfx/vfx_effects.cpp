#include "maps/crimson_vfx/vfx_effects.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "maps/crimson_vfx/vfx_generic.h"
#include "maps/crimson_vfx/vfx_host.h"
#include "maps/crimson_vfx/vfx_lights.h"
#include "maps/crimson_vfx/vfx_settings.h"

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr size_t kExplosionBase = 2;
EffectSwitches g_switches;

// The built-in effects' definitions (their u32 arrays and bank keys) are host data not
// recorded yet: until then such an event is acknowledged and leaves the host as it is.
void BuildEffect(uintptr_t, uint32_t) {}

// The wall impacts light the point they hit.
void BlueLightAtImpact(uintptr_t event) {
  float impact[4];
  if (ReadImpactPosition(event, impact)) AddImpactLight(impact, LightKind::Blue);
}

template <size_t Row>
void VESK_CDECL GenericHandler(uintptr_t event) {
  GenericEffectHandler(event, kHandlerIds[Row]);
}

template <size_t... Rows>
constexpr std::array<EffectEntry, sizeof...(Rows)> HandlerEntries(std::index_sequence<Rows...>) {
  return {&GenericHandler<Rows>...};
}

constexpr auto kHandlers = HandlerEntries(std::make_index_sequence<kHandlerRows>());

}  // namespace

void VESK_CDECL OnEffect686(uintptr_t event) { BuildEffect(event, 686); }
void VESK_CDECL OnEffect421(uintptr_t event) { BuildEffect(event, 421); }
void VESK_CDECL OnEffect308(uintptr_t event) { BuildEffect(event, 308); }
void VESK_CDECL OnEffect663(uintptr_t event) { BuildEffect(event, 663); }
void VESK_CDECL OnEffect1270(uintptr_t event) { BuildEffect(event, 1270); }
void VESK_CDECL OnEffect1274(uintptr_t event) {
  for (size_t i = 0; i < ExplosionDefinitions(g_switches.batchAndTrails); ++i) BuildEffect(event, 1274);
  const uintptr_t node = TypedNodeAt(event, 0);
  if (node == 0) return;
  float position[4] = {};
  HostNodeTransform(node, position);
  if (CachedIniInt("Generic", "Shake", 1, VfxSettingsPath()) != 0) HostWorldShake(position, kShakeKind);
  AddImpactLight(position, LightKind::Orange);
}
void VESK_CDECL OnEffect363(uintptr_t event) {
  BuildEffect(event, 363);
  BlueLightAtImpact(event);
}
void VESK_CDECL OnEffect1264(uintptr_t event) {
  BuildEffect(event, 1264);
  BlueLightAtImpact(event);
}

const EffectEntry kCallbackEntries[kCallbackRows] = {&OnEffect686,  &OnEffect421,  &OnEffect308, &OnEffect663,
                                                     &OnEffect1270, &OnEffect1274, &OnEffect363, &OnEffect1264};
const EffectEntry kHandlerEntries[kHandlerRows] = {
    kHandlers[0],  kHandlers[1],  kHandlers[2],  kHandlers[3],  kHandlers[4],  kHandlers[5],
    kHandlers[6],  kHandlers[7],  kHandlers[8],  kHandlers[9],  kHandlers[10], kHandlers[11],
    kHandlers[12], kHandlers[13], kHandlers[14], kHandlers[15], kHandlers[16], kHandlers[17],
    kHandlers[18], kHandlers[19], kHandlers[20], kHandlers[21], kHandlers[22], kHandlers[23]};

void SetEffectSwitches(const EffectSwitches& switches) { g_switches = switches; }
const EffectSwitches& Switches() { return g_switches; }

size_t ExplosionDefinitions(bool batchAndTrails) { return kExplosionBase + (batchAndTrails ? 1 : 0); }

std::optional<float> ParseImpactDz(const char* text) {
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  if (end == text) return std::nullopt;
  for (; *end != '\0'; ++end) {
    if (*end != ' ' && *end != '\t') return std::nullopt;
  }
  if (!std::isfinite(value) || std::fabs(value) > kImpactDzMax) return std::nullopt;
  return value;
}

}  // namespace TarnMaps::CrimsonVfx
