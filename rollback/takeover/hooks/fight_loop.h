// The takeover's work in the host's fight: before each fight loop call (the replay's
// restart, the frozen fight of the player choice, control given back when the replay
// went elsewhere), at each fight step (the take record cleared, the scene moved at each
// catch-up step) and at each image (the catch-up's steps and host words).
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

// The host gets this long to restart the replay before the return is abandoned.
inline constexpr DWORD kRestartWaitMs = 5000;

void VESK_CDECL FightLoopBefore();
void FightLoopBeforeAt(DWORD now);

// The frame loop's seams.
bool TakeoverEnabled();
// The extra steps of this image: a catch-up image runs CatchUpSteps fight steps in all,
// a round jump's RoundSteps (none while the host's own count is 0, a paused fight).
uint32_t CatchUpExtraSteps();
uint32_t CatchUpExtraFor(bool catchUpRunning, uint32_t catchUpSteps, uint32_t hostSteps);
// After each update: CatchUpHostWords while a catch-up runs.
void TakeoverAfterUpdate();
// Each fight step: the take record cleared after a take, the round work around the
// checkpoint manager (takeover_rounds.h), and an extra scene update at every catch-up
// step but the image's last.
void TakeoverFightStep();

// Running: the two host words saved once, then set; not running: put back once.
void CatchUpHostWords(bool running);

// The hooks' own bookkeeping as at start.
void ResetFightLoopState();

}  // namespace vesk::rollback
