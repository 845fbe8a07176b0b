/*
 * Holds the run's throw knowledge in one heap object reached through K(); it is created on first
 * use and never deleted. Up to four throw table entries rotate. SelectThrowEntry reuses a matching
 * entry or reads one into the next slot. LearnThrowImpact corrects the selected entry with
 * measured impacts. BestThrow searches the selected entry, filtered by the context
 * SetBestThrowContext stored beforehand and by the learnt reaches and failed throws. Reaches and
 * failed throws are flat arrays, searched linearly, filled in order and never evicted.
 */
#include "extra/training/vozoro_zudozivu/judging/throw_knowledge.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "extra/training/vozoro_zudozivu/judging/throw_tables.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

struct Reach {
  uint32_t character = 0;
  uint32_t move = 0;
  float reach = 0.0f;
};

struct FailedThrow {
  uint32_t attackCharacter = 0;
  uint32_t attackMove = 0;
  uint32_t throwMove = 0;
};

// The selection is an index into the entries, so rebuilding another entry in rotation
// never moves the one in use.
struct Knowledge {
  // used counts the filled entries, up to kThrowEntries. next is the slot overwritten by the next
  // read. selected is -1 when no entry is selected.
  std::array<ThrowTableEntry, kThrowEntries> entries;
  int used = 0;
  int next = 0;
  int selected = -1;
  std::array<Reach, kReachEntries> reaches;
  // Every key lookup here is a linear scan over the first count elements.
  int reachCount = 0;
  std::array<FailedThrow, kFailedThrowEntries> failed;
  int failedCount = 0;
  BestThrowContext context;
};

Knowledge& K() {
  static Knowledge* const knowledge = new Knowledge;
  return *knowledge;
}

// Only the entry bookkeeping is cleared; reaches, failed throws and context stay.
void ForgetEntries() {
  K().used = 0;
  K().next = 0;
  K().selected = -1;
}

// A stored impact v gives way to a measured i when it was lower, or higher by more than
// the one frame a measurement can be late.
bool Corrects(int32_t stored, int32_t measured) { return stored < measured || stored - measured > 1; }

// Called after the all-throws list already holds the new impact. L becomes the smallest positive
// impact among the low throws in that list. When none has one, L takes the measured impact only if
// it is more than one frame lower.
void LearnLowImpact(ThrowTableEntry& entry, int32_t impact) {
  int32_t smallest = 0;
  const int count = std::clamp(entry.allCount, 0, kMaxAllThrows);
  for (int k = 0; k < count; ++k) {
    const AnyThrow& any = entry.all[k];
    if (any.impact > 0 && IsLowThrow(entry, any.move) && (smallest == 0 || any.impact < smallest))
      smallest = any.impact;
  }
  if (smallest != 0) {
    entry.L = smallest;
  } else if (entry.L - impact > 1) {
    entry.L = impact;
  }
}

}  // namespace

// The count is clamped to the array size before scanning, and the first matching move wins.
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

// The key is (character, move slot) alone; judgingSlot only affects how a new entry is read. For
// example, with four entries used and next at 2, a new pair overwrites slot 2 and moves next to 3.
void SelectThrowEntry(uint32_t character, uint32_t moveSlot, uint32_t judgingSlot) {
  Knowledge& k = K();
  for (int i = 0; i < k.used; ++i) {
    if (k.entries[i].character == character && k.entries[i].moveSlot == moveSlot) {
      k.selected = i;
      return;
    }
  }
  const int at = k.next;
  k.entries[at] = ReadThrowEntry(character, moveSlot, judgingSlot);
  k.next = (k.next + 1) % kThrowEntries;
  k.used = std::min(k.used + 1, kThrowEntries);
  k.selected = at;
}

ThrowTableEntry* SelectedThrowEntry() { return K().selected < 0 ? nullptr : &K().entries[K().selected]; }

void SetSelectedThrowEntryForTests(const ThrowTableEntry* entry) {
  ForgetEntries();
  if (entry == nullptr) return;
  K().entries[0] = *entry;
  K().used = 1;
  K().next = 1;
  K().selected = 0;
}

// Also clears the best-throw context.
void ResetThrowKnowledgeForTests() { K() = Knowledge{}; }

// The standing impact P can be lowered by any breakable throw of the entry's character. The rest
// runs only for a positive impact, and every list replaces its matching move's impact when
// Corrects says so. For example, stored 10 against measured 9 is kept, while stored 11 or 8 is
// replaced.
void LearnThrowImpact(uint32_t playerCharacter, uint32_t move, int32_t impact, bool breakable) {
  ThrowTableEntry* entry = SelectedThrowEntry();
  if (entry == nullptr) return;
  if (breakable && entry->character == playerCharacter && (entry->P == 0 || entry->P > impact)) entry->P = impact;
  if (impact <= 0) return;
  const int commons = std::clamp(entry->commonCount, 0, kMaxCommonThrows);
  for (int k = 0; k < commons; ++k) {
    CommonThrow& common = entry->common[k];
    if (common.move != move || !Corrects(common.impact, impact)) continue;
    Punish_Journal("delai_appris", static_cast<long>(move), common.impact, impact);
    common.impact = impact;
  }
  const int all = std::clamp(entry->allCount, 0, kMaxAllThrows);
  for (int k = 0; k < all; ++k) {
    if (entry->all[k].move == move && Corrects(entry->all[k].impact, impact)) entry->all[k].impact = impact;
  }
  if (move == entry->forwardMove && Corrects(entry->F, impact)) entry->F = impact;
  if (move == entry->standingMove && Corrects(entry->P, impact)) entry->P = impact;
  if (IsLowThrow(*entry, move)) LearnLowImpact(*entry, impact);
}

