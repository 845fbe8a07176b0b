// How a round is reached: at once from a held or banked checkpoint, by running the
// replay fast to a known start, by restarting it and running to that start, or by
// running until the next start is seen. The plans are pure; the takeover's glue checks
// that the replay plays by itself and applies them under TakeoverLock.
#pragma once

#include <cstdint>

#include "rollback/takeover/rounds/round_table.h"

namespace vesk::rollback {

enum RoundJumpKind : uint32_t {
  kRoundJumpNone = 0,
  kRoundJumpToStart = 1,  // running to a known round start
  kRoundJumpToNext = 2,   // running until the next round start is seen
};
// The catch-up target of a run to the next round: never reached, the FIGHT moment ends it.
inline constexpr int32_t kRunUntilNextStart = 0x7FFFFFFF;

struct RoundRunPlan {
  bool instant;
  // Instant: the round kept for a re-issue, and either a bank load of it or a return to
  // the held checkpoint.
  int32_t keptRound;
  int32_t bankLoadRound;  // kNoRound: none
  bool instantReturn;
  // Run: its kind, target, the round it starts in (runs to the next round) and whether
  // the replay restarts first (target behind the frame).
  uint32_t kind;
  int32_t target;
  int32_t sourceRound;
  bool backSeen;
  bool restart;
};

// Rewind + next round: to the next known start, else until the next start is seen.
RoundRunPlan PlanNextRound(const RoundStarts& table, int32_t frame);

struct RoundJumpFacts {
  uint32_t roundPoints;
  int32_t currentBankRound;
  bool checkpointReady;
  bool pointAvailable;  // RoundPointAvailable of the chosen round
};
// A round chosen in the menu (from menu) or a failed instant jump repeated (not from
// menu, always a run). A round at or past the known ones is the NEXT ROUND row.
RoundRunPlan PlanRoundJump(const RoundStarts& table, int32_t round, int32_t frame, bool fromMenu,
                           const RoundJumpFacts& facts);

}  // namespace vesk::rollback
