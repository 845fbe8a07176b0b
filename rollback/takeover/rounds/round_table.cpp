/*
 * Keeps the ascending list of round start frames and the pure rules that read it. AddRoundStart
 * inserts a newly seen FIGHT frame in order unless it is near a known start. RoundOfFrame and
 * NearRoundStart locate a frame against the list. RoundPointAvailableFor decides whether a round
 * can be reached at once. RoundStartStep ties one fight step together: it adds the start, may end
 * a run to the next round, and may ask for a round checkpoint.
 */
#include "rollback/takeover/rounds/round_table.h"

namespace vesk::rollback {
namespace {

// Wide arithmetic: a start near frame 0 or near the top of the range never wraps.
int64_t Distance(int32_t a, int32_t b) {
  // Example: a = INT32_MAX and b = -1 would overflow in int32, but in int64 the difference is
  // simply 2^31.
  const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  return d < 0 ? -d : d;
}

bool KnownRound(const RoundStarts& table, int32_t round) {
  return round >= 0 && static_cast<uint32_t>(round) < table.count && static_cast<uint32_t>(round) < kMaxRounds;
}

}  // namespace

RoundStarts RoundTable = {};

bool AddRoundStart(RoundStarts& table, int32_t frame) {
  if (table.count >= kMaxRounds) return false;
  uint32_t place = table.count;
  for (uint32_t i = 0; i < table.count; ++i) {
    // Any start within 120 frames either way rejects the frame before anything moves, so false
    // leaves the table unchanged. Example: starts {100, 2000} and frame 1500 give place 1, and the
    // result is {100, 1500, 2000}. Frame 2100 lies 100 from 2000 and is rejected.
    if (Distance(table.start[i], frame) <= kRoundStartSpacing) return false;
    if (place == table.count && table.start[i] > frame) place = i;
  }
  // Shifts the entries from place onward up one slot, starting at the end so none is overwritten.
  for (uint32_t i = table.count; i > place; --i) table.start[i] = table.start[i - 1];
  table.start[place] = frame;
  ++table.count;
  return true;
}

int32_t RoundOfFrame(const RoundStarts& table, int32_t frame) {
  int32_t round = kNoRound;
  // The starts are ascending, so the last index whose start is at or before the frame is the
  // largest. A frame before the first start leaves kNoRound.
  for (uint32_t i = 0; i < table.count && i < kMaxRounds; ++i) {
    if (table.start[i] <= frame) round = static_cast<int32_t>(i);
  }
  return round;
}

bool NearRoundStart(const RoundStarts& table, int32_t round, int32_t frame) {
  return KnownRound(table, round) && Distance(table.start[round], frame) <= kRoundStartNear;
}

void ForgetRoundTable(RoundStarts& table) { table = {}; }

bool RoundPointAvailableFor(const RoundStarts& table, int32_t round, const RoundPointFacts& facts,
                            const BankSlotFacts& slot) {
  // A player in control never has an instant point.
  if (!KnownRound(table, round) || facts.inControl) return false;
  // The held checkpoint counts only if it is this round's, ready, not barred, and readied within
  // kRoundStartNear frames of the round's start.
  if (round == facts.currentBankRound && facts.checkpointReady && !facts.returnBarred &&
      NearRoundStart(table, round, facts.checkpointReadyFrame))
    return true;
  // Otherwise only a banked round qualifies: every round must be kept, and its valid block must
  // lie near the start.
  return facts.roundPoints == kMaxRoundPoints && slot.valid && NearRoundStart(table, round, slot.frame);
}

RoundStartOutcome RoundStartStep(RoundStarts& table, const RoundStartFacts& facts) {
  RoundStartOutcome out = {};
  out.pendingBankRound = kNoRound;
  // Only a rising FIGHT byte while the replay plays is a round start.
  if (!facts.replayPlaying || !facts.fight || facts.fightBefore) return out;
  out.started = true;
  out.recorded = AddRoundStart(table, facts.frame);
  const int32_t round = RoundOfFrame(table, facts.frame);
  // The round is looked up even when the add was rejected. A start seen again in the round the run
  // began in does not end the run.
  out.endRunToNextRound = facts.runToNextRound && round > facts.sourceRound;
  // The end of the run clears its target before the checkpoint is considered.
  const bool catchUp = facts.catchUpTarget >= 0 && !out.endRunToNextRound;
  // Example: a target of 900 at frame 901 has arrived, unless a restart is still pending or
  // BackSeen is not yet set.
  const bool arrived = facts.catchUpBackSeen && !facts.restarting &&
                       Distance(facts.frame, facts.catchUpTarget) <= kCatchUpArrived;
  // A checkpoint is asked for only when rounds are kept, nobody is in control, no choice is open,
  // and no catch-up is live or it has just arrived.
  if (facts.roundPoints != 0 && !facts.inControl && !facts.choiceOpen && (!catchUp || arrived)) {
    out.requestCheckpoint = true;
    out.pendingBankRound = round;
  }
  return out;
}

}  // namespace vesk::rollback
