/*
 * Prepares copies of three host routines with some of their calls redirected, supplies the
 * replacement routines that those copies and the module class records point at, and runs the
 * scene's random generator. PrepareSceneRoutines checks the host code at fixed places, fills class
 * record A and clones each routine into low memory through CloneHostRoutine. Only when all three
 * copies succeed does it fill class record C and publish the copies; on any failure it frees every
 * copy and clears record A. SceneRandom seeds lazily from the host's RNG bytes, then draws words
 * through the host's refill routine and TemperWord. All of this state lives in file globals with
 * no locking.
 */
#include "maps/extra_stages/scene_effects/scene_routines.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint32_t kWord = 4;
constexpr uint32_t kVector = 4;
constexpr uint32_t kMatrixFloats = 16;

// ---- the host's routines and the places checked before copying them

struct CopiedRoutine {
  // Host offsets: the routine's start and byte length, the place of a four-byte operand that must
  // hold table A's address and gets record A's address in the copy, and for each row a call site
  // with the callee it must call now.
  uint32_t routine;
  uint32_t bytes;
  uint32_t operand;  // 0: none
  uint32_t sites[kCloneRowsMax];
  uint32_t callees[kCloneRowsMax];
  // Number of used rows; CloneHostRoutine refuses counts outside kCloneRowsMin to kCloneRowsMax.
  uint32_t count;
};
// Routines A and B share their second, third and fifth callees. Their first calls keep the host
// callee because CloneCopied gets 0 for them.
constexpr CopiedRoutine kRoutineA = {GameModule63120,
                                     169,
                                     0x6317A,
                                     {0x6314B, 0x63162, 0x6317E, 0x631B3, 0x631C0},
                                     {0x189B80, 0x7BF1A0, 0x7BEC60, 0x62040, 0x85B156},
                                     5};
constexpr CopiedRoutine kRoutineB = {0x638D0,
                                     183,
                                     0x63931,
                                     {0x63909, 0x63920, 0x6393C, 0x63971, 0x6397E},
                                     {0x86320, 0x7BF1A0, 0x7BEC60, 0x62580, 0x85B156},
                                     5};
// Routine C has no operand to rewrite; PrepareSceneRoutines redirects its first call to
// TranslatedMatrixCall.
constexpr CopiedRoutine kRoutineC = {0x567E0, 210, 0, {0x5688E, 0x56897, 0x568A7}, {0x21720, 0x23E10, 0x85B156}, 3};

constexpr uint32_t kTableASlot0 = 0x21A40;
constexpr uint32_t kTableASlot1 = 0x1754D0;
constexpr uint8_t kReturn = 0xC3;
constexpr uint32_t kReturnA = 0x631C8;
constexpr uint32_t kReturnB = 0x63986;
constexpr uint32_t kReturnC = 0x568AF;   // ret 4: C2 04 00
constexpr uint16_t kReturnCWord = 0x04C2;
// Third byte of that ret, checked on its own because the 16-bit read covers only its first two
// bytes.
constexpr uint32_t kReturnCHigh = 0x568B1;

SceneClassRecordA g_classA = {};
ModuleClassRecord g_classC = {};
SceneRoutines g_copies = {};

bool HostByteIs(uint32_t offset, uint8_t expected) {
  uint8_t actual = 0;
  // A failed guarded read counts as a mismatch rather than as an error.
  return vesk::GuardedRead(&actual, HostBase() + offset, sizeof actual) && actual == expected;
}

bool HostWordIs(uint32_t offset, uint32_t expected) {
  uint32_t actual = 0;
  return vesk::GuardedReadU32(HostBase() + offset, &actual) && actual == expected;
}

// The host code the copies are made from is the expected one at every place checked
// besides the listed calls.
bool SceneHostMatches() {
  uint16_t ret = 0;
  // Table A's first two slots must point at their expected host routines, and each copied routine
  // must end in a ret at its expected place; otherwise nothing is cloned.
  return HostWordIs(kSceneHostTableA, static_cast<uint32_t>(HostBase() + kTableASlot0)) &&
         HostWordIs(kSceneHostTableA + kWord, static_cast<uint32_t>(HostBase() + kTableASlot1)) &&
         HostByteIs(kReturnA, kReturn) && HostByteIs(kReturnB, kReturn) &&
         vesk::GuardedRead(&ret, HostBase() + kReturnC, sizeof ret) && ret == kReturnCWord &&
         HostByteIs(kReturnCHigh, 0);
}

