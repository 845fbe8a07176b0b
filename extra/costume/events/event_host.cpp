/*
 * Reads host memory for the costume events and calls host functions at fixed offsets from the
 * costume host base. Byte reads pass a range check before the guarded read, so an unreadable
 * address gives false and no fault. TakeActorSnapshot reads the actor and its player block once
 * each and accepts the actor only when the actor, the block and the host's own actor for that side
 * agree. The host calls cast the function's address to the matching cdecl or stdcall type, and
 * several bool results are taken from the low byte only. With test seams built in, the clock, the
 * sound entry, the KO camera and the burst calls can be answered by the tests instead of the host.
 */
#include "extra/costume/events/event_host.h"

#include <windows.h>

#include <cstring>

#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

using SideCall = uint32_t(VESK_CDECL*)(uintptr_t);
using PairCall = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t);
using NoArgumentCall = bool(VESK_CDECL*)();
using BurstCall = uint32_t(VESK_STDCALL*)(uintptr_t, uintptr_t, uintptr_t);

constexpr size_t kBurstArguments = 3;

bool ReadBytes(uintptr_t address, void* out, size_t length) {
  // The range check comes first; failing either step gives false.
  return RangeAccessible(address, length, false) && GuardedRead(out, address, length);
}

uint32_t Word(const uint8_t* bytes, size_t at) {
  uint32_t value = 0;
  // memcpy reads the word at any byte offset, aligned or not.
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

#ifdef VESK_TEST_SEAMS
uint64_t (*g_testClock)() = nullptr;
uint32_t (*g_testSoundEntry)(uint32_t, uint32_t) = nullptr;
uint32_t (*g_testKoCamera)(uint32_t) = nullptr;
const TransitionBurstCalls* g_testBurst = nullptr;
#endif

// A cdecl host function taking one argument, called at the host base plus offset.
uint32_t CallSide(uint32_t offset, uint32_t side) { return HostFunction<SideCall>(EventHostAt(offset))(side); }

}  // namespace

uintptr_t EventHostAt(uint32_t offset) { return CostumeHostBase() + offset; }

// Side 0 gets the first player block; any other side gets the next one, kPlayerBlockSize later.
uint32_t PlayerBlockOffset(uint32_t side) { return side == 0 ? GamePlayerBlock : GamePlayerBlock + kPlayerBlockSize; }

uint64_t EventTickCount() {
#ifdef VESK_TEST_SEAMS
  if (g_testClock != nullptr) return g_testClock();
#endif
  return GetTickCount64();
}

#ifdef VESK_TEST_SEAMS
void UseEventClockForTests(uint64_t (*now)()) { g_testClock = now; }
#endif

bool ReadEventU32(uintptr_t address, uint32_t& out) { return ReadHostU32(address, out); }

bool ReadEventU8(uintptr_t address, uint8_t& out) { return ReadBytes(address, &out, 1); }

std::optional<uint32_t> ReadGameMode() {
  // A zero base means the host has not been located; no read is tried.
  if (CostumeHostBase() == 0) return std::nullopt;
  uint32_t mode = 0;
  if (!ReadHostU32(EventHostAt(GameMode), mode)) return std::nullopt;
  return mode;
}

bool TakeActorSnapshot(uint32_t actor, ActorSnapshot* out) {
  *out = ActorSnapshot{};
  if (actor == 0 || CostumeHostBase() == 0) return false;
  uint8_t a[kActorReadLength];
  // The sum is 32-bit, so an actor near the top wraps and is rejected: 0xFFFFFFF0 + 96 gives 0x50,
  // below the actor.
  if (uint32_t{actor} + kActorReadLength < actor || !ReadBytes(actor, a, sizeof a)) return false;
  uint16_t active = 0;
  std::memcpy(&active, a + kActorActiveWord, sizeof active);
  const uint8_t side = a[kActorSide];
  // Only an active word of exactly 1 and a side of 0 or 1 pass; the side then picks the player
  // block.
  if (active != 1 || side > 1) return false;
  const uintptr_t block = EventHostAt(PlayerBlockOffset(side));
  uint8_t b[kBlockReadLength];
  // The actor's player block word must name its side's block before that block is read.
  if (Word(a, kActorPlayerBlock) != block || !ReadBytes(block, b, sizeof b)) return false;
  // The two pair bytes must match in both the actor and its player block.
  if (b[kBlockPairA] != a[kActorPair] || b[kBlockPairA + 1] != a[kActorPair + 1]) return false;
  // Last, the host's own actor for that side must be this actor.
  if (HostActorModel(side) != actor) return false;
  out->actor = actor;
  out->playerBlock = static_cast<uint32_t>(block);
  out->character = Word(a, 0);
  // The identity is the full 32-bit word at +4, including the 16-bit active word.
  out->identity = Word(a, kActorActiveWord);
  out->action = Word(b, kBlockAction);
  out->side = side;
  out->pair[0] = a[kActorPair];
  out->pair[1] = a[kActorPair + 1];
  out->mode = b[kBlockMode];
  out->selector = b[kBlockSelector];
  return true;
}

