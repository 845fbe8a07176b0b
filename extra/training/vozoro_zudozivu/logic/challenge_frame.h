// The per-frame logic of the Present thread: keys and pads, the display mode, the
// challenge list and its navigation, starting and marking challenges, holding the pads
// while the list is open, and the fighters' snapshots for the judging.
#pragma once

#include <cstdint>
#include <vector>

#include "extra/kit/host_places.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"

namespace vesk::extra::VozoroZudozivu {

// The fighter records the snapshots read, and the frame words of each side.
inline constexpr uint32_t GameFighterRecords[2] = {GamePlayerBlock, GamePlayerBlock + kPlayerBlockSize};
inline constexpr uint32_t GameFighterState[2] = {0xFCEE98, 0xFCF320};
inline constexpr int kPadWordCount = 5;

struct SideSnapshot {
  uint8_t control = 0;  // 1: a player controls the side
  uint8_t character = 0;
  uint8_t actionState = 0;
  uint8_t moveSlot = 0;
  uint8_t judgingSlot = 0;
  uint8_t busy = 0;
  uint8_t low = 0;
  uint32_t frameWord = 0;
  uint32_t currentMove = 0;
  uint32_t moveType = 0;
  uint16_t life = 0;
  uint16_t facing = 0;
};
SideSnapshot TakeSnapshot(uint32_t side);

// What one frame brings: the keys' down states, the pads, the time.
struct FrameInput {
  bool foreground = false;
  bool f9 = false, f8 = false, pageUp = false, pageDown = false;
  bool up = false, down = false, enter = false, backspace = false;
  uint32_t pads = 0;  // OR of the five pad words
  uint32_t now = 0;
  bool training = false;
};
FrameInput ReadFrameInput();
void RunFrame(const FrameInput& input);

void Punish_CloseList(int mode);
void Punish_StartChallenge(int32_t index, const SideSnapshot& dummy);
void Punish_NextChallenge();
void Punish_ReleasePads();
void Punish_SaveCleared(uint32_t player, uint32_t dummy, uint32_t move);
void Punish_SaveUnblockable(uint32_t character, uint32_t move);

// What the judging reports about the running exercise: the current challenge was
// judged, or a hit went through the dummy's guard.
void SetAttempted();
void AddGuardThrough();

// For the overlay, the judging and the tests.
const std::vector<PunishChallenge>& Challenges();
const std::vector<Candidate>& Candidates();
bool ListOpen();
int32_t Selection();
int32_t CurrentChallenge();
void ResetLogicForTests();
// A list in place as if it had been built from the host and chosen from.
void SetChallengesForTests(std::vector<Candidate> candidates, std::vector<PunishChallenge> challenges,
                           int32_t current, int32_t selection, bool listOpen);
void SetClearedTimeForTests(uint32_t clearedTime);

}  // namespace vesk::extra::VozoroZudozivu