// A copy of one host routine; firstTarget (0: the host callee) takes the first call.
uintptr_t CloneCopied(const CopiedRoutine& r, uintptr_t firstTarget) {
  CloneRow rows[kCloneRowsMax] = {};
  for (uint32_t i = 0; i < r.count; ++i) {
    const uintptr_t callee = HostBase() + r.callees[i];
    // The expected callee is always the host one, so the check still matches the host's call,
    // while the target differs only for row 0 when firstTarget is non-zero.
    rows[i] = {HostBase() + r.sites[i], callee, i == 0 && firstTarget != 0 ? firstTarget : callee};
  }
  // Offsets become absolute addresses here; a zero operand offset stays zero so CloneHostRoutine
  // skips the operand steps.
  const uintptr_t operand = r.operand == 0 ? 0 : HostBase() + r.operand;
  return CloneHostRoutine(HostBase() + r.routine, r.bytes, rows, r.count, operand);
}

bool Inside(uintptr_t routine, uint32_t size, uintptr_t at, uint32_t bytes) {
  // Written as differences so that nothing overflows. Example: with size 169 and bytes 5, an
  // offset of 164 passes because 169 - 164 = 5, while 165 fails because only 4 bytes are left.
  return at >= routine && at - routine <= size && size - (at - routine) >= bytes;
}

uint32_t HostWordOf(const void* address) { return EffectHostWord(address); }

// ---- the generator

constexpr uint32_t kStateWords = 624;
constexpr uint32_t kSeedFactor = 0x6C078965;
constexpr uint32_t kSeedShift = 30;
constexpr uint32_t kFoldFactor = 0x01000193;
constexpr uint32_t kTemperShift1 = 11, kTemperShift2 = 7, kTemperShift3 = 15, kTemperShift4 = 18;
constexpr uint32_t kTemperMask2 = 0x9D2C5680, kTemperMask3 = 0xEFC60000;

SceneGenerator g_generator = {};
bool g_seeded = false;

void RefillGenerator() {
  HostAt<uint32_t(VESK_THISCALL*)(uintptr_t)>(GameRngRefill)(reinterpret_cast<uintptr_t>(&g_generator));
}

void SeedGenerator() {
  uint8_t bytes[kSceneSeedBytes];
  const bool read = vesk::GuardedRead(bytes, HostBase() + GameRng, sizeof bytes);
  uint32_t* state = g_generator.state;
  // When the host's RNG bytes cannot be read, the seed is SceneSeed's base value alone.
  state[0] = SceneSeed(read ? bytes : nullptr);
  // Each word is the factor times the previous word xored with its own top two bits, plus the
  // index, modulo 2^32.
  for (uint32_t i = 1; i < kStateWords; ++i) state[i] = kSeedFactor * (state[i - 1] ^ (state[i - 1] >> kSeedShift)) + i;
  // One word left: the first draw has the host's refill twist the seeded words, so the
  // draws run as the standard generator's from its first word on.
  g_generator.next = HostWordOf(state);
  g_generator.left = 1;
  g_seeded = true;
}

}  // namespace

SceneClassRecordA& SceneModuleClassA() { return g_classA; }
ModuleClassRecord& SceneModuleClassC() { return g_classC; }
const SceneRoutines& SceneRoutineCopies() { return g_copies; }

