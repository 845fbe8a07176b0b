/*
 * Holds the round jumps' shared atomics and turns a RoundRunPlan into stores on them and on the
 * takeover's catch-up flags. An instant plan sets the kept round and the reissue flag, then either
 * a bank load request or an instant return. A run plan sets the give-back, source round, kind,
 * target and restart flags. EndRoundSkip and ResetRoundRuns clear them again.
 */
#include "rollback/takeover/rounds/round_runs.h"

#include <windows.h>

#include <cstdio>

#include "rollback/diagnostics/log.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {

std::atomic<uint32_t> RoundJump{kRoundJumpNone};
std::atomic<int32_t> RoundJumpSource{kNoRound};
std::atomic<int32_t> RoundJumpKept{kNoRound};
std::atomic<uint32_t> RoundJumpReissue{0};
std::atomic<int32_t> BankLoadRequest{kNoRound};

void ApplyRoundRunPlan(const RoundRunPlan& plan) {
  if (plan.instant) {
    RoundJumpKept.store(plan.keptRound);
    RoundJumpReissue.store(1);
    if (plan.bankLoadRound != kNoRound)
      BankLoadRequest.store(plan.bankLoadRound);
    else
      InstantReturnRequested.store(1);
    return;
  }
  GiveBackAfterCatchUp.store(1);
  RoundJumpSource.store(plan.sourceRound);
  // A target at or ahead of the frame needs no restart, so any remembered restart frame is
  // cleared.
  if (plan.backSeen) {
    BackSeen.store(1);
    RestartFrame.store(kNoFrame);
  }
  RoundJump.store(plan.kind);
  CatchUpTarget.store(plan.target);
  if (plan.restart) RestartPending.store(1);
}

// Clears only the run's target, kind and give-back flag. RoundJumpSource and the instant-jump
// state stay as they are.
void EndRoundSkip(const char* reason) {
  CatchUpTarget.store(kNoTarget);
  RoundJump.store(kRoundJumpNone);
  GiveBackAfterCatchUp.store(0);
  MessageBeep(0);
  char line[96];
  std::snprintf(line, sizeof line, "Reprise : saut de round termine (%s).", reason);
  LogLine(line, false);
}

// Unlike EndRoundSkip, this leaves the catch-up target and the give-back flag alone.
void ResetRoundRuns() {
  RoundJump.store(kRoundJumpNone);
  RoundJumpSource.store(kNoRound);
  RoundJumpKept.store(kNoRound);
  RoundJumpReissue.store(0);
  BankLoadRequest.store(kNoRound);
}

}  // namespace vesk::rollback
