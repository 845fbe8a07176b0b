/*
 * Builds a ThrowTableEntry for one move slot from the host's move data. ReadThrowEntry first
 * collects the common throws, which may set P from the standing-throw type. It then walks the
 * command list for throw notations and fills the standing, forward, low and all-throws lists. An
 * unreadable record, text or id skips that item or ends that id list, not the whole entry, and a
 * "liste_choppes" journal line reports the common count, the character and P.
 */
#include "extra/training/vozoro_zudozivu/judging/throw_tables.h"

#include <algorithm>
#include <string>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"
#include "extra/training/vozoro_zudozivu/logic/command_list.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// A failed read gives 0, indistinguishable from a stored 0.
uint32_t U32At(uintptr_t address) {
  uint32_t value = 0;
  return ReadHostChecked(address, &value, sizeof value) ? value : 0;
}

// The kind byte of the move's record; false when the record cannot be read.
bool IsThrowMove(uint32_t slot, uint32_t id) {
  const uint32_t record = MoveRecordAt(slot, id);
  uint8_t kind = 0;
  return record != 0 && ReadHostChecked(record + kRecordKind, &kind, sizeof kind) && kind == kThrowKind;
}

// The common records end at the nearest other section that starts above them; 0 moves
// when none does.
uint32_t CommonMoveCount(const uint32_t (&sections)[kSectionWords]) {
  // For example, with the common section at 0x1000 and others at 0x800, 0x1400 and 0x2000, the end
  // is 0x1400, giving (0x1400 - 0x1000) / kMoveRecordSize records, capped at kMaxCommonMoves.
  const uint32_t start = sections[kCommonSection];
  uint32_t end = 0;
  for (uint32_t k = 0; k < kSectionWords; ++k) {
    if (k != kCommonSection && sections[k] > start && (end == 0 || sections[k] < end)) end = sections[k];
  }
  return end == 0 ? 0 : std::min((end - start) / kMoveRecordSize, kMaxCommonMoves);
}

void ReadCommonThrows(uint32_t slot, ThrowTableEntry& entry) {
  const uint32_t header = U32At(HostAt(GameMoveBlocks + kMoveBlockSize * slot + kRecordGroupField));
  uint32_t sections[kSectionWords] = {};
  // A zero or unreadable header leaves the entry without common throws.
  if (header == 0 || !ReadHostChecked(header, sections, sizeof sections)) return;
  const uint32_t count = CommonMoveCount(sections);
  for (uint32_t id = kFirstCommonMove; id < kFirstCommonMove + count && entry.commonCount < kMaxCommonThrows; ++id) {
    const uint32_t record = MoveRecordAt(slot, id);
    uint16_t type = 0;
    // Only throw-kind records with a readable type and a positive frame count are kept, up to
    // kMaxCommonThrows.
    if (!IsThrowMove(slot, id) || !ReadHostChecked(record + kRecordScript, &type, sizeof type)) continue;
    const int32_t frames = MoveScriptFrames(slot, id);
    if (frames <= 0) continue;
    entry.common[entry.commonCount++] = {id, type, frames};
    // Only the first standing-type throw sets P; a standing throw found later in the command list
    // can still replace it.
    if (type == kStandingThrowType && entry.P == 0) entry.P = frames;
  }
}

// The first characters of the entry's notation, compacted; empty when the text cannot be
// read.
std::string ThrowNotationOf(uint32_t commandEntry) {
  const uint32_t text = U32At(commandEntry + entry::kNotation);
  char read[kThrowNotationRead] = {};
  // The buffer starts zeroed, and reading stops at the terminator or at the first byte that cannot
  // be read.
  for (size_t i = 0; i < kThrowNotationRead; ++i) {
    if (!ReadHostChecked(text + i, &read[i], 1) || read[i] == '\0') break;
  }
  return Compact(read, kThrowNotationRead);
}

struct CommandThrow {
  ThrowNotation kind;
  std::string compacted;
  uint32_t command;
};

