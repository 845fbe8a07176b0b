// The light actor: a native effect actor whose first emitter holds one host light,
// created from a LightDescription of its mode, optionally following a matrix.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/effects/effect_actors.h"

namespace TarnMaps::ExtraStages {

// The 72 bytes handed to the host's light creation.
struct LightDescription {
  float position[4];
  float colour[3];
  float one;  // 1.0
  float radius;
  int32_t minusOne;  // -1
  float fallOff;
  float alsoOne;  // 1.0
  uint32_t zero0;
  uint32_t zero1;
  uint32_t fifteen;  // 15
  uint32_t zero2;
  uint32_t duration;
  uint32_t zero3;
};
static_assert(sizeof(LightDescription) == 72);

// The description of a light mode (0..3; any other takes mode 0) at a position.
LightDescription DescribeLight(uint32_t mode, const float (&position)[4]);

// Light actor layout: the break actor's six emitters, owner, mode and matrix.
inline constexpr uint32_t kLightBlockBytes = 172;
inline constexpr int32_t kLightClassCode = -5;
inline constexpr uint32_t kLightMode = 0x4C;
inline constexpr uint32_t kLightMatrix = 0x50;
inline constexpr uint32_t kLightMatrixBytes = 80;  // five rows of four floats
inline constexpr uint32_t kLightModeWithoutMatrix = 3;
// The light's module storage: a module link, then the host light 16 bytes in; the
// light counts as created when its second word is set.
inline constexpr uint32_t kLightStorageBytes = 112;
inline constexpr uint32_t kLightInStorage = 16;
inline constexpr uint32_t kLightCreatedWord = 4;

EffectClassTable& LightActorClass();
const ActorKind& LightActorKind();

// Builds one light actor at position for owner: the object, or null (nothing left
// allocated) when the node, owner or position is missing or a host step fails.
uintptr_t SpawnLightActor(uintptr_t node, const float* position, uintptr_t owner, uint32_t mode, const float* matrix);

// The position callback the host calls for a light (cdecl): out = in with a null
// matrix; else in transformed by rows 0, 1, 2 and the translation row 4 (row 3 unused),
// w = in.w + r4.w. Returns out.
float* VESK_CDECL LightFollowMatrix(float* out, const float* matrix, const float* in);

}  // namespace TarnMaps::ExtraStages
