/*
 * Does the round work of the fight thread and the input side around the shared round table and
 * round bank. Each fight step calls RoundStepBeforeManager, and afterwards RoundStepAfterManager
 * with checkpoint and return counts to compare against. The first spots a FIGHT moment, may
 * request a round checkpoint and remember its round, and saves or loads bank blocks. The second
 * gives a new checkpoint its round, banks it once enough steps are recorded, and captures or
 * restores match marks. The input side plans jumps, applies them, repeats a failed instant jump as
 * a run, and forgets the table once no replay has played for a while.
 */
#include "rollback/takeover/rounds/takeover_rounds.h"

#include <atomic>
#include <cstdio>

#include "rollback/diagnostics/log.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/rounds/match_marks_host.h"
#include "rollback/takeover/rounds/round_bank.h"
#include "rollback/takeover/rounds/round_jump.h"
#include "rollback/takeover/rounds/round_runs.h"
#include "rollback/takeover/rounds/round_table.h"

namespace vesk::rollback {
namespace {

// A fight first seen with its FIGHT byte already set did not begin under our eyes.
constexpr uint8_t kFightFirstSeen = 1;

// Fight thread only.
uint8_t g_fightBefore = kFightFirstSeen;
// The round a requested checkpoint will belong to, kept until that checkpoint appears or the
// request is gone.
int32_t g_pendingBankRound = kNoRound;
// Input thread, and the jumps under TakeoverLock.
std::atomic<DWORD> g_replaySeen{0};

bool InControl() { return TakeoverPlayer.load() >= 0; }
bool Restarting() { return RestartPending.load() != 0 || RestartInProgress.load() != 0; }
bool RoundsKept() { return Takeover.roundPoints == kMaxRoundPoints; }
// Bounds check used before every RoundBank index.
bool InBank(int32_t round) { return round >= 0 && round < static_cast<int32_t>(kMaxRounds); }

// The held checkpoint into the current round's block (reserved when the slot is empty).
bool StoreCurrentRound() {
  const int32_t round = CurrentBankRound.load();
  BankBlock* block = InBank(round) ? NewBankBlock(round) : nullptr;
  // An out-of-range round or a failed save is logged and reported as false.
  if (block == nullptr || !SaveRoundToBank(*block)) {
    TraceShort("Reprise : round %ld pas mis en banque.", static_cast<long>(round));
    return false;
  }
  return true;
}

void LookAtFightMoment(bool playing) {
  const uint8_t fight = TakeoverPeekU8(kGameFightLive);
  RoundStartFacts facts = {};
  facts.replayPlaying = playing;
  facts.fight = fight != 0;
  facts.fightBefore = g_fightBefore != 0;
  facts.frame = CurrentReplayFrame();
  facts.runToNextRound = RoundJump.load() == kRoundJumpToNext;
  facts.sourceRound = RoundJumpSource.load();
  facts.roundPoints = Takeover.roundPoints;
  facts.inControl = InControl();
  facts.choiceOpen = ChoiceOpen.load() != 0;
  facts.catchUpTarget = CatchUpTarget.load();
  facts.catchUpBackSeen = BackSeen.load() != 0;
  facts.restarting = Restarting();
  // The previous value is stored before the early return, so each rise is seen on exactly one
  // step.
  g_fightBefore = fight;
  if (!facts.fight || facts.fightBefore) return;
  // The table is written under TakeoverLock because the menu and the jumps read it under that
  // lock.
  AcquireSRWLockExclusive(&TakeoverLock);
  const RoundStartOutcome outcome = RoundStartStep(RoundTable, facts);
  ReleaseSRWLockExclusive(&TakeoverLock);
  if (outcome.recorded) TraceShort("Reprise : round a l'image %ld.", static_cast<long>(facts.frame));
  if (outcome.endRunToNextRound) EndRoundSkip("arrive au debut du round suivant");
  if (outcome.requestCheckpoint) {
    // The pending round is set before the request flag is raised, so the request always finds its
    // round.
    g_pendingBankRound = outcome.pendingBankRound;
    CheckpointRequested.store(1);
  }
}

void LoadRequestedRound() {
  // The exchange consumes the request, so each one is loaded once.
  const int32_t round = BankLoadRequest.exchange(kNoRound);
  if (round == kNoRound) return;
  const BankBlock* block = InBank(round) ? RoundBank[round] : nullptr;
  if (block == nullptr || !LoadRoundFromBank(*block)) {
    // A missing block or a failed load is reported as kReturnImpossible instead of a return.
    ReturnResult.store(kReturnImpossible);
    return;
  }
  CurrentBankRound = round;
  // The loaded round becomes the current one and is marked as coming from the bank, so
  // RoundStepAfterManager does not bank it again.
  FromBank = 1;
  InstantReturnRequested.store(1);
}

// Both jumps need the replay playing by itself with nothing running.
bool ReplayByItself() {
  // A negative CatchUpTarget means no catch-up is running.
  return ReplayPlaying() && ReplayReader.load() != 0 && !InControl() && CatchUpTarget.load() < 0;
}

void LogJump(const RoundRunPlan& plan, int32_t round) {
  if (plan.instant) {
    // Rounds are logged counting from 1.
    TraceShort("Reprise : saut instantane au round %ld.", static_cast<long>(round + 1));
  } else if (plan.kind == kRoundJumpToNext) {
    LogLine("Reprise : avance rapide jusqu'au prochain round.", false);
  } else {
    TraceShort("Reprise : %s jusqu'au round %ld.", plan.restart ? "redemarrage et avance rapide" : "avance rapide",
               static_cast<long>(round + 1));
  }
}

}  // namespace

void RoundStepBeforeManager() {
  const bool playing = ReplayPlaying();
  LookAtFightMoment(playing);
  if (RoundJump.load() == kRoundJumpToNext && !playing) EndRoundSkip("fin du replay, pas de round suivant");
  // Banked rounds keep their checkpoint past the round's end while the replay plays
  // by itself.
  RoundsBanked.store(RoundsKept() && !InControl() ? 1 : 0);
  // A restart clears the whole bank.
  if (Restarting()) ClearRoundBank("redemarrage du replay");
  // The held checkpoint is saved into its round's block first, before a new checkpoint or a bank
  // load can take its place.
  if (RoundsKept() && (CheckpointRequested.load() != 0 || BankLoadRequest.load() != kNoRound) &&
      InBank(CurrentBankRound.load()) && CheckpointReady.load() != 0)
    StoreCurrentRound();
  // A request without a round detaches the held checkpoint from any round.
  if (CheckpointRequested.load() != 0 && g_pendingBankRound == kNoRound) {
    CurrentBankRound = kNoRound;
    FromBank = 0;
  }
  LoadRequestedRound();
}

void RoundStepAfterManager(uint32_t checkpointsBefore, uint32_t returnsBefore) {
  const bool newCheckpoint = CheckpointCount.load() != checkpointsBefore;
  // A new checkpoint shows up as a changed count and takes the pending round.
  if (newCheckpoint) {
    CurrentBankRound = g_pendingBankRound;
    g_pendingBankRound = kNoRound;
    FromBank = 0;
  } else if (CheckpointRequested.load() == 0) {
    g_pendingBankRound = kNoRound;
  }
  const int32_t round = CurrentBankRound.load();
  // FromBank guards against saving the same round on every step once it is banked.
  if (RoundsKept() && InBank(round) && FromBank == 0 && CheckpointReady.load() != 0 &&
      CheckpointParts.recordedSteps >= kHashedSteps && StoreCurrentRound())
    FromBank = 1;
  // Checkpoints outside any round use the last match-mark record.
  const uint32_t record = InBank(round) ? static_cast<uint32_t>(round) : kMatchMarkRecords - 1;
  if (newCheckpoint) CaptureMatchMarks(record);
  // Any return since the count was taken restores that record's marks.
  if (ReturnCount.load() != returnsBefore) RestoreMatchMarks(record);
}

bool RoundPointAvailable(int32_t round) {
  RoundPointFacts facts = {};
  facts.inControl = InControl();
  facts.roundPoints = Takeover.roundPoints;
  facts.currentBankRound = CurrentBankRound.load();
  facts.checkpointReady = CheckpointReady.load() != 0;
  facts.returnBarred = ReturnBarred.load() != 0;
  facts.checkpointReadyFrame = CheckpointReadyFrame.load();
  BankSlotFacts slot = {};
  const BankBlock* block = InBank(round) ? RoundBank[round] : nullptr;
  if (block != nullptr) slot = {block->valid != 0, block->frame};
  return RoundPointAvailableFor(RoundTable, round, facts, slot);
}

bool SkipToNextRound(DWORD now) {
  // Unlike JumpToRound, this also refuses while a choice is open.
  if (!ReplayByItself() || ChoiceOpen.load() != 0) return false;
  const RoundRunPlan plan = PlanNextRound(RoundTable, CurrentReplayFrame());
  g_replaySeen.store(now);
  ApplyRoundRunPlan(plan);
  LogJump(plan, plan.sourceRound + 1);
  return true;
}

bool JumpToRound(int32_t round, bool fromMenu, DWORD now) {
  // Only one instant jump may wait for its result at a time.
  if (!ReplayByItself() || RoundJumpReissue.load() != 0) return false;
  RoundJumpFacts facts = {};
  facts.roundPoints = Takeover.roundPoints;
  facts.currentBankRound = CurrentBankRound.load();
  facts.checkpointReady = CheckpointReady.load() != 0;
  facts.pointAvailable = RoundPointAvailable(round);
  const RoundRunPlan plan = PlanRoundJump(RoundTable, round, CurrentReplayFrame(), fromMenu, facts);
  // Only a run refreshes the replay-seen clock.
  if (!plan.instant) g_replaySeen.store(now);
  ApplyRoundRunPlan(plan);
  LogJump(plan, round);
  return true;
}

bool TakeRoundJumpResult(uint32_t result, DWORD now) {
  // The exchange consumes the waiting flag, so a result is taken at most once.
  if (result == 0 || RoundJumpReissue.exchange(0) == 0) return false;
  if (result == kReturnDone) {
    MessageBeep(0);
    return true;
  }
  AcquireSRWLockExclusive(&TakeoverLock);
  // With fromMenu false, PlanRoundJump never plans an instant jump, so the kept round is reached
  // by a run.
  JumpToRound(RoundJumpKept.load(), false, now);
  ReleaseSRWLockExclusive(&TakeoverLock);
  return true;
}

void FollowReplaySeen(DWORD now) {
  // Any playing, catch-up, jump or restart keeps the clock fresh.
  if (ReplayPlaying() || CatchUpTarget.load() >= 0 || RoundJump.load() != kRoundJumpNone || Restarting()) {
    g_replaySeen.store(now);
    return;
  }
  // The unsigned subtraction stays correct across a wrap of the millisecond count.
  if (now - g_replaySeen.load() < kNoReplayForgetMs) return;
  g_replaySeen.store(now);
  AcquireSRWLockExclusive(&TakeoverLock);
  // The log line is written only if there was something to forget.
  const bool known = RoundTable.count != 0;
  ForgetRoundTable(RoundTable);
  ReleaseSRWLockExclusive(&TakeoverLock);
  if (known) LogLine("Reprise : rounds oublies (plus de replay).", false);
}

void NoteFightMoment() { g_fightBefore = TakeoverPeekU8(kGameFightLive); }

void ResetTakeoverRounds() {
  g_fightBefore = kFightFirstSeen;
  g_pendingBankRound = kNoRound;
  g_replaySeen.store(0);
  ForgetRoundTable(RoundTable);
  ResetRoundRuns();
  CurrentBankRound = kNoRound;
  FromBank = 0;
}

}  // namespace vesk::rollback
