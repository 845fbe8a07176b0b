// The FIREWORKS sky burst: a native effect actor of four module groups launched by the
// stage's sky show, and its deleting destructor (class slot 0). Game thread only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/effects/effect_actors.h"

namespace TarnMaps::ExtraStages {

// One host allocation: the 12-byte link, then the 452-byte object.
inline constexpr uint32_t kSkyBurstBlockBytes = 464;
// Object layout behind the native effect object's head: four 100-byte groups, the
// burst offset (x, y, z, w), the boom countdown, the alive byte and the owner host.
inline constexpr uint32_t kSkyBurstGroups[4] = {0x18, 0x7C, 0xE0, 0x144};
inline constexpr uint32_t kSkyBurstEmitters[8] = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8, 0x144, 0x14C};
inline constexpr uint32_t kSkyBurstSecondEmitters[4] = {0x20, 0x84, 0xE8, 0x14C};
inline constexpr uint32_t kSkyBurstOffset = 0x1A8;
inline constexpr uint32_t kSkyBurstBoomCountdown = 0x1B8;
inline constexpr uint32_t kSkyBurstAliveByte = 0x1BC;
inline constexpr uint32_t kSkyBurstOwner = 0x1C0;
static_assert(kSkyBurstOwner + 4 + kActorLinkBytes == kSkyBurstBlockBytes);

EffectClassTable& SkyBurstClass();
const ActorKind& SkyBurstKind();

// Class slot 0 (this-call, u32 flags): stops the eight emitters in address order,
// destructs the effect object, and with bit 0 of flags frees the whole block. Returns
// the object.
uint32_t VESK_THISCALL SkyBurstDestroy(uintptr_t object, uintptr_t flags);

}  // namespace TarnMaps::ExtraStages
