// What the judging knows of the player's throws: the throw table entries of the
// player's characters and move slots (read from the move data, then corrected by the
// impacts the player's connected throws show), the reaches seen, the throws that cannot
// connect after a given move, and the best throw for a window. All of it lives for the
// run and is never saved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::VozoroZudozivu {

inline constexpr int kMaxCommonThrows = 64;
inline constexpr int kMaxLowThrows = 6;
inline constexpr int kMaxAllThrows = 16;
inline constexpr size_t kThrowNotationChars = 8;
inline constexpr int kThrowEntries = 4;
inline constexpr int kReachEntries = 32;
inline constexpr int kFailedThrowEntries = 64;
// A move with this property is an offensive hold, not a throw.
inline constexpr uint32_t kOffensiveHoldProperty = 68;
// The move type of a standing throw.
inline constexpr uint32_t kStandingThrowType = 363;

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

// Selects the entry of (character, move slot) while the player stands free, reading it
// from the move data when there is none (judging slot: where the moves' properties are
// looked up). With four entries stored, the next one in rotation is rebuilt. The
// selection stays until another entry is selected.
void SelectThrowEntry(uint32_t character, uint32_t moveSlot, uint32_t judgingSlot);
// Null when none is selected.
ThrowTableEntry* SelectedThrowEntry();
// Stores a copy of entry as the only one and selects it; null forgets every entry.
void SetSelectedThrowEntryForTests(const ThrowTableEntry* entry);
// Forgets the entries, the reaches and the failed throws.
void ResetThrowKnowledgeForTests();

// A connected throw's impact frame, and whether it was breakable: corrects the selected
// entry ("delai_appris" for each common throw it changes).
void LearnThrowImpact(uint32_t playerCharacter, uint32_t move, int32_t impact, bool breakable);
// The reach of (character, throw move): what a throw reached, and the largest one seen
// (0 when none). New keys are dropped once 32 are stored.
void LearnReach(uint32_t character, uint32_t move, float reach);
float LearnedReach(uint32_t character, uint32_t move);
// The throw could not connect after the attack move (pushback); new keys are dropped
// once 64 are stored.
void AddFailedThrow(uint32_t attackCharacter, uint32_t attackMove, uint32_t throwMove);
bool IsFailedThrow(uint32_t attackCharacter, uint32_t attackMove, uint32_t throwMove);

// What the best throw is chosen against: the attack and the distance kept at block end.
struct BestThrowContext {
  uint32_t attackCharacter = 0;
  uint32_t attackMove = 0;
  float keptDistance = 0.0f;
};
void SetBestThrowContext(const BestThrowContext& context);

// How the dummy stood after the block: low at block end, and the frame count at which it
// was first seen standing (0 = not yet).
struct DummyStance {
  bool low = false;
  int32_t standingFrame = 0;
  int32_t blockEndFrame = 0;
};
// The impact frame of the slowest throw of the selected entry that fits into d and can
// land on the dummy as it stood (0 when none; the first one wins a tie), and its index
// in the all-throws list (-1 when none).
int32_t BestThrow(int32_t d, const DummyStance& stance, int32_t* index);

}  // namespace vesk::extra::VozoroZudozivu
