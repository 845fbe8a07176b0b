// The round jumps' state and how a plan becomes the takeover's catch-up, restart or
// instant-return requests. Applied under TakeoverLock; the flags are read by the fight
// thread's per-step work.
#pragma once

#include <atomic>
#include <cstdint>

#include "rollback/takeover/rounds/round_jump.h"

namespace vesk::rollback {

extern std::atomic<uint32_t> RoundJump;         // RoundJumpKind
extern std::atomic<int32_t> RoundJumpSource;    // the round a run to the next round started in
extern std::atomic<int32_t> RoundJumpKept;      // the round of an instant jump, for its re-issue
extern std::atomic<uint32_t> RoundJumpReissue;  // an instant jump waits for its result
extern std::atomic<int32_t> BankLoadRequest;    // kNoRound: none

// Sets the requests of the plan. A run gives control back when it ends.
void ApplyRoundRunPlan(const RoundRunPlan& plan);
// A run to the next round stops (arrived, or the replay ended first), with a beep.
void EndRoundSkip(const char* reason);
// The round jumps' state as at start.
void ResetRoundRuns();

}  // namespace vesk::rollback
