// The FIREWORKS ball's effect actors: the launch trail (kind 0) and the three finish
// effects (kinds 1, 3, 2), built on the common effect-actor frame with a class table of
// their own, and the module class records their modules are retagged with. Game thread
// only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/ball/redirected_class.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// The actor: a 12-byte link in front of the 232-byte object.
inline constexpr uint32_t kBallBlockBytes = 244;
inline constexpr int32_t kBallClassCode = -7;
inline constexpr uint32_t kBallSecondGroupAt = 0x84;  // kinds 2 and 3 use it
inline constexpr uint32_t kBallKindCount = 4;
enum BallEffectKind : uint32_t { kBallTrail = 0, kBallFlash = 1, kBallSpray = 2, kBallBurst = 3 };

// The render context floats the ball's draw sets.
inline constexpr uint32_t kBallContextDirection = 0x58;  // four floats (0, -1, 0, 1)
inline constexpr uint32_t kBallContextFlash = 0x70;      // 1.0 for kind 1

// The shake's event (the retagged module class table is kPhysicsClassTable).
inline constexpr uint32_t kBallShakeEvent = 29;

EffectClassTable& BallEffectClass();
const ActorKind& BallActorKind();
// {slot 0 and 1 of the host table at 0x995A44, GamePhysicsRoutine}; built when its first
// word is set.
ModuleClassRecord& PhysicsRoutineClass();
// Fills a record with that content while its first word is 0; a built one is kept.
void FillPhysicsRoutineClass(ModuleClassRecord& record);
// Every module of the emitter's first list whose class table is the host's at
// tableOffset gets the record instead; nothing while the record is not built.
void RetagModules(uintptr_t emitter, uint32_t tableOffset, const ModuleClassRecord& record);

// Builds one ball actor of kind (0..3) on node from model's ball definition and links it,
// or leaves nothing behind: an unusable definition, too few elements for the kind, a
// redirected routine not built (kinds 2 and 3), a failed allocation, a refused binding or
// an actor left empty.
void BuildBallEffect(uint32_t model, uintptr_t node, uintptr_t host, uint32_t kind);

uint32_t VESK_THISCALL BallEffectUpdate(uintptr_t object, uintptr_t step);
uint32_t VESK_THISCALL BallEffectRender(uintptr_t object, uintptr_t argument);
uint32_t VESK_THISCALL BallEffectStop(uintptr_t object, uintptr_t ignored);

// The update slot's retagging: kinds 2 and 3 (RedirectedClassA in the first group's
// first list, RedirectedClassB in the second's), kind 1 (PhysicsRoutineClass in the first
// group's first list); other kinds are left alone.
void ApplyRedirectedClasses(uintptr_t object);
void ApplyPhysicsRoutineClass(uintptr_t object);

}  // namespace TarnMaps::ExtraStages