// The standing and forward moves are taken only from plain entries (command word 0), and the first
// found wins. P changes only for a positive impact, while F takes the impact as it is.
void AddCommandThrow(ThrowTableEntry& entry, const CommandThrow& from, uint32_t id, uint32_t slot,
                     uint32_t judgingSlot) {
  if (!IsThrowMove(slot, id)) return;
  const int32_t impact = MoveScriptFrames(slot, id);
  if (from.command == 0 && from.kind == ThrowNotation::Standing && entry.standingMove == 0) {
    entry.standingMove = id;
    if (impact > 0) entry.P = impact;
  }
  if (from.command == 0 && from.kind == ThrowNotation::Forward && entry.forwardMove == 0) {
    entry.forwardMove = id;
    entry.F = impact;
  }
  // Offensive holds stay out of the all-throws list. A plain throw returns after being added, so
  // it is never recorded as low; a low command still reaches the low list when the all-throws list
  // is full.
  if (!MoveHasProperty(judgingSlot, id, kOffensiveHoldProperty) && entry.allCount < kMaxAllThrows) {
    AnyThrow& any = entry.all[entry.allCount++];
    any.move = id;
    any.impact = impact;
    // Copies at most kThrowNotationChars characters and adds no terminator when all of them are
    // used.
    from.compacted.copy(any.notation, kThrowNotationChars);
    any.commandWord = from.command != 0;
    if (from.command == 0) {
      ++entry.zeroWordCount;
      return;
    }
  }
  if (from.command == kLowThrowCommand && entry.lowCount < kMaxLowThrows) {
    entry.lowMoves[entry.lowCount++] = id;
    if (impact > 0 && (entry.L == 0 || impact < entry.L)) entry.L = impact;
  }
}

void ReadCommandThrows(uint32_t slot, uint32_t judgingSlot, ThrowTableEntry& entry) {
  WalkCommandList(slot, 1, [&](uint32_t, uint32_t, uint32_t commandEntry) {
    const uint32_t stance = U32At(commandEntry + entry::kStance);
    const uint32_t command = U32At(commandEntry + entry::kCommandWord);
    // Entries with a stance are skipped unless they carry the low-throw command.
    if (stance != 0 && command != kLowThrowCommand) return true;
    CommandThrow from{ThrowNotation::None, ThrowNotationOf(commandEntry), command};
    from.kind = ClassifyThrowNotation(from.compacted);
    if (from.kind == ThrowNotation::None) return true;
    // The move ids lie at the host address the entry's word gives, in descending
    // addresses, up to an end mark.
    const uintptr_t ids = HostAt(U32At(commandEntry + entry::kMove));
    // At most kMaxThrowMoveIds ids, read 4 bytes apart downward; the end mark or a failed read
    // stops the list.
    for (int k = 0; k < kMaxThrowMoveIds; ++k) {
      uint32_t id = 0;
      if (!ReadHostChecked(ids - 4 * static_cast<uintptr_t>(k), &id, sizeof id) || id == kThrowIdsEnd) break;
      AddCommandThrow(entry, from, id, slot, judgingSlot);
    }
    return true;
  });
}

}  // namespace

// For example, "N" is standing, "6N" forward and "2N" a low direction. "4N" is a command throw,
// since nothing before the N is in "PKFN+.". "K+N" and any text not ending in N are not throws.
ThrowNotation ClassifyThrowNotation(std::string_view compacted) {
  if (compacted == "N") return ThrowNotation::Standing;
  if (compacted == "6N") return ThrowNotation::Forward;
  if (compacted == "1N" || compacted == "2N" || compacted == "3N") return ThrowNotation::LowDirection;
  if (compacted.size() < 2 || compacted.back() != 'N') return ThrowNotation::None;
  const std::string_view before = compacted.substr(0, compacted.size() - 1);
  return before.find_first_of("PKFN+.") == std::string_view::npos ? ThrowNotation::Command : ThrowNotation::None;
}

// The common throws are read first, so a positive standing impact from the command list overrides
// the P they set.
ThrowTableEntry ReadThrowEntry(uint32_t character, uint32_t moveSlot, uint32_t judgingSlot) {
  ThrowTableEntry entry;
  entry.character = character;
  entry.moveSlot = moveSlot;
  ReadCommonThrows(moveSlot, entry);
  ReadCommandThrows(moveSlot, judgingSlot, entry);
  Punish_Journal("liste_choppes", entry.commonCount, static_cast<long>(character), entry.P);
  return entry;
}

}  // namespace vesk::extra::VozoroZudozivu
