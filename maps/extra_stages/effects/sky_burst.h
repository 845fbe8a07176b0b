// The FIREWORKS sky burst: a native effect actor of four module groups launched by the
// stage's sky show, its class slots (destroy, update, render, stop), the boom that
// follows a launch, and the private module class records whose drawing routines are
// checked copies of host routines with one call redirected. Game thread only; the
// copies and records are made on first use and kept for the process.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/ball/redirected_class.h"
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
// Class slot 1: retags and steps the four groups, stops everything on a null step or a
// module of an unexpected class, counts the boom down (not while the host manager's
// state word is 5) and keeps the alive flag with the module lists.
uint32_t VESK_THISCALL SkyBurstUpdate(uintptr_t object, uintptr_t step);
// Class slot 2: the first emitter of each group drawn with a local render context.
uint32_t VESK_THISCALL SkyBurstRender(uintptr_t object, uintptr_t argument);
// Class slot 5: the second emitter of each group stops.
uint32_t VESK_THISCALL SkyBurstStop(uintptr_t object, uintptr_t ignored);
inline constexpr ClassSlots kSkyBurstSlots = {SkyBurstDestroy, SkyBurstUpdate, SkyBurstRender, SkyBurstStop};

// ---- the host manager (its place and the routines the bursts copy are effect_host.h's)

inline constexpr uint32_t kManagerStateWord = 0x3C;
inline constexpr uint32_t kManagerPaused = 5;  // the boom countdown waits in this state

// ---- the boom

inline constexpr uint32_t kBoomCountdown = 90;
inline constexpr uint32_t kBoomNear = 0x4012000A;
inline constexpr uint32_t kBoomMiddle = 0x40120009;
inline constexpr uint32_t kBoomFar = 0x40120008;
inline constexpr uint32_t kNoBoom = 0;

// The boom cue of a burst at distance d: [400, 499] near, (499, 699] middle,
// (699, 800] far, otherwise none.
uint32_t BoomCueForDistance(float d);
// The length of (x, y, z); 0 when the squared length is not above the smallest normal
// float.
float BurstDistance(const float* offset);

struct BurstOwner {
  uint32_t host;
  uint32_t node;
};
// Plays the cue at the node when host and node are set, the FIREWORKS console sounds
// serve the host, the cue is one of the three booms and the offset is finite.
void PlayBurstBoom(const BurstOwner& owner, uint32_t cue, const float* offset);

// ---- module retagging

// Built when the first word is non-zero.
ModuleClassRecord& BurstModuleClassA();
ModuleClassRecord& BurstModuleClassB();

// Every module of the sub-object's list gets BurstModuleClassA, when each of them has it
// already or carries the host's expected class; false (nothing changed) otherwise, or
// when the physics routine copy cannot be made. An empty list gives true.
bool RetagBurstModulesA(uintptr_t subObject);
// The module gets BurstModuleClassB (or has it); false for a null module, another class,
// or a routine copy that cannot be made (tried again at the next call).
bool RetagBurstModuleB(uintptr_t module);
// The copy of the host routine at 0x7CBB0 that BurstModuleClassB draws through: true
// once it exists.
bool PrepareBurstRoutineB();
// Its address (a host word), 0 while not made.
uint32_t BurstRoutineBCopy();

// The physics routine copy: true once it exists; refused when the host's bytes differ.
bool BuildPhysicsRoutineCopy();
// Its address (a host word), 0 while not made.
uint32_t PhysicsRoutineCopy();

// The copy's redirected call (the callee removes its four arguments): the matrix with
// its translation moved by the offset, handed with its last row to GameEffectCall3.
void VESK_STDCALL OffsetEffectCall(uint32_t a1, const float* offset, const float* matrix, uint32_t a4);

#ifdef VESK_TEST_SEAMS
// Forgets the copies and records (releasing nothing).
void ResetBurstRoutinesForTest();
// Puts the given addresses in place of the copies, so that the 64-bit tests can run
// without host code (0 forgets).
void SetBurstRoutinesForTest(uint32_t physicsCopy, uint32_t routineB);
#endif

}  // namespace TarnMaps::ExtraStages
