// The round work of the running takeover: what each fight step does with the host's
// FIGHT moment, the round bank and the checkpoint manager; the round skip and the round
// jumps asked for by the round input; and the round table forgotten once no replay plays.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vesk::rollback {

// Replay by itself for this long without a catch-up, jump or restart: the round table
// describes a replay that is gone.
inline constexpr DWORD kNoReplayForgetMs = 1500;

// The fight step around the checkpoint manager: the FIGHT moment, the end of a run to
// the next round, the bank cleared at a restart, saved before a request and loaded when
// asked (before); the pending round given to a new checkpoint, the round saved once its
// step hashes are in (after).
void RoundStepBeforeManager();
void RoundStepAfterManager(uint32_t checkpointsBefore, uint32_t returnsBefore);

// The round r can be reached at once (its held or banked checkpoint lies at its start).
bool RoundPointAvailable(int32_t round);
// Both under TakeoverLock, held by the caller; false when the replay does not play by
// itself (or a jump waits for its result).
bool SkipToNextRound(DWORD now);
bool JumpToRound(int32_t round, bool fromMenu, DWORD now);
// The result of an instant jump: a beep when it was made, else the jump again as a run
// (takes the lock). False when no jump waited for it.
bool TakeRoundJumpResult(uint32_t result, DWORD now);

// Each input image: the time a replay was last seen playing (or running), and the round
// table forgotten after kNoReplayForgetMs without one.
void FollowReplaySeen(DWORD now);

// A step the takeover sleeps through still moves the FIGHT byte's previous value: a
// FIGHT moment is one seen rising from one step to the next.
void NoteFightMoment();

// The round work's own state as at start (the bank blocks stay reserved).
void ResetTakeoverRounds();

}  // namespace vesk::rollback
