// Where each round of the playing replay begins (the host's FIGHT moment), and the
// rules that say which round a frame belongs to and whether a round can be reached
// at once from a held or banked checkpoint. The table is written on the fight thread
// and read under TakeoverLock by the round menu and the round jumps.
#pragma once

#include <cstdint>

#include "rollback/takeover/settings/takeover_settings.h"

namespace vesk::rollback {

inline constexpr uint32_t kMaxRounds = 16;
// A start seen this close to a known one is the same round seen again (a replay run
// again from its beginning, a catch-up passing over it).
inline constexpr int32_t kRoundStartSpacing = 120;
// A checkpoint this close to a round's start stands for that round's start.
inline constexpr int32_t kRoundStartNear = 30;
inline constexpr int32_t kNoRound = -1;

struct RoundStarts {
  int32_t start[kMaxRounds];  // ascending
  uint32_t count;
};
extern RoundStarts RoundTable;

// Adds f in its place; false (table unchanged) when the table is full or a start lies
// within kRoundStartSpacing frames of f on either side.
bool AddRoundStart(RoundStarts& table, int32_t frame);
// The largest round whose start is at or before f, kNoRound when none.
int32_t RoundOfFrame(const RoundStarts& table, int32_t frame);
// f within kRoundStartNear frames of round i's start (false for an unknown round).
bool NearRoundStart(const RoundStarts& table, int32_t round, int32_t frame);
void ForgetRoundTable(RoundStarts& table);

// What RoundPointAvailable looks at besides the table.
struct RoundPointFacts {
  bool inControl;
  uint32_t roundPoints;        // 0, 1 or 2
  int32_t currentBankRound;    // kNoRound when none
  bool checkpointReady;
  bool returnBarred;
  int32_t checkpointReadyFrame;
};
// A round's block in the bank as the rule sees it (absent: not valid).
struct BankSlotFacts {
  bool valid;
  int32_t frame;
};
// Round r can be reached at once: from the held checkpoint when it is r's and lies at
// r's start, or (rounds banked) from r's valid block lying at r's start.
bool RoundPointAvailableFor(const RoundStarts& table, int32_t round, const RoundPointFacts& facts,
                            const BankSlotFacts& slot);

// The round menu's bank bits: every round with an instant point when rounds are banked,
// else at most the current round's.
template <typename Available>
uint32_t RoundMenuBankBits(const RoundStarts& table, uint32_t roundPoints, int32_t current, Available available) {
  uint32_t bits = 0;
  for (uint32_t round = 0; round < table.count && round < kMaxRounds; ++round) {
    const bool shown = roundPoints == kMaxRoundPoints || static_cast<int32_t>(round) == current;
    if (shown && available(static_cast<int32_t>(round))) bits |= 1u << round;
  }
  return bits;
}

// A catch-up this close to its target counts as arrived for a round checkpoint.
inline constexpr int32_t kCatchUpArrived = 2;

// What the fight step knows when it looks at the host's FIGHT byte.
struct RoundStartFacts {
  bool replayPlaying;
  bool fight;          // the FIGHT byte now
  bool fightBefore;    // the FIGHT byte at the previous step
  int32_t frame;       // CurrentReplayFrame
  bool runToNextRound; // a run until the next round start is seen
  int32_t sourceRound; // the round that run started in
  uint32_t roundPoints;
  bool inControl;
  bool choiceOpen;
  int32_t catchUpTarget;  // kNoTarget when none
  bool catchUpBackSeen;
  bool restarting;        // restart pending or in progress
};
struct RoundStartOutcome {
  bool started;            // a new FIGHT moment at this step
  bool recorded;           // added to the table
  bool endRunToNextRound;  // the run to the next round arrived
  bool requestCheckpoint;  // a round checkpoint at this start
  int32_t pendingBankRound;
};
// One step's look at the FIGHT byte: the table gains the start, a run to the next
// round that passed into a later round ends, and a round checkpoint is asked for when
// rounds are kept and the replay plays by itself (or a catch-up has just arrived).
RoundStartOutcome RoundStartStep(RoundStarts& table, const RoundStartFacts& facts);

}  // namespace vesk::rollback
