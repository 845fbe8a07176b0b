// The break and hit effects of TITAN and AZUCHI1: when a breakable breaks or a TITAN
// breakable is hit, effect actors made from the broken node's model show sparks,
// debris, a flying trail and a short light. The driver decides when and which variant;
// this decides what is spawned. Game thread only.
#pragma once

#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "maps/extra_stages/effects/effect_actors.h"

namespace TarnMaps::ExtraStages {

inline constexpr int32_t kBreakClassCode = -5;
inline constexpr uint32_t kBreakGroupBytes = 92;
inline constexpr uint32_t kHitEffectBytes = 100;
inline constexpr uint32_t kTrailBytes = 132;

// Own fields of the group actors after the six emitters and the owner (+0x48).
inline constexpr uint32_t kBreakVariant = 0x4C;  // variant (+ part x 256 for the TITAN texture group)
inline constexpr uint32_t kTexturePartShift = 8;
// The hit effect's own fields.
inline constexpr uint32_t kHitKindWord = 0x4C;
inline constexpr uint32_t kHitModel = 0x50;
inline constexpr uint32_t kHitTimer = 0x54;
inline constexpr uint32_t kHitKindMask = 0xFF;
inline constexpr uint32_t kHitTextureBit = 1u << 8;
inline constexpr uint32_t kHitAdditionalBit = 1u << 9;
// The trail (native trail layout): two emitters, its resource, sixteen words, owner +0x70.
inline constexpr uint32_t kTrailResource = 0x28;
inline constexpr uint32_t kTrailWords = 0x2C;
inline constexpr uint32_t kTrailWordCount = 16;
inline constexpr uint32_t kTrailZero = 0x6C;
inline constexpr uint32_t kTrailVariant = 0x74;
inline constexpr uint32_t kTrailEmitters[2] = {0x18, 0x20};
inline constexpr uint32_t kTrailSecondEmitter[1] = {0x20};

// The seven class tables, each built on the first build of its kind and kept.
EffectClassTable& TitanTextureClass();
EffectClassTable& TitanAdditionalClass();
EffectClassTable& TitanSingleModuleClass();
EffectClassTable& Azuchi1TextureClass();
EffectClassTable& Azuchi1AdditionalClass();
EffectClassTable& TitanTrailClass();
EffectClassTable& HitEffectClass();

// Every actor kind made here (the trail's owner at +0x70, the others' at +0x48), for the
// teardown that ends a host's actors.
std::span<const ActorKind* const> BreakEffectKinds();

// The break effects of a broken node (TITAN when titan is non-zero, else AZUCHI1),
// variants 0..2; one log line with what was created against what was attempted.
void SpawnBreakEffects(uintptr_t owner, uintptr_t node, uint32_t variant, uint8_t titan);
// The hit effect of a TITAN breakable, kinds 0..3; the kind-2 light whatever becomes of it.
void SpawnHitEffect(uintptr_t owner, uintptr_t node, uint32_t kind);

// Sub-builders of SpawnBreakEffects: the linked object, or 0.
uintptr_t SpawnTitanTextureGroup(uint32_t model, uintptr_t node, const float (&position)[4],
                                 const float (&transform)[16], uintptr_t owner, uint32_t variant, uint8_t part);
uintptr_t SpawnTitanSingleModule(uint32_t model, uintptr_t node, const float (&position)[4],
                                 const float (&transform)[16], uintptr_t owner, uint32_t variant, uint8_t part);

// The hit rows of kind into the hit actor whose switches its kind word holds; false when
// the resource does not resolve, a row's element is beyond it or a binding is refused.
bool EmitHitModules(uintptr_t object, uint32_t kind, const float (&position)[4], const float (&transform)[16]);
// Slot 1 of the hit effect: the timed kind-3 burst, then the six emitters advanced.
uint32_t VESK_THISCALL UpdateHitEffect(uintptr_t object, uintptr_t step);

}  // namespace TarnMaps::ExtraStages
