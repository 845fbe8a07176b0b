#include "extra/training/vozoro_zudozivu/judging/throw_knowledge.h"

#include <algorithm>
#include <optional>

namespace vesk::extra::VozoroZudozivu {
namespace {

struct Knowledge {
  std::optional<ThrowTableEntry> selected;
  BestThrowContext context;
};

Knowledge& K() {
  static Knowledge* const knowledge = new Knowledge;
  return *knowledge;
}

}  // namespace

int32_t CommonImpact(const ThrowTableEntry& entry, uint32_t move) {
  const int count = std::clamp(entry.commonCount, 0, kMaxCommonThrows);
  for (int k = 0; k < count; ++k)
    if (entry.common[k].move == move) return entry.common[k].impact;
  return 0;
}

bool IsLowThrow(const ThrowTableEntry& entry, uint32_t move) {
  const int count = std::clamp(entry.lowCount, 0, kMaxLowThrows);
  return std::find(entry.lowMoves, entry.lowMoves + count, move) != entry.lowMoves + count;
}

// The player's throws are not read from the move data yet: nothing is selected and
// nothing is learnt, so every verdict takes the form for unknown throws.
void SelectThrowEntry(uint32_t, uint32_t) {}
void LearnThrowImpact(uint32_t, uint32_t, int32_t, bool) {}
void LearnReach(uint32_t, uint32_t, float) {}
float LearnedReach(uint32_t, uint32_t) { return 0.0f; }
void AddFailedThrow(uint32_t, uint32_t, uint32_t) {}

ThrowTableEntry* SelectedThrowEntry() { return K().selected ? &*K().selected : nullptr; }

void SetSelectedThrowEntryForTests(const ThrowTableEntry* entry) {
  if (entry == nullptr) {
    K().selected.reset();
  } else {
    K().selected = *entry;
  }
}

void SetBestThrowContext(const BestThrowContext& context) { K().context = context; }

int32_t Punish_BestThrow(int32_t, int32_t* index) {
  if (index != nullptr) *index = -1;
  return 0;
}

}  // namespace vesk::extra::VozoroZudozivu
