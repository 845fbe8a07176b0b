/*
 * Builds the punish-challenge list from a table of command-list candidates and holds the rules for
 * moving through that list. A candidate of kind 2 or 3 that no other chainable candidate continues
 * is the end of a string. Each such end must also pass the stance and block-value filters. Its
 * moves are then gathered by walking back through its longest chainable prefixes and put in play
 * order. ListStep turns the pad and key states into a step, and ApplyListStep applies that step to
 * the selection.
 */
#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"

#include <algorithm>

namespace vesk::extra::VozoroZudozivu {
namespace {

// Masking off the low bit lets kinds 2 and 3 through and no others.
bool Chainable(const Candidate& candidate) { return (candidate.kind & 0xFE) == 2; }

// "name" continues "prefix": it starts with it, is longer, and the next character does
// not join a button to the prefix's last group.
bool Continues(const std::string& name, const std::string& prefix) {
  // Example: "1,2" continues "1" because the next character is ','; "1+2" does not, because the
  // next character is '+'; "1" does not continue "1" because it is not longer.
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 && name[prefix.size()] != '+';
}

// True when some other chainable candidate continues this one, so this one is not the end of a
// string. Every pair is compared, so the cost grows with the square of the table size.
bool Continued(const std::vector<Candidate>& candidates, size_t at) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i != at && Chainable(candidates[i]) && Continues(candidates[i].compacted, candidates[at].compacted)) return true;
  }
  return false;
}

// The longest other chainable candidate this one continues; -1 when none.
int Predecessor(const std::vector<Candidate>& candidates, size_t at) {
  int best = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i == at || !Chainable(candidates[i]) || !Continues(candidates[at].compacted, candidates[i].compacted)) continue;
    // The strict comparison keeps the first candidate found when two prefixes have the same
    // length.
    if (best < 0 || candidates[i].compacted.size() > candidates[static_cast<size_t>(best)].compacted.size())
      best = static_cast<int>(i);
  }
  return best;
}

// Example with "1", "1,2" and "1,2,1": starting at "1,2,1", the walk collects the moves of
// "1,2,1", "1,2" and "1", then hits -1. The list is reversed into moves = [1, 1,2, 1,2,1] with
// steps 3. When a string is longer than six moves, its earliest moves are dropped. The block value
// comes from the final candidate only.
PunishChallenge StringFor(const std::vector<Candidate>& candidates, size_t final) {
  uint32_t reversed[kMaxStringMoves] = {};
  int steps = 0;
  for (int at = static_cast<int>(final); at >= 0 && steps < kMaxStringMoves;
       at = Predecessor(candidates, static_cast<size_t>(at))) {
    reversed[steps++] = candidates[static_cast<size_t>(at)].move;
  }
  PunishChallenge challenge;
  challenge.candidate = static_cast<uint32_t>(final);
  challenge.steps = static_cast<uint32_t>(steps);
  challenge.blockValue = candidates[final].blockValue;
  for (int k = 0; k < steps; ++k) challenge.moves[k] = reversed[steps - 1 - k];
  return challenge;
}

}  // namespace

// Copying stops at the length, at a NUL or at 23 kept characters, whichever comes first. Spaces
// are skipped and do not count, so "1, 2" becomes "1,2".
std::string Compact(const char* notation, size_t length) {
  std::string compacted;
  for (size_t i = 0; i < length && notation[i] != '\0' && compacted.size() < kCompactedLength; ++i) {
    if (notation[i] != ' ') compacted.push_back(notation[i]);
  }
  return compacted;
}

bool StancePasses(uint32_t stance, uint32_t character) {
  static constexpr uint32_t kRefused[] = {4,  10, 21, 23, 38, 39, 40, 41, 43, 45, 73, 74,
                                          75, 76, 77, 78, 84, 97, 99, 102, 103, 104};
  if (std::find(std::begin(kRefused), std::end(kRefused), stance) != std::end(kRefused)) return false;
  switch (stance) {
    case 9: return character == 7 || character == 45;
    case 65:
    case 66:
    case 67: return character == 19;
    case 94: return character == 20;
    default: return true;
  }
}

// Candidates are visited in table order. Once 120 challenges are built, any later string ends are
// ignored.
std::vector<PunishChallenge> BuildChallenges(const std::vector<Candidate>& candidates, uint32_t character) {
  std::vector<PunishChallenge> challenges;
  for (size_t i = 0; i < candidates.size() && challenges.size() < static_cast<size_t>(kMaxChallenges); ++i) {
    const Candidate& candidate = candidates[i];
    if (!Chainable(candidate) || candidate.excluded || !StancePasses(candidate.stance, character)) continue;
    if (Continued(candidates, i) || candidate.blockValue < kMinBlockValue) continue;
    challenges.push_back(StringFor(candidates, i));
  }
  return challenges;
}

// Only the value 1 counts as player control. Control pairs (0,0) and (1,0) give 1, (0,1) gives 0,
// and (1,1) gives -1.
int DummySide(uint8_t control0, uint8_t control1) {
  if (control1 != 1) return 1;
  return control0 != 1 ? 0 : -1;
}

// Example with count 5: from 0, step -1 wraps to 4, and from 4, step 1 wraps to 0. From 3, step 10
// clamps to 4, and from 2, step -10 clamps to 0. An empty list always gives 0.
int32_t ApplyListStep(int32_t selection, int32_t count, int32_t step) {
  if (count <= 0) return 0;
  selection += step;
  if (selection < 0) return step == -1 ? count - 1 : 0;
  if (selection >= count) return step == 1 ? 0 : count - 1;
  return selection;
}

// A fresh pad press steps at once and arms the first repeat 380 ms later. A held direction then
// steps every 70 ms. The signed difference keeps this working when the millisecond counter wraps.
// The pad's down bits win over its up bits. repeatTime is updated even when a key overrides the
// pad's step.
int32_t ListStep(const ListKeys& keys, uint32_t now, uint32_t& repeatTime) {
  int32_t step = 0;
  if ((keys.padPressed & kPadListDirections) != 0) {
    step = (keys.padPressed & kPadListDown) != 0 ? 1 : -1;
    repeatTime = now + kFirstRepeatMs;
  } else if ((keys.padHeld & kPadListDirections) != 0 && static_cast<int32_t>(now - repeatTime) >= 0) {
    step = (keys.padHeld & kPadListDown) != 0 ? 1 : -1;
    repeatTime = now + kRepeatMs;
  }
  if (keys.up) step = -1;
  if (keys.down) step = 1;
  if (keys.pageUp) step = -10;
  if (keys.pageDown) step = 10;
  return step;
}

}  // namespace vesk::extra::VozoroZudozivu