// For a known key, the largest reach seen is kept. A new key is appended, and silently dropped
// once kReachEntries are stored.
void LearnReach(uint32_t character, uint32_t move, float reach) {
  Knowledge& k = K();
  for (int i = 0; i < k.reachCount; ++i) {
    Reach& known = k.reaches[i];
    if (known.character != character || known.move != move) continue;
    known.reach = std::max(known.reach, reach);
    return;
  }
  if (k.reachCount < kReachEntries) k.reaches[k.reachCount++] = {character, move, reach};
}

// 0 means no reach known, and callers treat 0 as no limit.
float LearnedReach(uint32_t character, uint32_t move) {
  const Knowledge& k = K();
  for (int i = 0; i < k.reachCount; ++i) {
    if (k.reaches[i].character == character && k.reaches[i].move == move) return k.reaches[i].reach;
  }
  return 0.0f;
}

// Duplicates are ignored, so a full array never holds a key twice.
void AddFailedThrow(uint32_t attackCharacter, uint32_t attackMove, uint32_t throwMove) {
  Knowledge& k = K();
  if (IsFailedThrow(attackCharacter, attackMove, throwMove) || k.failedCount >= kFailedThrowEntries) return;
  k.failed[k.failedCount++] = {attackCharacter, attackMove, throwMove};
}

bool IsFailedThrow(uint32_t attackCharacter, uint32_t attackMove, uint32_t throwMove) {
  const Knowledge& k = K();
  for (int i = 0; i < k.failedCount; ++i) {
    const FailedThrow& failed = k.failed[i];
    if (failed.attackCharacter == attackCharacter && failed.attackMove == attackMove && failed.throwMove == throwMove)
      return true;
  }
  return false;
}

void SetBestThrowContext(const BestThrowContext& context) { K().context = context; }

// A throw must pass every filter below; among those left, the largest impact wins, and the strict
// comparison keeps the first one on a tie.
int32_t BestThrow(int32_t d, const DummyStance& stance, int32_t* index) {
  if (index != nullptr) *index = -1;
  const ThrowTableEntry* entry = SelectedThrowEntry();
  if (entry == nullptr) return 0;
  const BestThrowContext& context = K().context;
  int32_t best = 0;
  const int count = std::clamp(entry->allCount, 0, kMaxAllThrows);
  for (int k = 0; k < count; ++k) {
    const AnyThrow& any = entry->all[k];
    const bool low = IsLowThrow(*entry, any.move);
    // A command throw competes only when the list has no plain throws, unless it is low.
    if (any.commandWord && entry->zeroWordCount != 0 && !low) continue;
    if (any.impact < 1 || any.impact > d) continue;
    if (IsFailedThrow(context.attackCharacter, context.attackMove, any.move)) continue;
    const float reach = LearnedReach(entry->character, any.move);
    // A learnt reach shorter than the distance kept at block end rules the throw out. An unknown
    // reach or an unset distance does not.
    if (context.keptDistance > 0.0f && reach > 0.0f && reach < context.keptDistance) continue;
    // The standing throw can be broken: never the best.
    if (any.move == entry->standingMove) continue;
    // The dummy stands first if it was seen standing within the throw's impact of block end. For
    // example, block end at 100, standing at 106 and impact 8 give 6 <= 8: the non-low throw may
    // land and the low one is rejected. A dummy low at block end takes only low throws.
    const bool standsFirst =
        stance.standingFrame != 0 && stance.standingFrame - stance.blockEndFrame <= any.impact;
    if (stance.low && !low) continue;
    if (!stance.low && low && standsFirst) continue;
    if (!stance.low && !low && !standsFirst) continue;
    if (any.impact > best) {
      best = any.impact;
      if (index != nullptr) *index = k;
    }
  }
  return best;
}

// An index outside the clamped list gives an empty string. strnlen caps the read because a full
// notation has no terminator.
std::string ThrowNotation(int32_t index) {
  const ThrowTableEntry* entry = SelectedThrowEntry();
  if (entry == nullptr || index < 0 || index >= std::clamp(entry->allCount, 0, kMaxAllThrows)) return {};
  const char* notation = entry->all[index].notation;
  return std::string(notation, strnlen(notation, kThrowNotationChars));
}

}  // namespace vesk::extra::VozoroZudozivu
