/*
 * Judges, frame by frame, how the player answers a dummy's move after blocking it, and posts
 * verdicts. JudgeFrame advances a frame count by the counters' step, stamps where each side's move
 * started, runs Judge, and then saves the snapshots as the next frame's before. Judge finds the
 * player's side, selects the throw entry, and dispatches on the watch state of one shared
 * Exchange: a block under way, then awaiting the answer, then a throw or strike under way, or a
 * judged throw. Each handler fills facts from host values and the exchange and posts a verdict,
 * and posting returns the watch to idle. Windows measured while guarding are kept per dummy move
 * for throws whose window is otherwise unknown.
 */
#include "extra/training/vozoro_zudozivu/judging/judging_machine.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "extra/training/vozoro_zudozivu/judging/host_values.h"
#include "extra/training/vozoro_zudozivu/judging/throw_knowledge.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// The last window measured while the player was guarding, per dummy move.
struct Disadvantage {
  uint32_t move = 0;
  uint8_t character = 0;
  // Frames from the block's end to the dummy's freedom, as DummyFreedom measures them.
  int32_t d = 0;
};

struct Machine {
  Exchange x;
  // The number of judged frames, advanced by each FrameStep. Every frame stamp in the exchange is
  // on this count.
  int32_t frameCount = 0;
  // The counter value one before the first frame of each side's current move.
  int32_t moveStart[2] = {};
  // The frame count of the last frame on which GuardHeld was true for the player.
  int32_t lastGuardFrame = 0;
  std::array<Disadvantage, kDisadvantageEntries> disadvantages;
  int disadvantagesUsed = 0;
  // Entries fill in rotation and overwrite the oldest once kDisadvantageEntries are in use.
  int nextDisadvantage = 0;
};

Machine& M() {
  // Created on first use and never deleted.
  static Machine* const machine = new Machine;
  return *machine;
}

std::atomic<uint32_t> blockedMove{0};
// The count rises at each block end, so a reader of BlockedMove can tell a repeat of the same move
// from no change.
std::atomic<uint32_t> blockedMoveCount{0};

// The two sides of one judged frame, seen from the player.
struct Sides {
  const SideSnapshot& player;
  const SideSnapshot& playerBefore;
  const SideSnapshot& dummy;
  const SideSnapshot& dummyBefore;
  int playerSide;
  int dummySide;
};

// An unknown length reaches MoveRunning as -1.
bool Running(const SideSnapshot& side) { return MoveRunning(Punish_MoveFrames(side), Progress(side)); }

// Example: at frame 100 with the guard last held at 95, the guard is recent when 5 <=
// kGuardRecentFrames.
bool GuardRecent() { return M().frameCount - M().lastGuardFrame <= kGuardRecentFrames; }

void EndWatch() { M().x.watch = kIdle; }

void Post(const Verdict& verdict) {
  Punish_Verdict(verdict.kind, verdict.title.c_str(), verdict.subtitle.c_str(), verdict.event,
                 verdict.blockedCorrectly);
}

// A known move and character pair is updated in place, so each pair keeps a single entry.
void StoreDisadvantage(uint32_t move, uint8_t character, int32_t d) {
  Machine& m = M();
  for (int k = 0; k < m.disadvantagesUsed; ++k) {
    Disadvantage& known = m.disadvantages[k];
    if (known.move != move || known.character != character) continue;
    known.d = d;
    return;
  }
  m.disadvantages[m.nextDisadvantage] = {move, character, d};
  m.nextDisadvantage = (m.nextDisadvantage + 1) % kDisadvantageEntries;
  if (m.disadvantagesUsed < kDisadvantageEntries) ++m.disadvantagesUsed;
}

const Disadvantage* FindDisadvantage(uint32_t move, uint8_t character) {
  const Machine& m = M();
  for (int k = 0; k < m.disadvantagesUsed; ++k) {
    if (m.disadvantages[k].move == move && m.disadvantages[k].character == character) return &m.disadvantages[k];
  }
  return nullptr;
}

