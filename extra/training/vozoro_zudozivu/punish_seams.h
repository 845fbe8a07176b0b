// Where the Present hook and the dummy's AI call hand over to the per-frame logic, the
// exercise driver and the judging. Until the judging is built, its seams leave the
// host's behaviour as it is: no verdict, no block seen.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "extra/frame/frame.h"

// The per-frame logic, once per presented frame before anything is drawn.
void Punish_Frame();

// Replaces the host's dummy AI at its call site; both arguments are the host's stack
// arguments, removed by the caller.
VESK_EXTRA_EXPORT uint8_t Punish_DummyAiHook(uintptr_t context, uintptr_t dummyContext);

namespace vesk::extra::VozoroZudozivu {

struct PunishChallenge;
struct SideSnapshot;

// The judging of each new training frame with both fighters' snapshots, and its reset
// to idle (display mode changes, training ends).
void JudgeFrame(const SideSnapshot (&current)[2], const SideSnapshot (&previous)[2]);
void ResetJudging();

inline constexpr uint32_t kDisplayMinimal = 1;
// 0 off, 1 minimal, 2 details.
uint32_t DisplayMode();

// What the per-frame logic shows this frame.
struct ChallengeState {
  int32_t count = 0;
  int32_t current = 0;
  int32_t selection = 0;
  bool listOpen = false;
  bool successHold = false;
  uint32_t clearedTime = 0;  // GetTickCount with bit 0 set at the last clearing; 0 = none
  uint32_t revision = 0;
  const PunishChallenge* challenge = nullptr;  // the current one, when current < count
  uint32_t cleared = 0;                        // its cleared word
  uint32_t finalMove = 0;                      // its move to punish
};
ChallengeState ReadChallengeState();

// The exercise driver's program is armed (read under the exercise lock), and its
// signal words.
bool ExerciseArmed();
uint32_t ExerciseStarts();
uint32_t ObservedMove();
// The judging's last blocked move and the count of blocks.
uint32_t BlockedMove();
uint32_t BlockedMoveCount();
// A host sound cue for the dummy's AI hook to play on the game thread.
void PostPendingCue(uint32_t cue);

}  // namespace vesk::extra::VozoroZudozivu
