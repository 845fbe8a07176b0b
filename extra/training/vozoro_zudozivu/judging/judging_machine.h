// The judging machine: follows one exchange at a time (the dummy attacks, the player
// blocks, then throws, strikes or does nothing), measures the punish window D and posts
// one verdict when the exchange is over. It runs on the Present thread, called with
// both fighters' snapshots for every new training frame.
#pragma once

#include <cstdint>

#include "extra/training/vozoro_zudozivu/judging/judging_rules.h"

namespace vesk::extra::VozoroZudozivu {

enum WatchState : int { kIdle = 0, kBlockUnderWay = 1, kAwaitingAnswer = 2, kThrowUnderWay = 3, kThrowJudged = 4,
                        kStrikeUnderWay = 5 };

inline constexpr int32_t kGuardRecentFrames = 3;
inline constexpr int32_t kNoAnswerFrames = 31;
inline constexpr int32_t kInitiativeFrames = 61;
inline constexpr int32_t kAbandonFrames = 181;
inline constexpr int32_t kStrikeWaitFrames = 90;
inline constexpr int32_t kStunWaitFrames = 40;
inline constexpr uint32_t kBreakableThrowMove = 170;
inline constexpr int kDisadvantageEntries = 64;

// One exchange, cleared when a watch starts.
struct Exchange {
  int watch = kIdle;
  uint32_t attackMove = 0;
  uint8_t attackCharacter = 0;
  uint32_t reactionMove = 0;  // 0 = none
  uint8_t playerCharacter = 0;
  uint16_t playerLifeAtStart = 0;
  int32_t played = 0;
  bool guarding = false;
  bool guardBreak = false;
  int32_t blockEndFrame = 0;
  int32_t dummyEndFrame = 0;   // 0 = not yet
  int32_t dummyFreeFrame = 0;  // 0 = not yet
  int32_t d = -1;
  bool known = false;
  int32_t estimate = kEstimateNone;
  bool low = false;
  int32_t standingFrame = 0;  // S; 0 = not yet
  bool backTurned = false;
  float keptDistance = 0.0f;
  int32_t actionFrame = 0;
  int32_t lateness = 0;
  uint32_t throwMove = 0;
  uint32_t throwType = 0;
  float reachAtStart = 0.0f;
  int32_t impact = 0;
  bool breakable = false;
  uint16_t dummyLifeAtStrike = 0;
  float bestReach = 0.0f;
  int32_t contactFrame = 0;
  int32_t outcomeFrame = 0;
  uint32_t stunKind = 0;
};

// The exchange being judged (or the last one), for the challenge progress.
const Exchange& CurrentExchange();
int32_t JudgedFrames();

// Posts a verdict (banner, "event D 0 0" and the challenge progress) when title is not
// null; the watch ends in every case.
void Punish_Verdict(uint32_t kind, const wchar_t* title, const wchar_t* subtitle, const char* event,
                    bool blockedCorrectly);

// Everything back to the start of the run: the exchange, the counts, the learnt
// disadvantages and the move lengths.
void ResetJudgingForTests();

}  // namespace vesk::extra::VozoroZudozivu