// A throw's window: the one measured, else the estimate, else the last one measured for
// this move while guarding; -1 when none is known.
void ResolveWindow() {
  Exchange& x = M().x;
  // An estimate stands in for a measurement only when nothing was measured.
  if (!x.known && x.estimate != kEstimateNone) {
    x.d = x.estimate;
    x.known = true;
  }
  if (x.known) return;
  const Disadvantage* stored = FindDisadvantage(x.attackMove, x.attackCharacter);
  // A stored negative window is ignored, and d stays -1.
  if (stored != nullptr && stored->d >= 0) {
    x.d = stored->d;
    x.known = true;
  } else {
    x.d = -1;
  }
}

// --- watch start and block ---

bool WatchStarts(const Sides& s) {
  const SideSnapshot& before = s.playerBefore;
  // On the frame before, the player was neutral, or free and not running a move, so a watch never
  // starts in the middle of the player's own move.
  const bool settledBefore = before.actionState == kNeutral ||
                             (before.actionState != kNeutral && FreeOrActing(before.actionState) && !Running(before));
  // Now the player is locked in a running move while the dummy attacks, has lost no life, and is
  // guarding or guarded recently.
  return !FreeOrActing(s.player.actionState) && Running(s.player) && DummyAttacks(s.dummy.actionState) &&
         s.player.life >= before.life && (s.player.actionState == kGuarding || GuardRecent()) && settledBefore;
}

void StartWatch(const Sides& s) {
  Exchange& x = M().x;
  // Clears every field left from the previous exchange.
  x = Exchange{};
  x.watch = kBlockUnderWay;
  // The life is taken from the frame before, so a hit on this frame still counts as a loss.
  x.playerLifeAtStart = s.playerBefore.life;
}

bool NewReaction(const Sides& s) {
  if (FreeOrActing(s.player.actionState) || !Running(s.player)) return false;
  // A reaction is new when the player's running move began this frame: after a free state, with a
  // counter that went back, or with a changed move.
  return FreeOrActing(s.playerBefore.actionState) || Counter(s.player) < Counter(s.playerBefore) ||
         s.player.currentMove != s.playerBefore.currentMove;
}

int32_t EstimateAtBlockEnd(const Sides& s) {
  const Exchange& x = M().x;
  int32_t remaining = 0;
  if (s.dummy.actionState != kNeutral) {
    const int32_t length = Punish_MoveFrames(s.dummy);
    // Example: a length of 30 at progress 22 leaves 8, and the result never drops below 0. An
    // unknown length gives -1, and a neutral dummy leaves 0.
    remaining = length < 0 ? -1 : std::max<int32_t>(0, length - static_cast<int32_t>(Progress(s.dummy)));
  }
  if (remaining >= 0) return remaining;
  // The frame-data estimate is tried only when the player was guarding.
  if (!x.guarding) return kEstimateNone;
  return FrameDataEstimate(s.playerSide, x.played);
}

void BlockEnd(const Sides& s) {
  Machine& m = M();
  Exchange& x = m.x;
  x.watch = kAwaitingAnswer;
  x.blockEndFrame = m.frameCount;
  blockedMove.store(x.reactionMove != 0 ? x.reactionMove : x.attackMove);
  blockedMoveCount.fetch_add(1);
  x.low = s.dummy.low != 0;
  // While the dummy is low this stays 0, for DummyFreedom to stamp when it stands.
  x.standingFrame = x.low ? 0 : m.frameCount;
  x.keptDistance = FighterDistance();
  SetBestThrowContext({x.attackCharacter, x.attackMove, x.keptDistance});
  x.backTurned = BackTurned(s.playerSide, BaseFacing(), s.dummy.facing);
  x.estimate = EstimateAtBlockEnd(s);
  const int32_t advantage = AdvantageWord(s.playerSide);
  // An end not yet seen is projected when OpponentAhead holds: at frame 200 with advantage 6 it
  // becomes 206.
  if (x.dummyEndFrame == 0 && OpponentAhead(advantage)) x.dummyEndFrame = m.frameCount + advantage;
  if (x.guardBreak) {
    // Example: 206 - 200 gives a window of 6. Posting idles the watch.
    x.d = x.dummyEndFrame != 0 ? x.dummyEndFrame - m.frameCount : kInitiativeUnknown;
    x.known = true;
    Post(GuardBreakVerdict(x.d));
  } else if (x.dummyEndFrame != 0) {
    x.d = x.dummyEndFrame - m.frameCount;
    Post(EvenOrTrapVerdict(x.d));
  }
}

