/*
 * Wraps the host routines the costume effects call; each is found at the costume host base plus a
 * fixed offset and cast to its calling convention. HostRoutineReady compares a routine's first
 * bytes with the bytes tabled for the supported build, so callers can decline a routine that
 * differs. Under VESK_TEST_SEAMS, a table of test functions set by UseFunctionsForTests stands in
 * for any host routine whose member is set; otherwise the test macros expand to nothing and every
 * call goes straight to the host. FloatAt reads a float through a guarded word read and returns a
 * caller-chosen value when the memory cannot be read.
 */
#include "extra/costume/effects/effect_host_calls.h"

#include <atomic>
#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "extra/kit/host_access.h"

namespace vesk::extra::CostumeFxHost {
namespace {

using Cdecl1 = uint32_t(VESK_CDECL*)(uintptr_t);
using Cdecl2 = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t);
using Cdecl3 = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t);
using This0 = uint32_t(VESK_THISCALL*)(uintptr_t);
using This1 = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t);
using This3 = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// The supported build's first bytes: a frame set up (55 8B EC) for the effect's native
// update and the two channel routines; the children's draw also reserves its 0x88-byte
// frame.
constexpr uint8_t kFramePrologue[] = {0x55, 0x8B, 0xEC};
// Compared over its full length, so this routine must match more than the shared frame bytes.
constexpr uint8_t kSphereDrawPrologue[] = {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x88, 0x00, 0x00, 0x00};
// The routines the costume pieces rely on, as far as the supported build is compared.
constexpr uint8_t kAllocPrologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
constexpr uint8_t kFreePrologue[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};
constexpr uint8_t kConstructPrologue[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x10};
constexpr uint8_t kSlot0Prologue[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68};
constexpr uint8_t kCall2Prologue[] = {0x55, 0x8B, 0xEC, 0x53, 0x8B, 0x5D};
constexpr uint8_t kSpawnStart[] = {0xD9, 0xEE, 0xD9, 0x51, 0x58, 0xD9};
constexpr uint8_t kEmitterPrologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
constexpr uint8_t kPieceChannelPrologue[] = {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x64, 0x01, 0x00, 0x00};

// An offset from the host base, and the bytes that must be found there.
struct ExpectedStart {
  uint32_t offset;
  std::span<const uint8_t> bytes;
};

// Each routine is paired with its offset and byte table.
constexpr ExpectedStart Expected(Routine routine) {
  switch (routine) {
    case Routine::kSlot1:
      return {GameEffectSlot1, kFramePrologue};
    case Routine::kChannelA:
      return {GameSchoolgirlChannelA, kFramePrologue};
    case Routine::kChannelB:
      return {GameSchoolgirlChannelB, kFramePrologue};
    case Routine::kSphereDraw:
      return {GameSphereDraw, kSphereDrawPrologue};
    case Routine::kAlloc:
      return {GameAlloc, kAllocPrologue};
    case Routine::kFree:
      return {GameFree, kFreePrologue};
    case Routine::kConstruct:
      return {GameEffectConstruct, kConstructPrologue};
    case Routine::kSlot0:
      return {GameEffectSlot0, kSlot0Prologue};
    case Routine::kCall2:
      return {GameEffectCall2, kCall2Prologue};
    case Routine::kSpawn:
      return {GameEffectSpawn, kSpawnStart};
    case Routine::kEmitter:
      return {GameEffectEmitter, kEmitterPrologue};
    case Routine::kPieceChannel:
      return {GamePieceChannel, kPieceChannelPrologue};
  }
  // A value the switch does not handle gives offset 0 with no bytes.
  return {0, {}};
}

#ifdef VESK_TEST_SEAMS
// Loaded on every call, so a test can swap or clear the table while calls go on.
std::atomic<const Functions*> g_test{nullptr};
// A test function in place of the host's: its result handed back, or the call ended.
#define VESK_FX_TEST(member, ...) \
  if (const Functions* f = g_test.load(); f != nullptr && f->member != nullptr) return f->member(__VA_ARGS__)
// The first macro returns the test function's result from the enclosing wrapper; this one returns
// after a void call. Each must come before the host call it replaces.
#define VESK_FX_TEST_VOID(member, ...)                                          \
  if (const Functions* f = g_test.load(); f != nullptr && f->member != nullptr) { \
    f->member(__VA_ARGS__);                                                     \
    return;                                                                     \
  }
#else
#define VESK_FX_TEST(member, ...)
#define VESK_FX_TEST_VOID(member, ...)
#endif

