// Where the Present hook and the dummy's AI call hand over to the per-frame logic, the
// exercise driver and the judging.
#pragma once

#include <cstdint>
#include <string>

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

// The judging of each training frame with both fighters' snapshots; it copies the
// current snapshots over the previous ones unless no frame passed. Its reset to idle
// (display mode changes, training ends).
void JudgeFrame(const SideSnapshot (&current)[2], SideSnapshot (&previous)[2]);
void ResetJudging();
// What a judged exchange tells the challenge list: the window was known, the verdict's
// kind, and whether the player blocked and answered as the move allows.
void Punish_Progress(bool known, uint32_t kind, bool blockedCorrectly);

// The exchange a verdict was just given for, as the challenge list reads it.
struct JudgedExchangeFacts {
  uint32_t attackCharacter = 0;
  uint32_t attackMove = 0;
  uint32_t reactionMove = 0;  // 0 = none
  uint32_t playerCharacter = 0;
  bool guarding = false;
  int32_t d = -1;  // the punish window
  float keptDistance = 0.0f;
};
JudgedExchangeFacts JudgedExchange();
// The impact frame of the slowest of the player's throws that fits into d after the
// exchange's block (0 when none) and its index in the throw list (-1 when none).
int32_t Punish_BestThrow(int32_t d, int32_t* index);
// The first 8 characters of that throw's compacted notation; empty when none.
std::string ThrowNotation(int32_t index);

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