void BlockUnderWay(const Sides& s) {
  Machine& m = M();
  Exchange& x = m.x;
  if (NewReaction(s)) {
    // The frames of the dummy's move played when the reaction began, counted from its stamped
    // start.
    x.played = static_cast<int32_t>(Counter(s.dummy)) - m.moveStart[s.dummySide];
    x.guarding = s.player.actionState == kGuarding;
    x.reactionMove = s.dummy.currentMove;
    if (!x.guarding) {
      // With no guard now and none held recently, the hit is not a blocked exchange, so the watch
      // ends.
      if (!GuardRecent()) return EndWatch();
      // A hit through a guard held a moment ago: a guard break, or a move the guard
      // cannot stop.
      if (!MoveHasPropertyPair(s.dummy.judgingSlot, x.reactionMove)) {
        AddGuardThrough();
        return EndWatch();
      }
      x.guardBreak = true;
    }
  }
  // While the dummy's move runs its end is cleared; on the first frame it stops, the end is
  // stamped once.
  if (s.dummy.actionState != kNeutral && Running(s.dummy)) {
    x.attackMove = s.dummy.currentMove;
    x.attackCharacter = s.dummy.character;
    x.dummyEndFrame = 0;
  } else if (x.dummyEndFrame == 0) {
    x.dummyEndFrame = m.frameCount;
  }
  x.playerCharacter = s.player.character;
  // Losing life since the start ends the watch without a verdict.
  if (s.player.life < x.playerLifeAtStart) return EndWatch();
  if (FreeOrActing(s.player.actionState) || !Running(s.player)) BlockEnd(s);
}

// --- after the block ---

void DummyFreedom(const Sides& s) {
  Machine& m = M();
  Exchange& x = m.x;
  // The freedom is measured only once per exchange.
  if (x.dummyFreeFrame != 0) return;
  if (x.standingFrame == 0 && s.dummy.low == 0) x.standingFrame = m.frameCount;
  if (BackTurned(s.playerSide, BaseFacing(), s.dummy.facing)) x.backTurned = true;
  // Once a strike's outcome is stamped, the dummy's freedom is no longer measured.
  if (x.watch == kStrikeUnderWay && x.outcomeFrame != 0) return;
  if (s.dummy.actionState != kNeutral && Running(s.dummy)) return;
  x.dummyFreeFrame = m.frameCount;
  // Example: a block ending at 200 and the dummy free at 212 give a window of 12.
  x.d = x.dummyFreeFrame - x.blockEndFrame;
  x.known = true;
  if (x.guarding) StoreDisadvantage(x.attackMove, x.attackCharacter, x.d);
  // The flags are packed as guarding 4, back turned 2 and low 1; guarding while low gives 5.
  Punish_Journal("desavantage", x.d, x.estimate, 4 * x.guarding + 2 * x.backTurned + (x.low ? 1 : 0));
}

void AnswerStarts(int watch) {
  Machine& m = M();
  Exchange& x = m.x;
  x.watch = watch;
  x.actionFrame = m.frameCount;
  // An answer on the frame after the block's end is 0 late. Example: block end 200 and action 204
  // give 3.
  x.lateness = std::max<int32_t>(0, x.actionFrame - x.blockEndFrame - 1);
}

void NoAnswer() {
  const Exchange& x = M().x;
  const ThrowTableEntry* entry = SelectedThrowEntry();
  NoAnswerFacts facts;
  if (entry != nullptr) {
    facts.P = entry->P;
    // With no F, the value is P + 2, or 0 when P is also 0: P 10 gives 12.
    facts.F = entry->F > 0 ? entry->F : entry->P != 0 ? entry->P + 2 : 0;
    facts.L = entry->L;
    facts.reachForward = LearnedReach(x.playerCharacter, entry->forwardMove);
    facts.reachStanding = LearnedReach(x.playerCharacter, entry->standingMove);
  }
  facts.distance = FighterDistance();
  facts.d = x.d;
  facts.standingFrame = x.standingFrame;
  facts.blockEndFrame = x.blockEndFrame;
  facts.backTurned = x.backTurned;
  Post(NoAnswerVerdict(facts));
}

