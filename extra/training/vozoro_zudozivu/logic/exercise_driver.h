// The exercise driver: takes the place of the host's dummy AI at its call site. While an
// exercise is armed it settles the dummy, puts it in place and makes it perform the
// exercise's move by forced pad input, by a host dummy action with a forced follow-up,
// or by a chain of forced moves, and publishes what the dummy did.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "extra/kit/host_places.h"
#include "extra/training/vozoro_zudozivu/logic/exercise_program.h"

namespace vesk::extra::VozoroZudozivu {

// The fields of the host's fighter blocks (GamePlayerBlock) the driver reads or writes.
namespace fighter {
inline constexpr uint32_t kCharacter = 0x04;       // u8
inline constexpr uint32_t kX = 0x0C;               // f32
inline constexpr uint32_t kZ = 0x14;               // f32
inline constexpr uint32_t kFacingA = 0x1C;         // u16
inline constexpr uint32_t kFacingB = 0x20;         // u32
inline constexpr uint32_t kFacingC = 0x24;         // u16
inline constexpr uint32_t kSlot = 0x28;            // u8
inline constexpr uint32_t kCurrentMove = 0x6C;     // u32
inline constexpr uint32_t kActionState = 0x70;     // u8
inline constexpr uint32_t kRequestedMove = 0x74;   // read u16, written u32
inline constexpr uint32_t kInputRing = 0x4F0;      // 16 x {u16 frames, u16 buttons, u16 change}
inline constexpr uint32_t kRingIndex = 0x550;      // u8, low 4 bits
inline constexpr uint32_t kMirrored = 0x5D0;       // u8
inline constexpr uint32_t kTurned = 0x5D2;         // u8
inline constexpr uint32_t kHeld = 0x678;           // u16
inline constexpr uint32_t kPressed = 0x67A;        // u16
inline constexpr uint32_t kReleased = 0x67C;       // u16
}  // namespace fighter
inline constexpr uint32_t GameBaseFacing = 0xFB8E24;  // u16
inline constexpr uint16_t kNoRequestedMove = 0xFFFF;

// Host functions the driver calls (cdecl).
inline constexpr uint32_t GameDummyActionStart = 0x2A2360;
inline constexpr uint32_t GameDummyActionStep = 0x2A6600;
inline constexpr uint32_t GameCommandInput = 0x29BA60;
inline constexpr uint32_t GameStartMove = 0x34D770;

// Driver timing, counted in its own calls ("frames" in its log).
inline constexpr uint32_t kSettleCalls = 120;
inline constexpr uint32_t kStartCall = 150;
inline constexpr uint32_t kInputTimeout = 150;   // a wait step waits at most this long
inline constexpr uint32_t kRunLimit = 151;       // input/demo end, chain time-out
inline constexpr uint32_t kDemoLimit = 211;      // a demo action still running is cut
inline constexpr uint32_t kAfterInputCalls = 10;
inline constexpr uint32_t kWaitMoveChanges = 4;
inline constexpr int32_t kForceWrites = 30;
inline constexpr uint32_t kFollowUpState = 13;
inline constexpr uint32_t kNearTarget = 3;

// End codes of "exo_fin".
enum EndCode : long { kReached = 1, kTimeOut = 2, kMissed = 3, kChainRefused = 4, kDemoCut = 5 };

// The host functions, replaceable by tests.
struct DriverHostCalls {
  void(VESK_CDECL* sound)(uintptr_t cue, uintptr_t zero);
  uint8_t(VESK_CDECL* dummyAi)(uintptr_t context, uintptr_t dummyContext);
  void(VESK_CDECL* actionStart)(uintptr_t side, uintptr_t move);
  uint8_t(VESK_CDECL* actionStep)(uintptr_t side, uintptr_t other);
  void(VESK_CDECL* commandInput)(uintptr_t side, uintptr_t other, uintptr_t ring);
  void(VESK_CDECL* startMove)(uintptr_t move, uintptr_t side, uintptr_t zero);
};
// Null: the host's own functions at their offsets (the dummy AI the redirect kept).
void SetDriverHostCallsForTests(const DriverHostCalls* calls);

// The program under the exercise lock.
ExerciseProgram& Program();

// One call in place of the host's dummy AI.
uint8_t DriveDummy(uintptr_t context, uintptr_t dummyContext);
// Forgets every run in progress (both modes), as after a load.
void ResetDriverForTests();

// Puts the dummy of side 1.2 m from the other fighter (when 0.05 m < distance < 20 m),
// turns it for its stance and starts its stance move.
void PlaceDummy(uint32_t side, uint32_t stance);
// Feeds one frame of buttons into a fighter's input state and history ring.
void FeedDummyInput(uintptr_t block, uint16_t buttons);

struct StanceChoice {
  bool turned;
  uint32_t move;
};
StanceChoice StanceFor(uint32_t stance, uint8_t character);

uintptr_t PlayerBlock(uint32_t side);

}  // namespace vesk::extra::VozoroZudozivu
