#include "maps/extra_stages/effects/sky_burst.h"

namespace TarnMaps::ExtraStages {
namespace {

EffectClassTable g_skyBurstClass = {};
const ActorKind kSkyBurstKind = {&g_skyBurstClass, kSkyBurstOwner, kSkyBurstEmitters, kSkyBurstSecondEmitters,
                                 kSkyBurstGroups};

}  // namespace

EffectClassTable& SkyBurstClass() { return g_skyBurstClass; }
const ActorKind& SkyBurstKind() { return kSkyBurstKind; }

uint32_t VESK_THISCALL SkyBurstDestroy(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kSkyBurstKind, object, static_cast<uint32_t>(flags));
}

}  // namespace TarnMaps::ExtraStages