void AwaitingAnswer(const Sides& s) {
  Machine& m = M();
  Exchange& x = m.x;
  // An offensive hold is judged at once; any other throw is watched, with its starting reach kept
  // for LearnThrowReach.
  if (s.player.actionState == kThrowAttempt && s.playerBefore.actionState != kThrowAttempt) {
    if (MoveHasProperty(s.player.judgingSlot, s.player.currentMove, kOffensiveHoldProperty))
      return Post(OffensiveHoldVerdict(x.dummyFreeFrame != 0, x.d));
    AnswerStarts(kThrowUnderWay);
    x.throwMove = s.player.currentMove;
    x.throwType = s.player.moveType;
    x.reachAtStart = AttackReach(s.playerSide);
    return;
  }
  if (IsStrike(s.player.actionState) && !IsStrike(s.playerBefore.actionState)) {
    AnswerStarts(kStrikeUnderWay);
    x.dummyLifeAtStrike = s.dummyBefore.life;
    return;
  }
  if (s.player.life < s.playerBefore.life) return Post(GotHitVerdict());
  if (x.dummyFreeFrame != 0) {
    // Once the dummy is free, the player has kNoAnswerFrames to act before the no-answer verdict.
    if (m.frameCount - x.dummyFreeFrame >= kNoAnswerFrames) NoAnswer();
    return;
  }
  const int32_t sinceBlock = m.frameCount - x.blockEndFrame;
  if (sinceBlock < kInitiativeFrames) return;
  // After kInitiativeFrames without freedom, an acting dummy took the initiative; the advantage
  // word is used only when OpponentAhead holds for it.
  if (s.dummy.actionState != kNeutral) {
    const int32_t advantage = AdvantageWord(s.playerSide);
    x.d = OpponentAhead(advantage) ? advantage : kInitiativeUnknown;
    x.known = true;
    return Post(InitiativeVerdict(x.d));
  }
  // Past kAbandonFrames with neither freedom nor answer, the watch ends silently.
  if (sinceBlock >= kAbandonFrames) EndWatch();
}

// A changed positive reach is what the throw reached.
void LearnThrowReach(int playerSide) {
  const Exchange& x = M().x;
  const float reach = AttackReach(playerSide);
  if (reach > 0.0f && reach != x.reachAtStart) LearnReach(x.playerCharacter, x.throwMove, reach);
}

void ThrowConnected(const Sides& s) {
  Machine& m = M();
  Exchange& x = m.x;
  const uint16_t before = Counter(s.playerBefore);
  // Example: a counter of 5 before and 3 now gives 5 + 2 = 7. A counter of 0 before falls back to
  // the frames since the action began.
  x.impact = before == 0 ? m.frameCount - x.actionFrame
                         : before + std::max<int32_t>(0, static_cast<int32_t>(Counter(s.player)) - 1);
  ResolveWindow();
  const ThrowTableEntry* entry = SelectedThrowEntry();
  // A throw is breakable only when the back was not turned and it is the entry's standing move,
  // kBreakableThrowMove, or of kStandingThrowType.
  x.breakable = !x.backTurned && ((entry != nullptr && x.throwMove == entry->standingMove) ||
                                  s.player.currentMove == kBreakableThrowMove || x.throwType == kStandingThrowType);
  LearnThrowImpact(x.playerCharacter, x.throwMove, x.impact, x.breakable);
  LearnThrowReach(s.playerSide);
  // The banner is shown directly, so the watch is not idled; ThrowJudged ends it when the player
  // is back in neutral.
  x.watch = kThrowJudged;
  ThrowFacts facts;
  facts.known = x.known;
  facts.d = x.d;
  facts.impact = x.impact;
  facts.lateness = x.lateness;
  facts.breakable = x.breakable;
  int32_t index = -1;
  facts.best = Punish_BestThrow(x.d, &index);
  facts.commonImpact = entry != nullptr ? CommonImpact(*entry, x.throwMove) : 0;
  const Verdict verdict = ThrowVerdict(facts);
  Punish_Banner(verdict.kind, verdict.title.c_str(), verdict.subtitle.c_str());
  Punish_Journal("verdict", static_cast<long>(verdict.kind), x.d, x.lateness + x.impact);
  Punish_Progress(x.known, verdict.kind, false);
}

