// The FIREWORKS flames: the row of twelve flames (nodes 40..51) relit in a wave from the
// flame nearest to a hit, and the brazier flames (nodes 52..61, 62, 65), built as native
// effect actors from the stage model's own effect resources; the row flames' render
// slots, which draw their modules in the actor's space. Game thread only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/fireworks_effects.h"

namespace TarnMaps::ExtraStages {

// ---- the flame actors: the break actor's six emitters and owner, then the variant

inline constexpr uint32_t kRowFlames = 12;
inline constexpr uint32_t kRowFlameFirstNode = 40;
inline constexpr uint32_t kRowFlameBlockBytes = 172;
inline constexpr int32_t kRowFlameClassCode = -6;
inline constexpr uint32_t kBrazierFlameBlockBytes = 92;
inline constexpr int32_t kBrazierFlameClassCode = -2;
inline constexpr uint32_t kFlameVariant = 0x4C;
inline constexpr uint32_t kRowFlameTransform = 0x50;  // 4x4, identity at creation
inline constexpr uint32_t kRowFlamePosition = 0x90;   // x, y, z, w = 1.0
static_assert(kRowFlamePosition + 16 + kActorLinkBytes == kRowFlameBlockBytes);

enum RowFlameVariant : uint32_t { kRowFlameSteady = 0, kRowFlameRelit = 1, kRowFlameEmbers = 2, kRowFlameBurst = 3 };
enum BrazierVariant : uint32_t { kBrazierSteady = 0, kBrazierBroken = 1 };

EffectClassTable& RowFlameClassA();
EffectClassTable& RowFlameClassB();
EffectClassTable& BrazierFlameClass();
const ActorKind& RowFlameKindA();
const ActorKind& RowFlameKindB();
const ActorKind& BrazierFlameKind();

// True while the FIREWORKS console sounds play for host (console audio on, the donor
// slots held for it with the FIREWORKS table).
bool FireworksAudioActive(uint32_t host);

// The row flame's actor(s) on node 40 + index: a variant-3 flame first lights the node,
// then burns as variant 1.
void SpawnRowFlame(uintptr_t host, uint32_t index, uint32_t variant);
// A brazier flame on the node: 1 when an actor was linked. The steady one is prewarmed
// 2, 4, ... 20 steps from the host's random float.
uint8_t SpawnBrazierFlame(uintptr_t host, uint32_t nodeIndex, uint32_t variant);
// The prewarm steps a random value r gives: 2 x floor(10 r) + 2 for 0 <= r < 1, else 2.
uint32_t BrazierPrewarmSteps(float r);
// One wave step: the relight cue, the row flame's variants 0, 1 and 2 stopped, rebuilt as
// 1 and 2.
void RelightRowFlame(uintptr_t host, uint32_t index);

// Stop (the second emitter of each pair) every row-flame actor of host on node with that
// variant, or every brazier flame of host on node. The number stopped.
uint32_t StopRowFlames(uintptr_t host, uintptr_t node, uint32_t variant);
uint32_t StopBrazierFlames(uintptr_t host, uintptr_t node);

// Flips the row's toggle and keeps the index of the row flame nearest to the hit (ties
// keep the lower index); nothing without a hit or with a coordinate that is not finite.
void PickNearestRowFlame(FireworksEffectsRow& row, const float* hit, const float (&positions)[kRowFlames][3]);

// A module position (four floats) in the actor's space: rows 0..2 of the transform and
// the actor position; w = p.w + P.w.
void ActorSpacePosition(const float* p, const float* transform, const float* actorPosition, float* out);

// Class slot 2 of the two row-flame classes (this-call: object, render argument).
uint32_t VESK_THISCALL RowFlameRenderA(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL RowFlameRenderB(uintptr_t object, uintptr_t argument);

}  // namespace TarnMaps::ExtraStages
