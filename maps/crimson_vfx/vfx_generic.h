// The 24 generic handlers: each builds every recipe of its effect id from the pack, then
// adds its extras (camera shake, impact light, ambient share).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "maps/crimson_vfx/vfx_builder.h"
#include "maps/crimson_vfx/vfx_recipes.h"
#include "maps/crimson_vfx/vfx_tables.h"

namespace TarnMaps::CrimsonVfx {

inline constexpr uint32_t kShakeKind = 0x1D;
inline constexpr uint32_t kRowKeyFactor = 100;

struct HandlerExtras {
  uint32_t effectId;
  bool shakeAndOrangeLight;  // camera shake and orange light at the node
  bool ambientShare;
  bool blueLight;            // blue light at the fixed point
  float lightX;
  float lightZ;
};
// In kHandlerIds order.
extern const HandlerExtras kGenericHandlerTable[kHandlerRows];
const HandlerExtras* ExtrasOf(uint32_t effectId);

// The recipes the handlers build from (null: none), set once the pack is loaded.
void SetGenericRecipes(const RecipeTable* recipes);

// The recipe's definition before the builder: skipped rows dropped, the special
// effects' placement, render mode and NodeFade. Nothing when no layer is left. nodeY is
// the second coordinate of the fixed light points; point holds what the definition
// points at and must outlive it.
struct FixedPlacement {
  float position[4];
};
std::optional<EffectDefinition> GenericDefinition(const GenericRecipe& recipe, std::span<const uint32_t> skipRows,
                                                  bool nodeFade, float nodeY, FixedPlacement* point);

// Step 1 of CreateGenericEffect: [Generic] SkipCreators then SkipCreators<id>, 8 at most.
ConstructorSkips ReadConstructorSkips(uint32_t effectId);

// CreateGenericEffect: the definition of one recipe, built for the event.
uintptr_t CreateGenericEffect(uintptr_t event, const GenericRecipe& recipe);

// The handler of one effect id.
void GenericEffectHandler(uintptr_t event, uint32_t effectId);

}  // namespace TarnMaps::CrimsonVfx