void ThrowMissed(const Sides& s) {
  Exchange& x = M().x;
  const ThrowTableEntry* entry = SelectedThrowEntry();
  MissedThrowFacts facts;
  facts.hasEntry = entry != nullptr;
  if (entry != nullptr) {
    facts.commonImpact = CommonImpact(*entry, x.throwMove);
    facts.low = IsLowThrow(*entry, x.throwMove);
    facts.L = entry->L;
  }
  facts.lateness = x.lateness;
  LearnThrowReach(s.playerSide);
  facts.reach = LearnedReach(x.playerCharacter, x.throwMove);
  facts.distance = FighterDistance();
  facts.standingFrame = x.standingFrame;
  facts.blockEndFrame = x.blockEndFrame;
  // Records whether the window was measured before ResolveWindow fills it from the estimate or the
  // store.
  facts.knownBefore = x.known;
  ResolveWindow();
  facts.d = x.d;
  const Verdict verdict = MissedThrowVerdict(facts);
  // A correctly blocked miss re-sets the best-throw context and records the failed throw against
  // this dummy move.
  if (verdict.blockedCorrectly) {
    SetBestThrowContext({x.attackCharacter, x.attackMove, x.keptDistance});
    AddFailedThrow(x.attackCharacter, x.attackMove, x.throwMove);
  }
  Post(verdict);
}

void ThrowUnderWay(const Sides& s) {
  // Still attempting means wait, and connected means judge the throw; any other state means the
  // throw missed.
  if (s.player.actionState == kThrowAttempt) return;
  if (s.player.actionState == kThrowConnected) return ThrowConnected(s);
  ThrowMissed(s);
}

void ThrowJudged(const Sides& s) {
  if (s.player.actionState == kNeutral && s.playerBefore.actionState != kNeutral) EndWatch();
}

void StrikeUnderWay(const Sides& s) {
  Machine& m = M();
  Exchange& x = m.x;
  x.bestReach = std::max(x.bestReach, AttackReach(s.playerSide));
  // Contact is stamped on the first frame the stun byte reads kContact.
  if (x.contactFrame == 0 && StunByte(s.playerSide) == kContact) x.contactFrame = m.frameCount;
  if (x.outcomeFrame == 0) {
    if (s.dummy.life < x.dummyLifeAtStrike) {
      x.outcomeFrame = m.frameCount;
      return;
    }
    // No outcome yet: a miss is posted when the dummy guards, the player is hit, the strike ends,
    // or kStrikeWaitFrames pass.
    const bool dummyGuarding = s.dummy.actionState == kGuarding;
    const bool stillStriking = s.player.life >= x.playerLifeAtStart && IsStrike(s.player.actionState) &&
                               m.frameCount - x.actionFrame <= kStrikeWaitFrames;
    if (!dummyGuarding && stillStriking) return;
    return Post(StrikeMissedVerdict(dummyGuarding, x.bestReach, FighterDistance()));
  }
  if (s.dummy.actionState == kCriticalStun) {
    // Bit 0 marks a critical stun; 2 means none came within kStunWaitFrames of the outcome.
    x.stunKind |= 1;
  } else if (x.stunKind == 0 && m.frameCount - x.outcomeFrame >= kStunWaitFrames) {
    x.stunKind = 2;
  }
  // With no stun kind yet, the judgement waits while the dummy's move still runs.
  if (x.stunKind == 0 && s.dummy.actionState != kNeutral && Running(s.dummy)) return;
  StrikeFacts facts;
  facts.contactFrame = x.contactFrame;
  facts.outcomeFrame = x.outcomeFrame;
  facts.dummyFreeFrame = x.dummyFreeFrame;
  facts.blockEndFrame = x.blockEndFrame;
  facts.estimate = x.estimate;
  facts.stunKind = x.stunKind;
  Post(StrikeVerdict(facts));
}

