/*
 * Holds the built-in effect callbacks and the generic handler table given to the host, along with
 * the definitions they build from. A callback looks up its effect's definition in g_builtIns,
 * merges in the host descriptor fields recorded for that id, and passes it to BuildEffectParticles
 * with no constructor skips. The explosion builds two or three definitions depending on the
 * switches set by SetEffectSwitches, then can shake the world and adds an orange light; the two
 * spark effects add a blue light at their impact. Each generic handler row forwards to
 * GenericEffectHandler with its row's id.
 */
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

// The explosion's definition count without BatchAndTrails; the switch adds the third entry of
// k1274.
constexpr size_t kExplosionBase = 2;
// Copied in by SetEffectSwitches and read at each explosion, so a change applies from the next
// event on.
EffectSwitches g_switches;

// The built-in effects' definitions. Their layers (list keys, rows and particle
// constructors) are host data not recorded yet: every layer is empty, and with their
// bank keys unrecorded (HostData) the builder's bank lookup finds nothing, so an event
// builds no actor until both are. What the effects' own handling says of them is here:
// 421 and 663 draw bright, the sparks 363 and 1264 need the impact record.
constexpr EffectDefinition Plain(uint32_t id) {
  EffectDefinition definition;
  definition.effectId = id;
  return definition;
}
constexpr EffectDefinition Bright(uint32_t id) {
  EffectDefinition definition = Plain(id);
  definition.renderMode = 1;
  return definition;
}
constexpr EffectDefinition Sparks(uint32_t id) {
  EffectDefinition definition = Plain(id);
  definition.requiresImpact = true;
  return definition;
}
constexpr EffectDefinition k686[] = {Plain(686)};
constexpr EffectDefinition k421[] = {Bright(421)};
constexpr EffectDefinition k308[] = {Plain(308)};
constexpr EffectDefinition k663[] = {Bright(663)};
constexpr EffectDefinition k1270[] = {Plain(1270)};
constexpr EffectDefinition k1274[] = {Plain(1274), Plain(1274), Plain(1274)};  // the third: BatchAndTrails
constexpr EffectDefinition k363[] = {Sparks(363)};
constexpr EffectDefinition k1264[] = {Sparks(1264)};
constexpr BuiltInEffect kRecordedBuiltIns[kCallbackRows] = {{686, k686},   {421, k421},   {308, k308}, {663, k663},
                                                            {1270, k1270}, {1274, k1274}, {363, k363}, {1264, k1264}};
// Changed only by the test seam, where null points it back at the recorded table.
const BuiltInEffect (*g_builtIns)[kCallbackRows] = &kRecordedBuiltIns;

// Builds definition i of the effect; false when it has none.
bool BuildDefinition(uintptr_t event, uint32_t effectId, size_t i) {
  EffectDefinition definition;
  if (!BuiltInDefinition(effectId, i, &definition)) return false;
  // The actor address returned here is not used; true means a definition existed, not that an
  // actor was built.
  BuildEffectParticles(event, definition, ConstructorSkips{});
  return true;
}

// Effects with one definition build only their first.
void BuildEffect(uintptr_t event, uint32_t effectId) { BuildDefinition(event, effectId, 0); }

// The wall impacts light the point they hit.
void BlueLightAtImpact(uintptr_t event) {
  float impact[4];
  // Reads the impact point again; with no impact record, no light is added.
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

// Expands to kHandlerRows entries, with entry r calling GenericHandler<r>.
constexpr auto kHandlers = HandlerEntries(std::make_index_sequence<kHandlerRows>());

}  // namespace