uintptr_t CloneHostRoutine(uintptr_t routine, uint32_t size, const CloneRow* rows, uint32_t count,
                           uintptr_t operand) {
  // Every check runs on a private byte copy before anything is allocated, so a refused routine
  // leaves nothing to free.
  if (routine == 0 || size == 0 || rows == nullptr || count < kCloneRowsMin || count > kCloneRowsMax) return 0;
  std::vector<uint8_t> bytes(size);
  if (!vesk::GuardedRead(bytes.data(), routine, size)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const CloneRow& row = rows[i];
    if (!Inside(routine, size, row.site, vesk::kRel32Size)) return 0;
    const uint8_t* call = bytes.data() + (row.site - routine);
    // Each listed site must hold a call opcode whose relative target decodes to the expected
    // callee; one mismatch refuses the whole routine.
    if (call[0] != vesk::kOpCall || vesk::DecodeRel32Target(row.site, call) != row.expected) return 0;
  }
  const uint32_t classA = HostWordOf(&g_classA);
  if (operand != 0) {
    uint32_t held = 0;
    if (!Inside(routine, size, operand, kWord)) return 0;
    std::memcpy(&held, bytes.data() + (operand - routine), sizeof held);
    // An operand is rewritten only if it still holds table A's host address and record A's host
    // word is non-zero.
    if (held != HostBase() + kSceneHostTableA || classA == 0) return 0;
  }

  // The copy starts read-write so its calls and operand can be patched before FinishLowCode.
  auto* copy = static_cast<uint8_t*>(vesk::AllocateLow(size, PAGE_READWRITE));
  if (copy == nullptr) return 0;
  std::memcpy(copy, bytes.data(), size);
  bool filled = true;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* call = copy + (rows[i].site - routine);
    // Every call is re-encoded, even one whose target is unchanged, because a rel32 displacement
    // depends on where the call sits.
    filled = filled && vesk::EncodeRel32(vesk::kOpCall, reinterpret_cast<uintptr_t>(call), rows[i].target, call);
  }
  // The copy now reads record A's address where the host routine reads table A.
  if (operand != 0) std::memcpy(copy + (operand - routine), &classA, sizeof classA);
  // FinishLowCode receives the combined re-encode result; when it fails, no copy is returned.
  if (!vesk::FinishLowCode(copy, size, filled)) return 0;
  return reinterpret_cast<uintptr_t>(copy);
}

bool PrepareSceneRoutines() {
  // Returns at once after a full success; a failed earlier attempt never set g_copies, so this
  // retries from scratch.
  if (g_copies.copyA != 0 && g_copies.copyB != 0 && g_copies.copyC != 0) return true;
  if (!SceneHostMatches()) return false;
  const uintptr_t tableA = HostBase() + kSceneHostTableA;
  // Record A keeps table A's first slot and takes RotateOnlyTransform as its second.
  g_classA.slots[0] = EffectWord(tableA);
  g_classA.slots[1] = HostWordOf(reinterpret_cast<const void*>(&RotateOnlyTransform));
  const uintptr_t copies[3] = {CloneCopied(kRoutineA, 0), CloneCopied(kRoutineB, 0),
                               CloneCopied(kRoutineC, reinterpret_cast<uintptr_t>(&TranslatedMatrixCall))};
  uint32_t words[3] = {};
  bool made = true;
  // made is tested last, so every copy is still converted, and a clone that returned 0 or converts
  // to 0 fails the whole set.
  for (uint32_t i = 0; i < 3; ++i) made = vesk::ToHostPointer(copies[i], &words[i]) && words[i] != 0 && made;
  if (!made) {
    // All three are freed, successful ones included, so no partial set remains.
    for (uintptr_t copy : copies) vesk::FreeLow(reinterpret_cast<void*>(copy));
    g_classA = {};
    return false;
  }
  const uintptr_t tableC = HostBase() + kSceneHostTableC;
  // Record C copies table C's first two slots, and its third slot points at copy C.
  g_classC.slots[1] = EffectWord(tableC + kWord);
  g_classC.slots[2] = words[2];
  g_classC.slots[0] = EffectWord(tableC);
  // Published last, after record C is filled.
  g_copies = {words[0], words[1], words[2]};
  return true;
}

#ifdef VESK_TEST_SEAMS
void SetSceneRoutinesForTest(const SceneRoutines* routines) {
  // Null installs an all-empty set of copies.
  g_copies = routines != nullptr ? *routines : SceneRoutines{};
}
#endif