int PlayerSide(const SideSnapshot (&now)[2]) {
  // The first side with control 1 is the player. With neither, -1 stops the judging.
  if (now[0].control == 1) return 0;
  return now[1].control == 1 ? 1 : -1;
}

void Judge(const SideSnapshot (&now)[2], const SideSnapshot (&before)[2]) {
  Machine& m = M();
  const int side = PlayerSide(now);
  if (side < 0 || DisplayMode() == 0) return;
  const int other = 1 - side;
  const Sides s{now[side], before[side], now[other], before[other], side, other};
  // The throw entry is re-selected only while the player is neutral and not busy.
  if (s.player.busy == 0 && s.player.actionState == kNeutral)
    SelectThrowEntry(s.player.character, s.player.moveSlot, s.player.judgingSlot);
  if (GuardHeld(side)) m.lastGuardFrame = m.frameCount;
  if (WatchStarts(s)) {
    StartWatch(s);
    return BlockUnderWay(s);
  }
  switch (m.x.watch) {
    case kBlockUnderWay: return BlockUnderWay(s);
    // DummyFreedom runs first, so the window is measured before the answer is judged.
    case kAwaitingAnswer: DummyFreedom(s); return AwaitingAnswer(s);
    case kThrowUnderWay: DummyFreedom(s); return ThrowUnderWay(s);
    case kThrowJudged: return ThrowJudged(s);
    case kStrikeUnderWay: DummyFreedom(s); return StrikeUnderWay(s);
    default: return;
  }
}

}  // namespace

void JudgeFrame(const SideSnapshot (&now)[2], SideSnapshot (&before)[2]) {
  Machine& m = M();
  const int32_t step = FrameStep(Counter(now[0]), Counter(before[0]), Counter(now[1]), Counter(before[1]));
  // No new frame (a pause): nothing is judged and the previous snapshots stay.
  if (step == 0) return;
  m.frameCount += step;
  for (int side = 0; side < 2; ++side) {
    // On a move's first frame, Counter minus moveStart is 1.
    if (now[side].currentMove != before[side].currentMove) m.moveStart[side] = Counter(now[side]) - 1;
  }
  Judge(now, before);
  // The before snapshots are replaced only after judging, and not at all during a pause.
  before[0] = now[0];
  before[1] = now[1];
}

// Only the watch is idled; the frame count, stored windows and caches are kept.
void ResetJudging() { M().x.watch = kIdle; }

uint32_t BlockedMove() { return blockedMove.load(); }
uint32_t BlockedMoveCount() { return blockedMoveCount.load(); }

const Exchange& CurrentExchange() { return M().x; }

JudgedExchangeFacts JudgedExchange() {
  const Exchange& x = M().x;
  JudgedExchangeFacts facts;
  facts.attackCharacter = x.attackCharacter;
  facts.attackMove = x.attackMove;
  facts.reactionMove = x.reactionMove;
  facts.playerCharacter = x.playerCharacter;
  facts.guarding = x.guarding;
  facts.d = x.d;
  facts.keptDistance = x.keptDistance;
  return facts;
}

int32_t Punish_BestThrow(int32_t d, int32_t* index) {
  const Exchange& x = M().x;
  return BestThrow(d, {x.low, x.standingFrame, x.blockEndFrame}, index);
}
int32_t JudgedFrames() { return M().frameCount; }

void Punish_Verdict(uint32_t kind, const wchar_t* title, const wchar_t* subtitle, const char* event,
                    bool blockedCorrectly) {
  Exchange& x = M().x;
  // A null title posts nothing and only idles the watch.
  if (title != nullptr) {
    Punish_Banner(kind, title, subtitle);
    Punish_Journal(event, x.d, 0, 0);
    // The window counts as known when it was measured or the dummy's end was stamped.
    Punish_Progress(x.known || x.dummyEndFrame != 0, kind, blockedCorrectly);
  }
  x.watch = kIdle;
}

void ResetJudgingForTests() {
  // A fresh machine also clears the frame count and the stored windows.
  M() = Machine{};
  blockedMove.store(0);
  blockedMoveCount.store(0);
  ClearMoveFramesCache();
  ResetThrowKnowledgeForTests();
}

}  // namespace vesk::extra::VozoroZudozivu