void VESK_CDECL OnEffect686(uintptr_t event) { BuildEffect(event, 686); }
void VESK_CDECL OnEffect421(uintptr_t event) { BuildEffect(event, 421); }
void VESK_CDECL OnEffect308(uintptr_t event) { BuildEffect(event, 308); }
void VESK_CDECL OnEffect663(uintptr_t event) { BuildEffect(event, 663); }
void VESK_CDECL OnEffect1270(uintptr_t event) { BuildEffect(event, 1270); }
void VESK_CDECL OnEffect1274(uintptr_t event) {
  // With batchAndTrails off, definitions 0 and 1 of 1274 are built; with it on, definitions 0 to
  // 2.
  for (size_t i = 0; i < ExplosionDefinitions(g_switches.batchAndTrails); ++i) BuildDefinition(event, 1274, i);
  const uintptr_t node = TypedNodeAt(event, 0);
  // Without a node at index 0, the explosion neither shakes nor lights.
  if (node == 0) return;
  float position[4] = {};
  HostNodeTransform(node, position);
  if (VfxSwitch(VfxKey::Generic_Shake)) HostWorldShake(position, kShakeKind);
  // The light is added whether or not shaking is switched on.
  AddImpactLight(position, LightKind::Orange);
}
// The wall impact stands at its impact point, raised by [Wall] ImpactDZ when that is a
// usable offset.
void VESK_CDECL OnEffect363(uintptr_t event) {
  EffectDefinition definition;
  if (!BuiltInDefinition(363, 0, &definition)) return;
  float impact[4];
  // Without an impact record, the definition builds with no replacement position.
  if (ReadImpactPosition(event, impact)) {
    char text[kVfxTextBuffer];
    VfxString(VfxText::Wall_ImpactDZ, text, sizeof text);
    const std::optional<float> dz = ParseImpactDz(text);
    // For example, an impact at z 10 with an ImpactDZ of 2.5 stands at z 12.5; a text that
    // ParseImpactDz rejects leaves z as read.
    if (dz) impact[2] += *dz;
    // Points at this frame's impact array, which outlives the BuildEffectParticles call below.
    definition.replacementPosition = impact;
  }
  BuildEffectParticles(event, definition, ConstructorSkips{});
  BlueLightAtImpact(event);
}
void VESK_CDECL OnEffect1264(uintptr_t event) {
  BuildEffect(event, 1264);
  BlueLightAtImpact(event);
}

const EffectEntry kCallbackEntries[kCallbackRows] = {&OnEffect686,  &OnEffect421,  &OnEffect308, &OnEffect663,
                                                     &OnEffect1270, &OnEffect1274, &OnEffect363, &OnEffect1264};
// Rows follow the order of kHandlerIds, with row r built by GenericHandler<r>.
const EffectEntry kHandlerEntries[kHandlerRows] = {
    kHandlers[0],  kHandlers[1],  kHandlers[2],  kHandlers[3],  kHandlers[4],  kHandlers[5],
    kHandlers[6],  kHandlers[7],  kHandlers[8],  kHandlers[9],  kHandlers[10], kHandlers[11],
    kHandlers[12], kHandlers[13], kHandlers[14], kHandlers[15], kHandlers[16], kHandlers[17],
    kHandlers[18], kHandlers[19], kHandlers[20], kHandlers[21], kHandlers[22], kHandlers[23]};

void SetEffectSwitches(const EffectSwitches& switches) { g_switches = switches; }
const EffectSwitches& Switches() { return g_switches; }

size_t ExplosionDefinitions(bool batchAndTrails) { return kExplosionBase + (batchAndTrails ? 1 : 0); }

std::span<const BuiltInEffect, kCallbackRows> BuiltInEffects() { return *g_builtIns; }

#ifdef VESK_TEST_SEAMS
void SetBuiltInEffectsForTest(const BuiltInEffect (*effects)[kCallbackRows]) {
  g_builtIns = effects != nullptr ? effects : &kRecordedBuiltIns;
}
#endif

bool BuiltInDefinition(uint32_t effectId, size_t i, EffectDefinition* definition) {
  const BuiltInEffect* effect = nullptr;
  for (const BuiltInEffect& candidate : BuiltInEffects()) {
    // There is no break, so with duplicate ids the last matching row wins.
    if (candidate.effectId == effectId) effect = &candidate;
  }
  // i counts from 0: 1274 has definitions 0 to 2, so an i of 3 yields false.
  if (effect == nullptr || i >= effect->definitions.size()) return false;
  *definition = effect->definitions[i];
  // Host descriptor fields override the definition's; with several descriptors for one id the last
  // one stays, and with none the definition keeps its own fields.
  for (const EffectDescriptor& descriptor : HostData().callbacks) {
    if (descriptor.effectId != effectId) continue;
    definition->descriptorOffset = descriptor.descriptorOffset;
    definition->bankKeyOffset = descriptor.bankKeyOffset;
    definition->bankKey = descriptor.bankKey;
  }
  return true;
}

std::optional<float> ParseImpactDz(const char* text) {
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  // strtof skips leading whitespace; below, trailing spaces and tabs are allowed and any other
  // trailing character rejects the text.
  const float value = std::strtof(text, &end);
  // The text does not start with a number.
  if (end == text) return std::nullopt;
  for (; *end != '\0'; ++end) {
    if (*end != ' ' && *end != '\t') return std::nullopt;
  }
  // Rejects infinities, NaN and offsets beyond kImpactDzMax in either direction; for example, 1.5
  // followed by a tab gives 1.5, while 1.5 followed by " m" gives nothing.
  if (!std::isfinite(value) || std::fabs(value) > kImpactDzMax) return std::nullopt;
  return value;
}

}  // namespace TarnMaps::CrimsonVfx
