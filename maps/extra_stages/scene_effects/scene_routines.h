// What the TITAN scene-event effects share: private executable copies of host module
// routines with listed calls re-aimed, the two small class records that make host
// modules draw through those copies, the helpers the copies reach, and a private random
// generator that leaves the host's own random state untouched. Everything is made on
// first use and kept for the process; game thread only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/ball/redirected_class.h"
#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- host places (host offsets; the random generators are core/host_places.h's)

inline constexpr uint32_t kSceneHostTableA = 0xCB3A70;  // the module table copies A and B name
inline constexpr uint32_t kSceneHostTableC = 0x96DE24;  // the module table of the matrix-callback modules
inline constexpr uint32_t GameModuleDrawMatrix = 0x216E0;  // this-call (module + 4; out, row, matrix, extra)
inline constexpr uint32_t GameSceneFadeValue = 0x59B5B0;   // this-call (scene object) -> f32
inline constexpr uint32_t GameNodeBonePosition = 0x4447B0;  // cdecl (out f32[4], model, u32 bone)

// ---- routine copies

// One listed call of a routine to copy: the E8 at site must reach expected; the copy's
// call reaches target. Absolute addresses.
struct CloneRow {
  uintptr_t site;
  uintptr_t expected;
  uintptr_t target;
};
inline constexpr uint32_t kCloneRowsMin = 3;
inline constexpr uint32_t kCloneRowsMax = 5;

// An execute-read copy of the size bytes at routine (absolute addresses) whose listed
// calls (count 3..5) are re-aimed from the copy's own address, and, when operand is not
// 0, whose 4-byte operand there (which must hold the host table at kSceneHostTableA)
// names SceneModuleClassA instead. 0, with nothing left allocated, when a row's site
// and its 5 bytes are not inside the routine, the byte there is not E8, its call does
// not reach the expected target, the operand is outside or different, or the copy
// cannot be made.
uintptr_t CloneHostRoutine(uintptr_t routine, uint32_t size, const CloneRow* rows, uint32_t count,
                           uintptr_t operand);

// {slot 0 of the host table at kSceneHostTableA, RotateOnlyTransform}: copies A and B
// refer to it in place of the host table.
struct SceneClassRecordA {
  uint32_t slots[2];
};
SceneClassRecordA& SceneModuleClassA();
// {slots 0 and 1 of the host table at kSceneHostTableC, copy C}: set once the three
// copies exist.
ModuleClassRecord& SceneModuleClassC();

// The three copies' addresses (host words), 0 while not made.
struct SceneRoutines {
  uint32_t copyA;  // the module routine at 0x63120, its table operand renamed
  uint32_t copyB;  // the module routine at 0x638D0, its table operand renamed
  uint32_t copyC;  // the module draw routine at 0x567E0, its first call TranslatedMatrixCall
};
const SceneRoutines& SceneRoutineCopies();

// Makes the three copies and the two records once; true when all exist. A host that
// differs at any checked place, or a copy that cannot be made, leaves nothing behind and
// answers false; the next call tries again.
bool PrepareSceneRoutines();

#ifdef VESK_TEST_SEAMS
// Puts the given addresses in place of the copies (null: forgets them, releasing
// nothing), so that the 64-bit tests can bind through routines of their own.
void SetSceneRoutinesForTest(const SceneRoutines* routines);
#endif

// ---- what the copies reach

// Slot 1 of SceneModuleClassA (cdecl): out = in.x * (the four floats at module + 0x20)
// + in.y * (those at + 0x30) + in.z * (those at + 0x40), then out.w = in.w: the
// module's turn without its translation. Returns out.
float* VESK_CDECL RotateOnlyTransform(float* out, uintptr_t module, const float* in);

// Copy C's first call (this-call on a module; the callee removes its 16 bytes): M' is
// m with v.xyz times each row's w added to that row, then GameModuleDrawMatrix runs
// this-call on module + 4 with (out, a copy of M's fourth row, M', extra).
uint32_t VESK_THISCALL TranslatedMatrixCall(uintptr_t module, uintptr_t out, const float* v, const float* m,
                                            uint32_t extra);

// A module's matrix callback (cdecl) that hands back a matrix computed in advance: the
// 64 bytes at source go to out; the three arguments between are ignored. Returns out.
float* VESK_CDECL PrecomputedMatrixGetter(float* out, uint32_t, uint32_t, uint32_t, const float* source);

// ---- the scene random generator

// Laid out like the host's generator object, which GameRngRefill works on.
struct SceneGenerator {
  uint32_t state[624];
  uint32_t next;  // host address of the next word
  uint32_t left;  // words left before the next refill
};
static_assert(sizeof(SceneGenerator) == 2504);
inline constexpr uint32_t kSceneSeedBase = 0x54495441;
inline constexpr uint32_t kSceneSeedBytes = 16;

// The seed of the scene generator from the first 16 bytes of GameRng (null: they could
// not be read): kSceneSeedBase folded with each little-endian word, h = (h ^ w) *
// 0x01000193; kSceneSeedBase alone without them.
uint32_t SceneSeed(const uint8_t* rngBytes);

// The next word of the scene generator: seeded once from the host's generator (read
// through a guarded read), refilled by the host's own refill, tempered as MT19937 does.
uint32_t SceneRandom();
// A generator word tempered as MT19937 does.
uint32_t TemperWord(uint32_t y);

#ifdef VESK_TEST_SEAMS
// The generator is seeded again at the next draw.
void ResetSceneRandomForTest();
#endif

}  // namespace TarnMaps::ExtraStages
