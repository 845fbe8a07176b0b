// What the costume events read from the host and call in it: the fight mode, the two
// fighters' player blocks and their danger words, the script interpreter's positions,
// and the host functions that name a side's actor or answer a question about it.
//
// Every read goes through the guarded reads; a read that fails is a plain "no". The
// host functions whose calling convention the host build does not show otherwise are
// called as cdecl, each in one place below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "extra/kit/host_places.h"

namespace vesk::extra {

// Host offsets.
inline constexpr uint32_t GameMode = 0x1087A4C;
inline constexpr uint32_t kFightMode = 4;
inline constexpr uint32_t kFightPausedMode = 3;  // the rules keep their state and do nothing
inline constexpr uint32_t GameFightWordB = 0xFCC6D8;  // u32 per side: the interpreter's position
inline constexpr uint32_t GameHitKindGate = 0x20722AC;
inline constexpr uint32_t GameHitKindArgA = 0xFCBAF0;
inline constexpr uint32_t GameHitKindArgB = 0xFCBAF8;
inline constexpr uint32_t kHitKindArgStride = 384;
inline constexpr uint32_t GameActorModel = 0x582670;
inline constexpr uint32_t GameHitKindQuery = 0x58E680;
inline constexpr uint32_t GamePlayerStateA = 0x2B3730;
inline constexpr uint32_t GameTauntQuery = 0x2B20C0;
inline constexpr uint32_t GameContactPartner = 0x582640;
inline constexpr uint32_t GameContactQuery = 0x2B0330;
inline constexpr uint32_t GameKoSpecialCamera = 0x291E10;
inline constexpr uint32_t GameTransitionBurst = 0x4A6F00;
inline constexpr uint32_t GameEffectsModeOn = 0x4A34C0;

// Player block fields.
inline constexpr uint32_t kBlockLife = 0x2C;  // i16; 0 or less: KO
inline constexpr uint32_t kBlockPairA = 0x28;  // equal to the actor's bytes +0x34 and +0x35
inline constexpr uint32_t kBlockAction = 0x6C;
inline constexpr uint32_t kBlockMode = 0x70;
inline constexpr uint32_t kBlockDangerState = 0x8C;
inline constexpr uint32_t kBlockDangerKind = 0xC4;
inline constexpr uint32_t kBlockSelector = 0x100;
inline constexpr uint32_t kBlockReadLength = 260;

// Actor fields.
inline constexpr uint32_t kActorReadLength = 96;
inline constexpr uint32_t kActorActiveWord = 0x04;  // u16, 1 for an active fighter
inline constexpr uint32_t kActorPair = 0x34;
inline constexpr uint32_t kActorSide = 0x36;
inline constexpr uint32_t kActorPlayerBlock = 0x40;
inline constexpr uint32_t kActorContact = 0x58;

// One fighter as it stands now: its actor, player block and the values the rules test.
struct ActorSnapshot {
  uint32_t actor;
  uint32_t playerBlock;
  uint32_t character;
  uint32_t identity;
  uint32_t action;
  uint8_t side;
  uint8_t pair[2];
  uint8_t mode;
  uint8_t selector;
  uint8_t unused[7];
};
static_assert(offsetof(ActorSnapshot, action) == 16);
static_assert(offsetof(ActorSnapshot, side) == 20);
static_assert(offsetof(ActorSnapshot, mode) == 23);
static_assert(offsetof(ActorSnapshot, selector) == 24);
static_assert(sizeof(ActorSnapshot) == 32);

// The host address of a host offset (the costume host base added).
uintptr_t EventHostAt(uint32_t offset);
uint32_t PlayerBlockOffset(uint32_t side);

bool ReadEventU32(uintptr_t address, uint32_t& out);
bool ReadEventU8(uintptr_t address, uint8_t& out);
std::optional<uint32_t> ReadGameMode();

// The snapshot of actor when it is the active fighter of its side in every respect the
// host shows: its active word, its side, its player block naming it back, and the
// host's own actor of that side being this one. out is zero-filled first.
bool TakeActorSnapshot(uint32_t actor, ActorSnapshot* out);
// The same for the host's actor of a side.
bool TakeSideSnapshot(uint32_t side, ActorSnapshot* out);

// Milliseconds (GetTickCount64), or the tests' clock.
uint64_t EventTickCount();
#ifdef VESK_TEST_SEAMS
// Null goes back to GetTickCount64.
void UseEventClockForTests(uint64_t (*now)());
#endif

// Host calls.
uint32_t HostActorModel(uint32_t side);
uint32_t HostHitKindQuery(uint32_t first, uint32_t second);
bool HostPowerBlowActive(uint32_t side);
bool HostTauntActive(uint32_t side);
uint32_t HostContactPartner(uint32_t contactField);
// action: the address of the fighter's action word in its player block.
bool HostContactQuery(uint32_t action, uint32_t selector);
// The host's sound entry (cdecl: event, 0), whatever hooks stand on it; its handle.
uint32_t HostSoundEntry(uint32_t event, uint32_t zero);
// The host shows the KO with its special camera (cdecl: the winner's side).
bool HostKoSpecialCamera(uint32_t winner);
#ifdef VESK_TEST_SEAMS
// The fake host keeps the routine's first bytes there to be compared, not run: the
// tests answer the call here instead. Null goes back to the host's routine.
void UseKoSpecialCameraForTests(uint32_t (*camera)(uint32_t winner));
#endif
// The host's native burst (stdcall: the two result words out, the three words {actor,
// clock, address of position} in, the native effect list's address).
void HostTransitionBurst(uint32_t result[2], uint32_t actor, uint32_t clock, const float* position,
                         uint32_t effectList);
// The host's visual-effects mode predicate (cdecl, a bool in the low byte).
bool HostEffectsModeOn();
#ifdef VESK_TEST_SEAMS
// The fake host keeps both routines' first bytes there to be compared, not run: the
// tests answer the calls here instead. Null goes back to the host's routines.
struct TransitionBurstCalls {
  void (*burst)(uint32_t result[2], uint32_t actor, uint32_t clock, const float* position, uint32_t effectList);
  bool (*effectsModeOn)();
};
void UseTransitionBurstCallsForTests(const TransitionBurstCalls* calls);
#endif
#ifdef VESK_TEST_SEAMS
// The test build cannot run the 32-bit hooks in front of the entry: the tests hear the
// call here instead. Null goes back to the host's entry.
void UseSoundEntryForTests(uint32_t (*entry)(uint32_t event, uint32_t zero));
#endif

}  // namespace vesk::extra