bool TakeSideSnapshot(uint32_t side, ActorSnapshot* out) { return TakeActorSnapshot(HostActorModel(side), out); }

uint32_t HostActorModel(uint32_t side) { return CallSide(GameActorModel, side); }

uint32_t HostHitKindQuery(uint32_t first, uint32_t second) {
  return HostFunction<PairCall>(EventHostAt(GameHitKindQuery))(first, second);
}

bool HostPowerBlowActive(uint32_t side) {
  // Only the low byte is tested, whatever the upper bytes of the return hold.
  return static_cast<uint8_t>(CallSide(GamePlayerStateA, side)) != 0;  // a bool in the low byte
}

bool HostTauntActive(uint32_t side) { return CallSide(GameTauntQuery, side) != 0; }

uint32_t HostContactPartner(uint32_t contactField) { return CallSide(GameContactPartner, contactField); }

bool HostContactQuery(uint32_t action, uint32_t selector) {
  const uint32_t answer = HostFunction<PairCall>(EventHostAt(GameContactQuery))(action, selector);
  return static_cast<uint8_t>(answer) != 0;  // a bool comes back in the low byte
}

bool HostKoSpecialCamera(uint32_t winner) {
#ifdef VESK_TEST_SEAMS
  if (g_testKoCamera != nullptr) return static_cast<uint8_t>(g_testKoCamera(winner)) != 0;
#endif
  return static_cast<uint8_t>(CallSide(GameKoSpecialCamera, winner)) != 0;  // a bool in the low byte
}

#ifdef VESK_TEST_SEAMS
void UseKoSpecialCameraForTests(uint32_t (*camera)(uint32_t)) { g_testKoCamera = camera; }
#endif

void HostTransitionBurst(uint32_t result[2], uint32_t actor, uint32_t clock, const float* position,
                         uint32_t effectList) {
#ifdef VESK_TEST_SEAMS
  // A test seam answers here and the host routine is not called.
  if (g_testBurst != nullptr) return g_testBurst->burst(result, actor, clock, position, effectList);
#endif
  // The three words are passed by the array's address; the position pointer is cut to 32 bits.
  const uint32_t arguments[kBurstArguments] = {actor, clock,
                                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(position))};
  HostFunction<BurstCall>(EventHostAt(GameTransitionBurst))(reinterpret_cast<uintptr_t>(result),
                                                             reinterpret_cast<uintptr_t>(arguments), effectList);
}

bool HostEffectsModeOn() {
#ifdef VESK_TEST_SEAMS
  if (g_testBurst != nullptr) return g_testBurst->effectsModeOn();
#endif
  // A cdecl host call with no arguments; only the low byte of its result is tested.
  return static_cast<uint8_t>(HostFunction<NoArgumentCall>(EventHostAt(GameEffectsModeOn))()) != 0;
}

#ifdef VESK_TEST_SEAMS
void UseTransitionBurstCallsForTests(const TransitionBurstCalls* calls) { g_testBurst = calls; }
#endif

uint32_t HostSoundEntry(uint32_t event, uint32_t zero) {
#ifdef VESK_TEST_SEAMS
  if (g_testSoundEntry != nullptr) return g_testSoundEntry(event, zero);
#endif
  // Both arguments are passed through unchanged; the host's handle is returned.
  return HostFunction<PairCall>(EventHostAt(GameSoundEntry))(event, zero);
}

#ifdef VESK_TEST_SEAMS
void UseSoundEntryForTests(uint32_t (*entry)(uint32_t, uint32_t)) { g_testSoundEntry = entry; }
#endif

}  // namespace vesk::extra
