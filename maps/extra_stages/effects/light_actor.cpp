/*
 * Spawns light actors: break-style actors whose first emitter holds one host light, built in
 * storage taken from that emitter's allocator. SpawnLightActor begins the actor, stores the mode
 * and, except for mode 3, the caller's matrix, and turns the mode into a LightDescription.
 * CreateLight then allocates the storage and calls the host's light constructor with
 * LightFollowMatrix as the position callback. It links the storage as the emitter's module list,
 * and FinishActor keeps or drops the actor depending on whether the light was created.
 */
#include "maps/extra_stages/effects/light_actor.h"

#include <cstring>

#include "common/host/host_address.h"

namespace TarnMaps::ExtraStages {
namespace {

using ModuleAllocate = uint32_t(VESK_CDECL*)(uintptr_t size);
using LightCreate = uint32_t(VESK_THISCALL*)(uintptr_t light, uintptr_t description, uintptr_t matrix,
                                             uintptr_t callback);

struct LightMode {
  float colour[3];
  float radius;
  float fallOff;
  uint32_t duration;
};
constexpr LightMode kLightModes[] = {
    {{2.0f, 1.0f, 0.5f}, 40.0f, 0.05f, 50},     // TITAN break variant 1
    {{2.0f, 1.0f, 0.5f}, 20.0f, 0.05f, 50},     // TITAN break variant 2, hit effect kind 2
    {{1.75f, 1.5f, 1.25f}, 7.0f, 0.1f, 30},     // FIREWORKS row flames
    {{7.0f, 6.0f, 5.0f}, 10.0f, 0.1f, 60},      // FIREWORKS ball finish
};
constexpr uint32_t kLightModeCount = sizeof kLightModes / sizeof kLightModes[0];
constexpr uint32_t kLightFlagsWord = 15;

EffectClassTable g_lightClass = {};
const ActorKind kLightKind = {&g_lightClass, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};

// The light's module storage through slot 0 of the first emitter's allocator table.
uint32_t AllocateModule(uintptr_t object, uint32_t size) {
  // The emitter's first word is a table whose slot 0 is the allocator, called cdecl with the byte
  // count.
  const uint32_t table = EffectWord(object + kBreakFirstEmitters[0]);
  const uint32_t allocate = EffectWord(vesk::HostPointer(table));
  return vesk::HostFunction<ModuleAllocate>(vesk::HostPointer(allocate))(size);
}

// Steps 5 to 8: the light in its storage, put into the first emitter; true when the
// host created it.
bool CreateLight(uintptr_t object, const LightDescription& description, uint32_t matrix) {
  uint32_t descriptionWord = 0;
  // The description must be reachable as a 32-bit host address; the host gets a pointer to that
  // word, not the struct itself.
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&description), &descriptionWord)) return false;
  const uint32_t callback = EffectHostWord(reinterpret_cast<const void*>(&LightFollowMatrix));
  // A callback address that cannot be converted ends creation before anything is allocated.
  if (callback == 0) return false;
  const uint32_t storage = AllocateModule(object, kLightStorageBytes);
  if (storage == 0) return false;
  // The host light starts 16 bytes into the storage, after the module link.
  const uintptr_t light = vesk::HostPointer(storage) + kLightInStorage;
  vesk::HostFunction<LightCreate>(EffectHostAt(GameEffectHelper))(
      light, reinterpret_cast<uintptr_t>(&descriptionWord), matrix, callback);
  // The link at the start of the storage points at the light inside the same storage.
  const ActorLink module = {0, 0, storage + kLightInStorage};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(storage)), &module, sizeof module);
  PutEffectWord(object + kBreakFirstEmitters[0] + kEmitterModules, storage);
  // Creation counts as done when the light's second word is nonzero after the host call.
  return EffectWord(light + kLightCreatedWord) != 0;
}

}  // namespace

LightDescription DescribeLight(uint32_t mode, const float (&position)[4]) {
  // Out-of-range modes fall back to entry 0; for example, mode 7 gets radius 40 and duration 50.
  const LightMode& values = kLightModes[mode < kLightModeCount ? mode : 0];
  LightDescription description{};
  std::memcpy(description.position, position, sizeof description.position);
  std::memcpy(description.colour, values.colour, sizeof description.colour);
  description.one = 1.0f;
  description.radius = values.radius;
  description.minusOne = -1;
  description.fallOff = values.fallOff;
  description.alsoOne = 1.0f;
  description.fifteen = kLightFlagsWord;
  description.duration = values.duration;
  return description;
}

EffectClassTable& LightActorClass() { return g_lightClass; }
const ActorKind& LightActorKind() { return kLightKind; }

uintptr_t SpawnLightActor(uintptr_t node, const float* position, uintptr_t owner, uint32_t mode, const float* matrix) {
  if (node == 0 || owner == 0 || position == nullptr) return 0;
  const uintptr_t object = BeginActor(kLightKind, kBreakSlots, kLightBlockBytes, node, kLightClassCode, owner);
  if (object == 0) return 0;
  PutEffectWord(object + kLightMode, mode);

  uint32_t lightMatrix = 0;
  // Mode 3, or a null matrix, leaves the light with matrix argument 0 and the actor's matrix field
  // unwritten.
  if (mode != kLightModeWithoutMatrix && matrix != nullptr) {
    std::memcpy(reinterpret_cast<void*>(object + kLightMatrix), matrix, kLightMatrixBytes);
    lightMatrix = static_cast<uint32_t>(object + kLightMatrix);
  }
  float at[4];
  // Only four floats are read from position.
  std::memcpy(at, position, sizeof at);
  const LightDescription description = DescribeLight(mode, at);
  const bool created = CreateLight(object, description, lightMatrix);
  // created is passed both as the actor's success and as its alive state.
  return FinishActor(kLightKind, object, created, created) ? object : 0;
}

float* VESK_CDECL LightFollowMatrix(float* out, const float* matrix, const float* in) {
  if (matrix == nullptr) {
    // memmove is used because out and in may be the same buffer.
    std::memmove(out, in, 4 * sizeof(float));
    return out;
  }
  const float* r0 = matrix;
  const float* r1 = matrix + 4;
  const float* r2 = matrix + 8;
  const float* r4 = matrix + 16;
  float result[4];
  // Row 3 (matrix + 12) is skipped and row 4 is the translation. Example: identity rows and r4 =
  // (5, 0, 0, 0) move (1, 1, 1, 1) to (6, 1, 1, 1).
  for (int i = 0; i < 3; ++i) result[i] = in[0] * r0[i] + in[1] * r1[i] + in[2] * r2[i] + r4[i];
  result[3] = in[3] + r4[3];
  std::memcpy(out, result, sizeof result);
  return out;
}

}  // namespace TarnMaps::ExtraStages
