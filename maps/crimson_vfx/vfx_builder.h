// The effect builder: one native effect actor in the host, with the particles of up to
// four layers of a definition, placed at the event's node or impact point. The generic
// handlers and the built-in callbacks both build through it, on the host's effect thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maps/crimson_vfx/vfx_recipes.h"
#include "maps/crimson_vfx/vfx_settings.h"

namespace TarnMaps::CrimsonVfx {

inline constexpr int32_t kNoNode = -1;
inline constexpr int32_t kWallNodeIndex = 1;
inline constexpr uint32_t kFadedRenderMode = 5;
inline constexpr uint32_t kLayerCountMax = 128;

struct EffectDefinition {
  uint32_t effectId = 0;
  uint32_t descriptorOffset = 0;
  uint32_t bankKeyOffset = 0;  // 0: the bank key has no host address
  uint32_t bankKey = 0;
  bool bankFromStage = false;
  uint32_t word = 0;
  RecipeLayer layers[kRecipeLayers];
  bool quarterTurn = false;
  bool nodePosition = false;  // the node's position although the bank comes from the stage
  uint32_t renderMode = 0;
  bool requiresImpact = false;
  uintptr_t alternativeDescriptor = 0;
  bool impactPosition = false;
  bool nodeOrientation = false;
  const float* replacementPosition = nullptr;  // four floats
  bool fixedRotation = false;
  const float* replacementMatrix = nullptr;    // sixteen floats
  int32_t nodeIndex = kNoNode;
};

// The constructors left out of this build.
struct ConstructorSkips {
  uint32_t values[kNumberListMax] = {};
  size_t count = 0;
  bool Has(uint32_t value) const;
};

// What BuildEffectParticles reads of the settings once per call.
struct BuildOptions {
  bool gpuAsCpu = true;
  bool animatedBillboard = true;
  bool sparkLayers[kRecipeLayers] = {true, true, true, true};
  bool generic = false;  // the generic-build flag
};

inline constexpr uint32_t kGpuConstructor = 0xC5ACD0;
inline constexpr uint32_t kCpuConstructor = 0xAF2380;
inline constexpr uint32_t kAnimatedBillboard = 0xC4D080;
inline constexpr uint32_t kStillBillboard = 0xAF2430;

// The constructor actually called for a recipe value (0: none).
uint32_t EffectiveConstructor(uint32_t value, const BuildOptions& options, const ConstructorSkips& skips);

// The orientation rules after the node's own (already in out when the definition asks
// for it): the diagonal, the quarter turn, the replacement matrix, the fixed rotation.
void FinishOrientation(const EffectDefinition& definition, float (&out)[16]);

// The settings' wall offsets (texts read as floating-point numbers; 0 when not one).
float WallOffset(const char* text);

// The generic-build flag: set while a generic effect is being built.
class GenericBuildScope {
 public:
  GenericBuildScope();
  ~GenericBuildScope();
  GenericBuildScope(const GenericBuildScope&) = delete;
  GenericBuildScope& operator=(const GenericBuildScope&) = delete;
};
bool InGenericBuild();

// Builds one native actor for the event; the host address of the actor linked, 0 when
// a host object was missing (one detail line says which).
uintptr_t BuildEffectParticles(uintptr_t event, const EffectDefinition& definition, const ConstructorSkips& skips);

}  // namespace TarnMaps::CrimsonVfx
