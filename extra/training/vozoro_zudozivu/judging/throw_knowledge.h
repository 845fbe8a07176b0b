// What the judging knows of the player's throws: the throw table entry of the player's
// character and move slot, the reaches seen, the throws that cannot connect after a
// given move, and the best throw for a window. The entries are read from the player's
// move data as the player's throws are learnt; until then no entry is selected and every
// answer is "none", which the verdicts take as all throws unknown.
#pragma once

#include <cstdint>

namespace vesk::extra::VozoroZudozivu {

inline constexpr int kMaxCommonThrows = 64;
inline constexpr int kMaxLowThrows = 6;
inline constexpr int kMaxAllThrows = 16;
inline constexpr size_t kThrowNotationChars = 8;

struct CommonThrow {
  uint32_t move = 0;
  uint32_t type = 0;
  int32_t impact = 0;  // script frame count; shown as impact - 1
};

struct AnyThrow {
  uint32_t move = 0;
  int32_t impact = 0;
  char notation[kThrowNotationChars] = {};  // compacted, not terminated when full
  bool commandWord = false;                 // the command-list entry's command word is not 0
};

// One character and move slot. P, F and L are impact frames, 0 when none.
struct ThrowTableEntry {
  uint32_t character = 0;
  uint32_t moveSlot = 0;
  CommonThrow common[kMaxCommonThrows];
  int commonCount = 0;
  uint32_t standingMove = 0;  // "N"
  int32_t P = 0;
  uint32_t forwardMove = 0;  // "6N"
  int32_t F = 0;
  uint32_t lowMoves[kMaxLowThrows] = {};
  int lowCount = 0;
  int32_t L = 0;
  AnyThrow all[kMaxAllThrows];
  int allCount = 0;
  int zeroWordCount = 0;
};

// The common-throw impact of a move (0 when it is not one), and whether the move is one
// of the entry's low throws.
int32_t CommonImpact(const ThrowTableEntry& entry, uint32_t move);
bool IsLowThrow(const ThrowTableEntry& entry, uint32_t move);

// Selects the entry of (character, slot) while the player stands free; null when none is
// selected.
void SelectThrowEntry(uint32_t character, uint32_t slot);
ThrowTableEntry* SelectedThrowEntry();
void SetSelectedThrowEntryForTests(const ThrowTableEntry* entry);

// A connected throw's impact frame, and whether it was breakable.
void LearnThrowImpact(uint32_t playerCharacter, uint32_t move, int32_t impact, bool breakable);
// The reach of (character, throw move): what a throw reached, and the largest one seen
// (0 when none).
void LearnReach(uint32_t character, uint32_t move, float reach);
float LearnedReach(uint32_t character, uint32_t move);
// The throw could not connect after the attack move (pushback).
void AddFailedThrow(uint32_t attackCharacter, uint32_t attackMove, uint32_t throwMove);

// What the best throw is chosen against: the attack and the distance kept at block end.
struct BestThrowContext {
  uint32_t attackCharacter = 0;
  uint32_t attackMove = 0;
  float keptDistance = 0.0f;
};
void SetBestThrowContext(const BestThrowContext& context);
// The impact frame of the slowest throw that fits into d (0 when none) and its index in
// the entry's all-throws list (-1 when none).
int32_t Punish_BestThrow(int32_t d, int32_t* index);

}  // namespace vesk::extra::VozoroZudozivu
