/*
 * Runs the sky burst actor. Each update checks the alive byte, retags group modules to this code's
 * class records, and steps the group emitters in a fixed order. It then counts the boom down,
 * plays a distance-chosen boom cue and refreshes liveness. Retagging relies on two routines built
 * on first use: a copy of the host physics routine with both call sites re-encoded, one aimed at
 * OffsetEffectCall, and a clone of routine B with its calls redirected. Either is made only after
 * the host bytes at its checked sites match; the records and copy addresses are then cached in
 * globals.
 */
#include "maps/extra_stages/effects/sky_burst.h"

#include <windows.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/ball_effect.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/fireworks_flames.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"

namespace TarnMaps::ExtraStages {
namespace {

using ObjectFn = uint32_t(VESK_CDECL*)();
using EffectCall3Fn = void(VESK_THISCALL*)(uintptr_t quad, uint32_t a1, const float* position, const float* matrix,
                                            uint32_t a4);

constexpr uint32_t kWord = 4;
constexpr uint32_t kMatrixFloats = 16;
// Float index where row 3 of a 4x4 begins; OffsetEffectCall adds the offset there.
constexpr uint32_t kLastRow = 12;
constexpr uint32_t kAxes = 3;
// Byte offsets of slots 1 and 2 in a module class table.
constexpr uint32_t kModuleSlot1 = 4, kModuleSlot2 = 8;

// The first emitter of groups 1 to 4 and the burst's render floats.
constexpr uint32_t kGroup1First = 0x18, kGroup1Second = 0x20;
constexpr uint32_t kGroup2First = 0x7C, kGroup2Second = 0x84;
constexpr uint32_t kGroup3First = 0xE0, kGroup3Second = 0xE8;
constexpr uint32_t kGroup4First = 0x144, kGroup4Second = 0x14C;
// Render context fields that DrawBurst writes before any group draws.
constexpr uint32_t kContextDirection = 0x58;
constexpr uint32_t kContextScale = 0x6C;
constexpr float kDirection[4] = {0.0f, -1.0f, 0.0f, 1.0f};
constexpr float kRenderScale = 10.0f;

// The boom distances.
constexpr float kNearFrom = 400.0f, kNearTo = 499.0f, kMiddleTo = 699.0f, kFarTo = 800.0f;

// The physics routine's checked calls (of GameQuadPrepare, then GameQuadDraw) and return,
// and the copy's call sites.
constexpr uint32_t kPhysicsCallA = 0x235BA;
constexpr uint32_t kPhysicsCallB = 0x235C3;
constexpr uint32_t kPhysicsReturn = 0x235D1;
// Offsets inside the copy where the two call instructions are re-encoded.
constexpr uint32_t kCopyCallA = 0x7A, kCopyCallB = 0x83;
// Compared with the host's bytes at each routine's return before anything is copied.
constexpr uint8_t kReturnFour[3] = {0xC2, 0x04, 0x00};

// Routine B's three calls: the first now reaches 0x21300.
constexpr uint32_t kRoutineBCalls[3][3] = {
    {0x7CC4A, 0x7B870, 0x21300}, {0x7CC63, 0x21110, 0x21110}, {0x7CC8B, 0x7C0710, 0x7C0710}};

// A record counts as built once slot 0 is nonzero; a zero copy address means the copy is not made
// yet.
ModuleClassRecord g_classA = {};
ModuleClassRecord g_classB = {};
uint32_t g_physicsCopy = 0;
uint32_t g_routineB = 0;

EffectClassTable g_skyBurstClass = {};
const ActorKind kSkyBurstKind = {&g_skyBurstClass, kSkyBurstOwner, kSkyBurstEmitters, kSkyBurstSecondEmitters,
                                 kSkyBurstGroups};

uintptr_t Host(uint32_t offset) { return HostBase() + offset; }

bool HostBytesAre(uint32_t offset, const uint8_t* expected, size_t n) {
  uint8_t actual[vesk::kRel32Size] = {};
  // At most kRel32Size bytes are compared; a larger n or an unreadable address answers false.
  return n <= sizeof actual && vesk::GuardedRead(actual, Host(offset), n) && std::memcmp(actual, expected, n) == 0;
}

bool StockCall(uint32_t site, uint32_t target) {
  uint8_t expected[vesk::kRel32Size];
  // Encodes the call from site to target as it would sit at the host address and compares it with
  // the bytes there.
  return vesk::EncodeRel32(vesk::kOpCall, Host(site), Host(target), expected) &&
         HostBytesAre(site, expected, sizeof expected);
}

// Each module of an emitter's list, until visit answers false; false then.
template <typename Visit>
bool EachModule(uintptr_t emitter, Visit visit) {
  // A null module is handed to visit as 0, and visit decides what that means.
  for (uint32_t link = EffectWord(emitter + kEmitterModules); link != 0;
       link = EffectWord(vesk::HostPointer(link) + kLinkNext)) {
    if (!visit(vesk::HostPointer(EffectWord(vesk::HostPointer(link) + kLinkObject)))) return false;
  }
  return true;
}

// The module's class table is the host's at tableOffset with the expected slots 1 and 2.
bool HostClassWith(uintptr_t module, uint32_t tableOffset, uint32_t slot1, uint32_t slot2) {
  const uint32_t table = EffectWord(module);
  if (table != Host(tableOffset)) return false;
  return EffectWord(vesk::HostPointer(table) + kModuleSlot1) == Host(slot1) &&
         EffectWord(vesk::HostPointer(table) + kModuleSlot2) == Host(slot2);
}

void BuildRecord(ModuleClassRecord& record, uintptr_t module, uint32_t copy) {
  // A built record is never rebuilt, so the first module seen fixes its slots.
  if (record.slots[0] != 0) return;
  const uintptr_t table = vesk::HostPointer(EffectWord(module));
  record.slots[1] = EffectWord(table + kModuleSlot1);
  record.slots[2] = copy;
  record.slots[0] = EffectWord(table);  // last: it tells that the record is built
}

bool OnlyHostClassA(uintptr_t emitter) {
  const uint32_t hostTable = static_cast<uint32_t>(Host(GameCopiedModuleClass));
  // An empty list answers true; any null module or any other class answers false.
  return EachModule(emitter, [hostTable](uintptr_t module) { return module != 0 && EffectWord(module) == hostTable; });
}

void StopAll(uintptr_t object) {
  // Stops every emitter, then clears both the alive byte and the object's alive word.
  for (uint32_t offset : kSkyBurstEmitters) HostEmitterStop(object + offset);
  *reinterpret_cast<uint8_t*>(object + kSkyBurstAliveByte) = 0;
  PutEffectWord(object + kObjectAlive, 0);
}

// The retagging and stepping of an update; false when a check refused.
bool StepGroups(uintptr_t object, uintptr_t step) {
  // Group 2's modules are checked and retagged before the group 1 and 2 updates, after them and
  // after group 2's second emitter, so each step starts with them on class record A.
  if (!OnlyHostClassA(object + kGroup1First)) return false;
  if (!RetagBurstModulesA(object + kGroup2First)) return false;
  for (uint32_t emitter : {kGroup1First, kGroup2First, kGroup1Second}) HostEmitterUpdate(object + emitter, step);
  if (!RetagBurstModulesA(object + kGroup2First)) return false;
  HostEmitterUpdate(object + kGroup2Second, step);
  if (!RetagBurstModulesA(object + kGroup2First)) return false;
  for (uint32_t emitter : {kGroup3First, kGroup3Second, kGroup4First, kGroup4Second}) {
    HostEmitterUpdate(object + emitter, step);
  }
  // Group 4's first list is retagged to class record B; any refusal ends the update.
  return EachModule(object + kGroup4First, [](uintptr_t module) { return RetagBurstModuleB(module); });
}

void Boom(uintptr_t object) {
  float offset[4];
  std::memcpy(offset, reinterpret_cast<const void*>(object + kSkyBurstOffset), sizeof offset);
  // The distance of the stored offset picks a near, middle or far boom, or none.
  const uint32_t cue = BoomCueForDistance(BurstDistance(offset));
  if (cue == kNoBoom) return;
  PlayBurstBoom({EffectWord(object + kSkyBurstOwner), EffectWord(object + kObjectNode)}, cue, offset);
}

void DrawBurst(RenderPass& pass) {
  std::memcpy(reinterpret_cast<void*>(pass.context + kContextDirection), kDirection, sizeof kDirection);
  std::memcpy(reinterpret_cast<void*>(pass.context + kContextScale), &kRenderScale, sizeof kRenderScale);
  for (uint32_t group : kSkyBurstGroups) HostEffectCall2(pass.object + group, pass.argument);
}

}  // namespace

EffectClassTable& SkyBurstClass() { return g_skyBurstClass; }
const ActorKind& SkyBurstKind() { return kSkyBurstKind; }
ModuleClassRecord& BurstModuleClassA() { return g_classA; }
ModuleClassRecord& BurstModuleClassB() { return g_classB; }
uint32_t PhysicsRoutineCopy() { return g_physicsCopy; }
uint32_t BurstRoutineBCopy() { return g_routineB; }

uint32_t VESK_THISCALL SkyBurstDestroy(uintptr_t object, uintptr_t flags) {
  return DestroyActor(kSkyBurstKind, object, static_cast<uint32_t>(flags));
}

uint32_t VESK_THISCALL SkyBurstUpdate(uintptr_t object, uintptr_t step) {
  const uint32_t manager = HostAt<ObjectFn>(GameObjectList)();
  // Without a manager, the mode reads as 0.
  const uint32_t mode = manager == 0 ? 0 : EffectWord(vesk::HostPointer(manager) + kManagerStateWord);
  auto* aliveByte = reinterpret_cast<uint8_t*>(object + kSkyBurstAliveByte);
  // Any alive byte other than 1 retires the actor without stepping.
  if (*aliveByte != 1) {
    PutEffectWord(object + kObjectAlive, 0);
    return 0;
  }
  // A zero step or a refused check stops every emitter and kills the actor.
  if (step == 0 || !StepGroups(object, step)) {
    StopAll(object);
    return 0;
  }
  const uint32_t countdown = EffectWord(object + kSkyBurstBoomCountdown);
  // The countdown holds while paused; the boom plays on the update that takes it from 1 to 0, so 3
  // booms on the third unpaused update.
  if (mode != kManagerPaused && countdown != 0) {
    PutEffectWord(object + kSkyBurstBoomCountdown, countdown - 1);
    if (countdown == 1) Boom(object);
  }
  *aliveByte = AnyEmitterLive(object, kSkyBurstEmitters) ? 1 : 0;
  PutEffectWord(object + kObjectAlive, *aliveByte);
  return 0;
}

uint32_t VESK_THISCALL SkyBurstRender(uintptr_t object, uintptr_t argument) {
  RenderWithLocalContext(object, argument, &DrawBurst);
  return 0;
}

uint32_t VESK_THISCALL SkyBurstStop(uintptr_t object, uintptr_t) {
  // Touches only the second emitters; the alive state is left to the next update.
  for (uint32_t offset : kSkyBurstSecondEmitters) HostEmitterStop(object + offset);
  return 0;
}

float BurstDistance(const float* offset) {
  float squared = 0.0f;
  for (uint32_t axis = 0; axis < kAxes; ++axis) squared += offset[axis] * offset[axis];
  // Squares at or below FLT_MIN give 0; the offset (300, 400, 0) gives 500.
  return squared > FLT_MIN ? std::sqrt(squared) : 0.0f;
}

uint32_t BoomCueForDistance(float d) {
  // Example: 450 is near, 500 middle, 750 far, and 399 or 801 none; 499.5 counts as middle because
  // it is above 499.
  if (d >= kNearFrom && d <= kNearTo) return kBoomNear;
  if (d > kNearTo && d <= kMiddleTo) return kBoomMiddle;
  if (d > kMiddleTo && d <= kFarTo) return kBoomFar;
  return kNoBoom;
}

void PlayBurstBoom(const BurstOwner& owner, uint32_t cue, const float* offset) {
  // Needs an owner host and node, an offset, and active fireworks console audio.
  if (owner.host == 0 || owner.node == 0 || offset == nullptr || !FireworksAudioActive(owner.host)) return;
  if (cue != kBoomNear && cue != kBoomMiddle && cue != kBoomFar) return;
  for (uint32_t axis = 0; axis < kAxes; ++axis) {
    if (!std::isfinite(offset[axis])) return;
  }
  // The offset's address goes to the host as the sound position.
  PlayNodeSoundAt(cue, owner.node, EffectHostWord(offset), 1, 0);
}

bool BuildPhysicsRoutineCopy() {
  // Built once; later calls return true at once.
  if (g_physicsCopy != 0) return true;
  // The routine is copied only when both call sites and the return hold the expected bytes.
  if (!StockCall(kPhysicsCallA, GameQuadPrepare) || !StockCall(kPhysicsCallB, GameQuadDraw) ||
      !HostBytesAre(kPhysicsReturn, kReturnFour, sizeof kReturnFour)) {
    return false;
  }
  // Allocated low so that its address fits a 32-bit host word.
  auto* copy = static_cast<uint8_t*>(vesk::AllocateLow(kPhysicsRoutineBytes, PAGE_READWRITE));
  if (copy == nullptr) return false;
  const auto redirected = reinterpret_cast<uintptr_t>(&OffsetEffectCall);
  // Call A in the copy is aimed at OffsetEffectCall. Call B is re-encoded to the host's draw
  // because a relative call moved to a new address needs a new displacement.
  const bool filled =
      vesk::GuardedRead(copy, Host(GamePhysicsRoutine), kPhysicsRoutineBytes) &&
      vesk::EncodeRel32(vesk::kOpCall, reinterpret_cast<uintptr_t>(copy + kCopyCallA), redirected, copy + kCopyCallA) &&
      vesk::EncodeRel32(vesk::kOpCall, reinterpret_cast<uintptr_t>(copy + kCopyCallB), Host(GameQuadDraw),
                        copy + kCopyCallB);
  // The copy is published only when FinishLowCode succeeds.
  if (!vesk::FinishLowCode(copy, kPhysicsRoutineBytes, filled)) return false;
  g_physicsCopy = EffectHostWord(copy);
  return g_physicsCopy != 0;
}

bool PrepareBurstRoutineB() {
  if (g_routineB != 0) return true;
  if (!HostBytesAre(kBurstRoutineBReturn, kReturnFour, sizeof kReturnFour)) return false;
  constexpr uint32_t kRows = std::size(kRoutineBCalls);
  CloneRow rows[kRows];
  for (uint32_t i = 0; i < kRows; ++i) {
    // Each row's three offsets are made absolute for CloneHostRoutine.
    rows[i] = {Host(kRoutineBCalls[i][0]), Host(kRoutineBCalls[i][1]), Host(kRoutineBCalls[i][2])};
  }
  const uintptr_t copy = CloneHostRoutine(Host(kBurstRoutineB), kBurstRoutineBBytes, rows, kRows, 0);
  // A failed clone leaves g_routineB at 0, so the next call tries again.
  g_routineB = copy == 0 ? 0 : EffectHostWord(reinterpret_cast<const void*>(copy));
  return g_routineB != 0;
}

bool RetagBurstModulesA(uintptr_t subObject) {
  // The physics copy must exist before any module can point at class record A.
  if (!BuildPhysicsRoutineCopy()) return false;
  const uint32_t ours = EffectHostWord(&g_classA);
  // This pass only checks: every module must already be ours or be the host copied class with the
  // expected slots, so an unknown list changes nothing.
  const bool expected = EachModule(subObject, [ours](uintptr_t module) {
    if (module == 0) return false;
    return (ours != 0 && EffectWord(module) == ours) ||
           HostClassWith(module, GameCopiedModuleClass, kBurstModuleSlotA, GamePhysicsRoutine);
  });
  if (!expected) return false;
  // This pass retags; the record is built from the first host module seen, with the physics copy
  // in slot 2.
  EachModule(subObject, [ours](uintptr_t module) {
    if (EffectWord(module) == ours) return true;
    BuildRecord(g_classA, module, g_physicsCopy);
    PutEffectWord(module, ours);
    return true;
  });
  return true;
}

bool RetagBurstModuleB(uintptr_t module) {
  if (module == 0 || !PrepareBurstRoutineB()) return false;
  const uint32_t ours = EffectHostWord(&g_classB);
  // A module already retagged passes without checks.
  if (EffectWord(module) == ours) return true;
  if (!HostClassWith(module, kBurstModuleTableB, kBurstModuleSlotB, kBurstRoutineB)) return false;
  BuildRecord(g_classB, module, g_routineB);
  PutEffectWord(module, ours);
  return true;
}

void VESK_THISCALL OffsetEffectCall(uintptr_t quad, uint32_t a1, const float* offset, const float* matrix,
                                    uint32_t a4) {
  float moved[kMatrixFloats];
  std::memcpy(moved, matrix, sizeof moved);
  // Adds the offset to row 3 of a copy of the matrix; offset (1, 2, 3) and translation (10, 0, 0)
  // give (11, 2, 3).
  for (uint32_t axis = 0; axis < kAxes; ++axis) moved[kLastRow + axis] += offset[axis];
  float last[4];
  std::memcpy(last, moved + kLastRow, sizeof last);
  // The moved row is passed as the position along with the moved matrix; the caller's matrix is
  // unchanged.
  HostAt<EffectCall3Fn>(GameEffectCall3)(quad, a1, last, moved, a4);
}

#ifdef VESK_TEST_SEAMS
// Clears the cached records and copies so that the next use builds them again.
void ResetBurstRoutinesForTest() {
  g_classA = {};
  g_classB = {};
  g_physicsCopy = 0;
  g_routineB = 0;
}
void SetBurstRoutinesForTest(uint32_t physicsCopy, uint32_t routineB) {
  g_physicsCopy = physicsCopy;
  g_routineB = routineB;
}
#endif

}  // namespace TarnMaps::ExtraStages
