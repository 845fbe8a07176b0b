/*
 * Turns a round request into a RoundRunPlan value without touching shared state. PlanNextRound and
 * PlanRoundJump look up the round of the current frame in the round table. PlanRoundJump can build
 * an instant plan, which keeps the chosen round and either loads its bank block or returns to the
 * held checkpoint. Otherwise both hand off to RunToStart when the wanted start is known, or to
 * RunToNextStart when it is not. The caller applies the plan.
 */
#include "rollback/takeover/rounds/round_jump.h"

#include <algorithm>

namespace vesk::rollback {
namespace {

// A run with no known start to aim at. Its target is the largest int32, so no frame reaches it and
// the run lasts until something else ends it. backSeen is set because this run never restarts the
// replay.
RoundRunPlan RunToNextStart(const RoundStarts& table, int32_t frame) {
  RoundRunPlan plan = {};
  plan.keptRound = kNoRound;
  plan.bankLoadRound = kNoRound;
  plan.kind = kRoundJumpToNext;
  plan.target = kRunUntilNextStart;
  plan.sourceRound = RoundOfFrame(table, frame);
  plan.backSeen = true;
  return plan;
}

// Example: start 500 at frame 800 gives restart true and backSeen false. Start 900 at frame 800
// gives backSeen true and restart false.
RoundRunPlan RunToStart(int32_t start, int32_t frame, int32_t sourceRound) {
  RoundRunPlan plan = {};
  plan.keptRound = kNoRound;
  plan.bankLoadRound = kNoRound;
  plan.kind = kRoundJumpToStart;
  plan.target = start;
  plan.sourceRound = sourceRound;
  // Ahead: the replay only runs faster; behind: it starts again from its beginning.
  plan.backSeen = start >= frame;
  plan.restart = start < frame;
  return plan;
}

bool Known(const RoundStarts& table, int32_t round) {
  return round >= 0 && static_cast<uint32_t>(round) < table.count;
}

}  // namespace

RoundRunPlan PlanNextRound(const RoundStarts& table, int32_t frame) {
  const int32_t round = RoundOfFrame(table, frame);
  // Past the last known start there is nothing to aim at. A frame before every start gives round
  // -1, so the next round is 0, which is known in any non-empty table.
  if (!Known(table, round + 1)) return RunToNextStart(table, frame);
  return RunToStart(table.start[round + 1], frame, round);
}

RoundRunPlan PlanRoundJump(const RoundStarts& table, int32_t round, int32_t frame, bool fromMenu,
                           const RoundJumpFacts& facts) {
  const int32_t current = RoundOfFrame(table, frame);
  if (fromMenu && Known(table, round)) {
    const bool ahead = table.start[round] >= frame;
    const bool banked = facts.roundPoints == kMaxRoundPoints;
    // Instant only with a point available, and only in two cases: a target behind the frame that
    // is the current round (or any round while rounds are banked), or a different round while
    // rounds are banked. Example: not banked, current round chosen at exactly its start: ahead is
    // true, so it becomes a run with no restart.
    if ((!ahead || (banked && round != current)) && facts.pointAvailable && (banked || round == current)) {
      RoundRunPlan plan = {};
      plan.instant = true;
      plan.keptRound = round;
      plan.bankLoadRound = kNoRound;
      plan.sourceRound = current;
      // A plain return is enough only when the chosen round is the held checkpoint's own round and
      // that checkpoint is ready; otherwise its bank block is loaded.
      if (round != facts.currentBankRound || !facts.checkpointReady)
        plan.bankLoadRound = round;
      else
        plan.instantReturn = true;
      return plan;
    }
  }
  // A negative round is treated as round 0. A round at or past the count falls to the run until
  // the next start.
  const int32_t chosen = std::max(round, 0);
  if (!Known(table, chosen)) return RunToNextStart(table, frame);
  return RunToStart(table.start[chosen], frame, current);
}

}  // namespace vesk::rollback