// Base plus offset is worked out on each call, not cached.
template <typename Fn>
Fn Host(uint32_t offset) {
  return HostFunction<Fn>(CostumeHostBase() + offset);
}

}  // namespace

bool HostRoutineReady(Routine routine) {
  const ExpectedStart e = Expected(routine);
  // Only the tabled bytes are compared; a match says nothing about the rest of the routine.
  return HostBytesEqual(PreferredFromOffset(e.offset), e.bytes.data(), e.bytes.size());
}

uint32_t HostAlloc(uint32_t size) {
  VESK_FX_TEST(alloc, size);
  return Host<Cdecl1>(GameAlloc)(size);
}

void HostFree(uint32_t block) {
  VESK_FX_TEST_VOID(free, block);
  Host<Cdecl1>(GameFree)(block);
}

void HostEffectSlot0(uint32_t instance) {
  // The slot's one argument is always 0.
  constexpr uintptr_t kNoFlags = 0;
  VESK_FX_TEST_VOID(slot0, instance, kNoFlags);
  Host<This1>(GameEffectSlot0)(instance, kNoFlags);
}

void HostEffectConstruct(uint32_t instance, uint32_t ownerActor, uint32_t ownerObject) {
  // The fourth argument is always 0.
  constexpr uintptr_t kLast = 0;
  VESK_FX_TEST_VOID(construct, instance, ownerActor, ownerObject, kLast);
  Host<This3>(GameEffectConstruct)(instance, ownerActor, ownerObject, kLast);
}

uint32_t HostEffectSlot1(uint32_t instance, uintptr_t argument) {
  VESK_FX_TEST(slot1, instance, argument);
  return Host<This1>(GameEffectSlot1)(instance, argument);
}

uint32_t HostEffectCall2(uint32_t emitter, uintptr_t argument) {
  VESK_FX_TEST(call2, emitter, argument);
  return Host<This1>(GameEffectCall2)(emitter, argument);
}

void HostEffectSpawn(uintptr_t context) {
  VESK_FX_TEST_VOID(spawn, context);
  Host<This0>(GameEffectSpawn)(context);
}

uint32_t HostEffectEmitter(uintptr_t description, uint32_t bankPack) {
  VESK_FX_TEST(emitter, description, bankPack);
  return Host<This1>(GameEffectEmitter)(description, bankPack);
}

uint32_t HostEffectBankFind(uint32_t model, uintptr_t key) {
  VESK_FX_TEST(bankFind, model, key);
  return Host<Cdecl2>(GameEffectBankFind)(model, key);
}

uint32_t HostEffectBankGet(uint32_t record) {
  VESK_FX_TEST(bankGet, record);
  return Host<Cdecl1>(GameEffectBankGet)(record);
}

void HostSchoolgirlChannelA(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description) {
  VESK_FX_TEST_VOID(channelA, keyRecord, listPair, description);
  Host<Cdecl3>(GameSchoolgirlChannelA)(keyRecord, listPair, description);
}

void HostSchoolgirlChannelB(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description) {
  VESK_FX_TEST_VOID(channelB, keyRecord, listPair, description);
  Host<Cdecl3>(GameSchoolgirlChannelB)(keyRecord, listPair, description);
}

void HostPieceChannel(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description) {
  VESK_FX_TEST_VOID(pieceChannel, keyRecord, listPair, description);
  Host<Cdecl3>(GamePieceChannel)(keyRecord, listPair, description);
}

uint32_t HostSphereDraw(bool fallback, uint32_t child, uintptr_t argument) {
  // Separate test members let a test see which of the two routines was picked.
  if (fallback) {
    VESK_FX_TEST(sphereDrawFallback, child, argument);
    return Host<This1>(GameSphereDrawFallback)(child, argument);
  }
  VESK_FX_TEST(sphereDraw, child, argument);
  return Host<This1>(GameSphereDraw)(child, argument);
}

void HostActorNodePosition(uintptr_t out, uint32_t actor, uint32_t node) {
  VESK_FX_TEST_VOID(nodePosition, out, actor, node);
  Host<Cdecl3>(GameActorNodePosition)(out, actor, node);
}

float FloatAt(uintptr_t address, float unreadable) {
  uint32_t bits = 0;
  // An unreadable address gives the caller's value, for example NaN, which the callers' isfinite
  // checks reject.
  if (!GuardedReadU32(address, &bits)) return unreadable;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

#ifdef VESK_TEST_SEAMS
// A null table sends every call back to the host routines.
void UseFunctionsForTests(const Functions* functions) { g_test.store(functions); }
#endif

}  // namespace vesk::extra::CostumeFxHost
