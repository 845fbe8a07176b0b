/*
 * Turns pack recipes into effect definitions and runs them through the builder for the 24 generic
 * effect ids, then adds each id's extras. GenericEffectHandler checks the switches and the ambient
 * share, builds every recipe with the event's id through CreateGenericEffect, and then shakes the
 * camera or adds lights at the event's first typed node. CreateGenericEffect collects the
 * constructor skips and skipped rows from the settings, reads the node's height for blue-light
 * effects and passes it to GenericDefinition. GenericDefinition drops the skipped layers and
 * applies the fixed placements and render modes.
 */
#include "maps/crimson_vfx/vfx_generic.h"

#include <cstring>

#include "maps/crimson_vfx/vfx_ambient.h"
#include "maps/crimson_vfx/vfx_host.h"
#include "maps/crimson_vfx/vfx_lights.h"
#include "maps/crimson_vfx/vfx_settings.h"

namespace TarnMaps::CrimsonVfx {
namespace {

// Replacement position shared by effects 251, 1088 and 950; its fourth word is 0.
constexpr float kFixedPosition[4] = {6.622f, -39.4f, 11.96f, 0.0f};
// Effect 229 stands half turned, 295 as the identity.
constexpr float kHalfTurn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Null until SetGenericRecipes; then handlers build nothing but still add their shake and lights.
const RecipeTable* g_recipes = nullptr;

// A row with no shake, ambient share or blue light; the light coordinates are then unused.
constexpr HandlerExtras Plain(uint32_t id) { return {id, false, false, false, 0.0f, 0.0f}; }

bool IsOneOf(uint32_t id, std::initializer_list<uint32_t> ids) {
  for (uint32_t candidate : ids) {
    if (candidate == id) return true;
  }
  return false;
}

// Recipe value 1 gives render mode 1, 2 gives 3, 3 gives 4, and any other value gives 0.
uint32_t RenderModeOf(uint8_t value) {
  switch (value) {
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 4;
    default:
      return 0;
  }
}

// A layer counts only with constructors and a nonzero count, so layers zeroed as skipped rows drop
// out here.
bool HasLayer(const EffectDefinition& definition) {
  for (const RecipeLayer& layer : definition.layers) {
    if (layer.constructors != nullptr && layer.count != 0) return true;
  }
  return false;
}

// Returns how many numbers were parsed from the setting's text, at most kNumberListMax.
size_t ReadNumberList(VfxText key, uint32_t (&numbers)[kNumberListMax]) {
  char text[kVfxTextBuffer];
  VfxString(key, text, sizeof text);
  return ParseNumberList(text, numbers);
}

}  // namespace

// 617 and 722 shake and add an orange light, 655 and 386 take an ambient share, and 229 and 295
// add a blue light at their lightX and lightZ.
const HandlerExtras kGenericHandlerTable[kHandlerRows] = {
    {617, true, false, false, 0.0f, 0.0f},
    Plain(501), Plain(1072), Plain(573), Plain(707), Plain(456), Plain(1021), Plain(465), Plain(1103), Plain(616),
    Plain(373),
    {722, true, false, false, 0.0f, 0.0f},
    Plain(398),
    {655, false, true, false, 0.0f, 0.0f},
    {386, false, true, false, 0.0f, 0.0f},
    Plain(1109),
    {229, false, false, true, 6.85f, 15.5f},
    {295, false, false, true, -6.0f, 17.85f},
    Plain(251), Plain(1088), Plain(950), Plain(1259), Plain(659), Plain(1086)};

// Linear search; the first row with the id wins, and null means the id has no extras.
const HandlerExtras* ExtrasOf(uint32_t effectId) {
  for (const HandlerExtras& extras : kGenericHandlerTable) {
    if (extras.effectId == effectId) return &extras;
  }
  return nullptr;
}

void SetGenericRecipes(const RecipeTable* recipes) { g_recipes = recipes; }

// words[0] is the descriptor offset and words[1] the bank key. A skipped row is named by
// id*100+row, so row 3 of effect 229 is 22903.
std::optional<EffectDefinition> GenericDefinition(const GenericRecipe& recipe, std::span<const uint32_t> skipRows,
                                                  bool nodeFade, float nodeY, FixedPlacement* point) {
  const uint32_t id = recipe.effectId;
  EffectDefinition definition;
  definition.effectId = id;
  definition.descriptorOffset = recipe.words[0];
  definition.bankKey = recipe.words[1];
  std::memcpy(definition.layers, recipe.layers, sizeof definition.layers);
  definition.alternativeDescriptor = reinterpret_cast<uintptr_t>(recipe.head);
  definition.impactPosition = true;
  definition.nodeOrientation = recipe.flag != 0;
  for (RecipeLayer& layer : definition.layers) {
    const uint64_t rowKey = uint64_t{id} * kRowKeyFactor + layer.row;
    for (uint32_t skipped : skipRows) {
      if (rowKey == skipped) layer.count = 0;
    }
  }
  if (!HasLayer(definition)) return std::nullopt;

  const HandlerExtras* extras = ExtrasOf(id);
  // The definition points into *point, so the caller's FixedPlacement must live until the build
  // ends. The light's height nodeY sits between the table's X and Z.
  if (extras != nullptr && extras->blueLight) {
    *point = {{extras->lightX, nodeY, extras->lightZ, 0.0f}};
    definition.bankFromStage = true;
    definition.replacementPosition = point->position;
    definition.impactPosition = false;
    definition.replacementMatrix = id == 229 ? kHalfTurn : kIdentity;
  } else if (IsOneOf(id, {251, 1088, 950})) {
    definition.replacementPosition = kFixedPosition;
    definition.impactPosition = false;
    definition.fixedRotation = true;
  }
  definition.renderMode = RenderModeOf(recipe.value);
  // With NodeFade, these six replace the recipe's render mode with the faded one: 251, 950 and
  // 1088 fade on node 0, while 659, 1259 and 1086 fade on the wall node.
  if (nodeFade && IsOneOf(id, {251, 950, 1088})) {
    definition.renderMode = kFadedRenderMode;
    definition.nodeIndex = 0;
  } else if (nodeFade && IsOneOf(id, {659, 1259, 1086})) {
    definition.renderMode = kFadedRenderMode;
    definition.nodeIndex = kWallNodeIndex;
  }
  return definition;
}

ConstructorSkips ReadConstructorSkips(uint32_t effectId) {
  ConstructorSkips skips;
  uint32_t numbers[kNumberListMax];
  // The common list comes first, so when the two lists together pass kNumberListMax, it is the
  // effect's own numbers that are cut.
  const size_t common = ReadNumberList(VfxText::Generic_SkipCreators, numbers);
  for (size_t i = 0; i < common; ++i) skips.values[skips.count++] = numbers[i];
  char text[kVfxTextBuffer];
  VfxHandlerSkips(effectId, text, sizeof text);
  const size_t own = ParseNumberList(text, numbers);
  for (size_t i = 0; i < own && skips.count < kNumberListMax; ++i) skips.values[skips.count++] = numbers[i];
  return skips;
}

uintptr_t CreateGenericEffect(uintptr_t event, const GenericRecipe& recipe) {
  const ConstructorSkips skips = ReadConstructorSkips(recipe.effectId);
  uint32_t rows[kNumberListMax];
  const size_t rowCount = ReadNumberList(VfxText::Generic_SkipRows, rows);
  float nodePosition[4] = {};
  const uintptr_t node = TypedNodeAt(event, 0);
  const HandlerExtras* extras = ExtrasOf(recipe.effectId);
  // The node's position is read only for blue-light effects, so any other effect passes 0 as
  // nodeY.
  if (node != 0 && extras != nullptr && extras->blueLight) HostNodeTransform(node, nodePosition);
  FixedPlacement point{};
  const std::optional<EffectDefinition> definition = GenericDefinition(
      recipe, std::span<const uint32_t>(rows, rowCount), VfxSwitch(VfxKey::Generic_NodeFade), nodePosition[1], &point);
  // A recipe whose layers were all skipped builds nothing and returns 0.
  if (!definition) return 0;
  // The scope object stays alive for the whole BuildEffectParticles call.
  GenericBuildScope generic;
  return BuildEffectParticles(event, *definition, skips);
}

void GenericEffectHandler(uintptr_t event, uint32_t effectId) {
  if (!VfxSwitch(VfxKey::Generic_Enabled) || !VfxHandlerOn(effectId)) return;
  const HandlerExtras* extras = ExtrasOf(effectId);
  const uintptr_t node = TypedNodeAt(event, 0);
  if (extras != nullptr && extras->ambientShare && node != 0) {
    const int percent = VfxInt(VfxKey::Generic_AmbientPercent);
    // A percent of kAmbientWhole or more always fires, and 0 or less never does; in between,
    // Ambient decides for this node and id. Without a node this gate is skipped entirely.
    if (percent < kAmbientWhole && (percent <= 0 || !Ambient().Fires(node, effectId, percent))) return;
  }
  if (g_recipes != nullptr) {
    for (const GenericRecipe& recipe : g_recipes->recipes) {
      // Several recipes may share an id, and each is built.
      if (recipe.effectId == effectId) CreateGenericEffect(event, recipe);
    }
  }
  if (extras == nullptr || node == 0) return;
  float position[4] = {};
  if (extras->shakeAndOrangeLight || extras->blueLight) HostNodeTransform(node, position);
  if (extras->shakeAndOrangeLight && VfxSwitch(VfxKey::Generic_Shake)) HostWorldShake(position, kShakeKind);
  if (extras->shakeAndOrangeLight) AddImpactLight(position, LightKind::Orange);
  // Only X and Z are replaced, so the blue light keeps the node's height, the same value
  // GenericDefinition used as nodeY.
  if (extras->blueLight) {
    position[0] = extras->lightX;
    position[2] = extras->lightZ;
    AddImpactLight(position, LightKind::Blue);
  }
}

}  // namespace TarnMaps::CrimsonVfx
