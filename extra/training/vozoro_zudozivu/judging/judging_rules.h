// The judging's decisions as plain functions of values: the frame step, which states
// count as free, when a move has run out, the back-turned test, the punish window
// estimated from the host's frame data, and every verdict's kind and texts.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::extra::VozoroZudozivu {

inline constexpr int32_t kEstimateNone = -999;
// The dummy keeps the initiative by an amount nobody knows.
inline constexpr int32_t kInitiativeUnknown = -99;

// Banner kinds: the palette's colours.
enum VerdictKind : uint32_t { kGrey = 0, kGreen = 1, kOrange = 2, kRed = 3, kBlue = 4, kGold = 5 };

// Action states the judging names.
inline constexpr uint8_t kNeutral = 0;
inline constexpr uint8_t kStrikeA = 2;
inline constexpr uint8_t kStrikeB = 3;
inline constexpr uint8_t kThrowConnected = 4;
inline constexpr uint8_t kOtherAttack = 5;
inline constexpr uint8_t kGuarding = 7;
inline constexpr uint8_t kCriticalStun = 8;
inline constexpr uint8_t kThrowAttempt = 16;

struct Verdict {
  uint32_t kind = kGrey;
  std::wstring title;
  std::wstring subtitle;
  const char* event = "";
  bool blockedCorrectly = false;
};

// The larger advance of the two 16-bit frame counters (a counter that went down gives
// its new value); 1 for a jump of 11 or more, 0 when neither moved.
int32_t FrameStep(uint16_t now0, uint16_t before0, uint16_t now1, uint16_t before1);

// States that count as free or acting (the set N).
bool FreeOrActing(uint8_t state);
// A move of known length (length >= 0) has run out once its progress reaches it; one of
// unknown length is still running.
bool MoveRunning(int32_t length, uint32_t progress);
bool DummyAttacks(uint8_t state);
bool IsStrike(uint8_t state);

// The dummy faces away from the player: its facing against the base facing, turned by
// half a circle for side 0.
bool BackTurned(int playerSide, uint16_t baseFacing, uint16_t dummyFacing);

// An advantage word of -59..-1: the opponent is that many frames ahead.
bool OpponentAhead(int32_t advantage);

// The window estimated from the frame data of the move that reached the player: v from
// the frame-data entry, w the timing entry's first word (-1 when there is none).
int32_t EstimateFromFrameData(int8_t v, int32_t w, int32_t played);

// Metres as the texts print them: whole metres and hundredths, each truncated.
struct Metres {
  int whole = 0;
  int hundredths = 0;
};
Metres ToMetres(float metres);

// --- verdicts at block end and while waiting for the answer ---

Verdict GuardBreakVerdict(int32_t d);
// d is 0 or below: even, or the dummy is ahead.
Verdict EvenOrTrapVerdict(int32_t d);
Verdict OffensiveHoldVerdict(bool dummyFree, int32_t d);
Verdict GotHitVerdict();
// The dummy still acts 61 frames after the block; d is the advantage word or -99.
Verdict InitiativeVerdict(int32_t d);

// No answer: which throw would have fitted into the window.
struct NoAnswerFacts {
  int32_t P = 0, F = 0, L = 0;  // F already defaulted from P
  float reachForward = 0.0f, reachStanding = 0.0f;
  float distance = 0.0f;
  int32_t d = 0;
  int32_t standingFrame = 0;  // S; 0 = the dummy was never seen standing
  int32_t blockEndFrame = 0;
  bool backTurned = false;
};
Verdict NoAnswerVerdict(const NoAnswerFacts& facts);

// A connected throw of impact i started l frames late.
struct ThrowFacts {
  bool known = false;
  int32_t d = 0;
  int32_t impact = 0;
  int32_t lateness = 0;
  bool breakable = false;
  int32_t best = 0;          // Punish_BestThrow's impact, 0 = none
  int32_t commonImpact = 0;  // the throw move's common-throw impact, 0 = none
};
Verdict ThrowVerdict(const ThrowFacts& facts);

// A throw that did not connect.
struct MissedThrowFacts {
  bool hasEntry = false;
  int32_t commonImpact = 0;  // c
  int32_t lateness = 0;
  bool low = false;
  float reach = 0.0f;  // R, the learned reach
  float distance = 0.0f;
  int32_t standingFrame = 0;
  int32_t blockEndFrame = 0;
  bool knownBefore = false;  // the window was known when the throw missed
  int32_t d = 0;             // the window once resolved
  int32_t L = 0;
};
// The verdict; its blocked-correctly flag says the throw cannot connect after this move
// (pushback).
Verdict MissedThrowVerdict(const MissedThrowFacts& facts);

Verdict StrikeMissedVerdict(bool dummyGuarding, float bestReach, float distance);

struct StrikeFacts {
  int32_t contactFrame = 0;  // 0 = not seen
  int32_t outcomeFrame = 0;
  int32_t dummyFreeFrame = 0;  // 0 = not free yet
  int32_t blockEndFrame = 0;
  int32_t estimate = kEstimateNone;
  uint32_t stunKind = 0;  // bit 0: critical stun; 2: launch or knockdown
};
Verdict StrikeVerdict(const StrikeFacts& facts);

}  // namespace vesk::extra::VozoroZudozivu