float* VESK_CDECL RotateOnlyTransform(float* out, uintptr_t module, const float* in) {
  constexpr uint32_t kRows[3] = {0x20, 0x30, 0x40};
  float rows[3][kVector];
  for (uint32_t r = 0; r < 3; ++r) {
    std::memcpy(rows[r], reinterpret_cast<const void*>(module + kRows[r]), sizeof rows[r]);
  }
  float result[kVector];
  // Applies only the three rows at module + 0x20, 0x30 and 0x40 to the xyz of in, with no
  // translation, and w passes through; in = (1, 0, 0, 1) gives row 0's xyz with w 1.
  for (uint32_t c = 0; c < kVector; ++c) result[c] = in[0] * rows[0][c] + in[1] * rows[1][c] + in[2] * rows[2][c];
  result[3] = in[3];
  std::memcpy(out, result, sizeof result);
  return out;
}

uint32_t VESK_THISCALL TranslatedMatrixCall(uintptr_t module, uintptr_t out, const float* v, const float* m,
                                            uint32_t extra) {
  float moved[kMatrixFloats];
  for (uint32_t r = 0; r < kVector; ++r) {
    const float w = m[r * kVector + 3];
    // Adds v scaled by each row's w to that row's xyz; a row with w 0 is unchanged, and row (0, 0,
    // 0, 1) with v = (2, 3, 4) becomes (2, 3, 4, 1).
    for (uint32_t c = 0; c < 3; ++c) moved[r * kVector + c] = m[r * kVector + c] + w * v[c];
    moved[r * kVector + 3] = m[r * kVector + 3];
  }
  float row[kVector];
  std::memcpy(row, moved + 3 * kVector, sizeof row);
  using DrawMatrix = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uint32_t);
  // The moved last row and the moved matrix go to the host's draw-matrix routine, called on the
  // address one word past the module.
  return HostAt<DrawMatrix>(GameModuleDrawMatrix)(module + kWord, out, reinterpret_cast<uintptr_t>(row),
                                                  reinterpret_cast<uintptr_t>(moved), extra);
}

float* VESK_CDECL PrecomputedMatrixGetter(float* out, uint32_t, uint32_t, uint32_t, const float* source) {
  // The three middle arguments are ignored; memmove still copies correctly when out and source
  // overlap.
  std::memmove(out, source, kMatrixFloats * sizeof(float));
  return out;
}

uint32_t SceneSeed(const uint8_t* rngBytes) {
  uint32_t h = kSceneSeedBase;
  if (rngBytes == nullptr) return h;
  for (uint32_t i = 0; i < kSceneSeedBytes; i += kWord) {
    uint32_t w = 0;
    std::memcpy(&w, rngBytes + i, sizeof w);
    // Each four-byte word is folded in order: xor into the hash, then multiply modulo 2^32.
    h = (h ^ w) * kFoldFactor;
  }
  return h;
}

uint32_t SceneRandom() {
  if (!g_seeded) SeedGenerator();
  // Pre-decrement: a count of 1 triggers the host refill on this very draw, before the word is
  // read.
  if (--g_generator.left == 0) RefillGenerator();
  // next is a host-word address into the state; it is turned back into a pointer for the read and
  // then advanced one word per draw.
  const uint32_t y = EffectWord(vesk::HostPointer(g_generator.next));
  g_generator.next += kWord;
  return TemperWord(y);
}

uint32_t TemperWord(uint32_t y) {
  // Each step xors y with a shifted, masked copy of itself, so each step can be undone and
  // distinct words give distinct outputs.
  y ^= y >> kTemperShift1;
  y ^= (y << kTemperShift2) & kTemperMask2;
  y ^= (y << kTemperShift3) & kTemperMask3;
  y ^= y >> kTemperShift4;
  return y;
}

#ifdef VESK_TEST_SEAMS
void ResetSceneRandomForTest() {
  // The next SceneRandom then reseeds from the host bytes.
  g_seeded = false;
  g_generator = {};
}
#endif

}  // namespace TarnMaps::ExtraStages
