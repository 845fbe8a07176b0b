/*
 * Keeps and puts back the round-win marks for each bank record in host memory, and does nothing
 * while MarkSites.matchState is 0. A capture reads the three match-state bytes and the host round
 * byte. It also reads the round display found in MarkSites.displayList, with its two count words
 * and, per sprite, up to four pointed blocks of 240 bytes. A capture taken while both fighters
 * show no marks also becomes UnlitMarks, the model used later. A restore lets
 * PlanRestoreMatchMarks choose what to write, then writes each part inside GuardedRun.
 */
#include "rollback/takeover/rounds/match_marks_host.h"

#include <algorithm>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {

MatchMarkSites MarkSites = {};
MatchMarkRecord MatchMarks[kMatchMarkRecords] = {};
UnlitMarksModel UnlitMarks = {};

namespace {

// A null or unreadable pointer is kept as null.
uint32_t ReadBlock(uint32_t pointer, uint8_t* block) {
  // The block is zeroed too, so it never keeps bytes from an earlier capture.
  if (pointer == 0 || !SafeRead(block, HostPointer(pointer), kMarkBlockBytes)) {
    std::memset(block, 0, kMarkBlockBytes);
    return 0;
  }
  return pointer;
}

// Reads byte kFighterMarkByte of each player block; any nonzero value means some mark is lit.
bool FightersUnlit() {
  for (int fighter = 0; fighter < kFighters; ++fighter) {
    if (TakeoverPeekU8(kGamePlayerBlocks + kPlayerBlockSize * fighter + kFighterMarkByte) != 0) return false;
  }
  return true;
}

// Only the first kMarkModelPointers of each sprite's four pointers, and their blocks, go into the
// model.
void KeepAsModel(const MatchMarkRecord& record) {
  UnlitMarks.display = record.display;
  for (uint32_t sprite = 0; sprite < record.display.count; ++sprite) {
    for (uint32_t p = 0; p < kMarkModelPointers; ++p) {
      UnlitMarks.pointers[sprite][p] = record.pointers[sprite][p];
      std::memcpy(UnlitMarks.blocks[sprite][p], record.blocks[sprite][p], kMarkBlockBytes);
    }
  }
}

void PutBackModelBlocks(const RoundDisplayView& display) {
  for (uint32_t sprite = 0; sprite < display.count; ++sprite) {
    const uintptr_t pointers = HostPointer(display.array) + sizeof(uint32_t) * kMarkSpritePointers * sprite;
    for (uint32_t p = 0; p < kMarkModelPointers; ++p) {
      const uint32_t pointer = PeekU32(pointers + sizeof(uint32_t) * p);
      // A block is written only where the sprite still points at the address the model recorded. A
      // sprite whose pointer changed or became null is skipped.
      if (pointer == 0 || pointer != UnlitMarks.pointers[sprite][p]) continue;
      const uint8_t* block = UnlitMarks.blocks[sprite][p];
      auto copy = [pointer, block] { std::memcpy(reinterpret_cast<void*>(HostPointer(pointer)), block, kMarkBlockBytes); };
      GuardedRun(copy);
    }
  }
}

// The fighters' round wins into the display found now, then its own refresh.
void WriteCounts(uint32_t display) {
  // Both wins are read from the host before the guarded write. Each is then stored as a 32-bit
  // word at +512 and +516, and the refresh is called with (object, 0) in the same guarded run.
  const uint32_t wins[2] = {TakeoverPeekU8(kGamePlayerBlocks + kFighterMarkByte),
                            TakeoverPeekU8(kGamePlayerBlocks + kPlayerBlockSize + kFighterMarkByte)};
  const uintptr_t object = HostPointer(display);
  const uintptr_t refresh = TakeoverHostBase() + kGameRoundDisplayRefresh;
  auto write = [object, wins, refresh] {
    *reinterpret_cast<volatile uint32_t*>(object + kRoundCountWordA) = wins[0];
    *reinterpret_cast<volatile uint32_t*>(object + kRoundCountWordB) = wins[1];
    HostFunction<HostFastcall2>(refresh)(object, 0);
  };
  GuardedRun(write);
}

}  // namespace

RoundDisplayView FindRoundDisplay() {
  RoundDisplayView view = {};
  if (MarkSites.displayList == 0) return view;
  // The class address is truncated to 32 bits to compare with the object's first word.
  const uint32_t wanted = static_cast<uint32_t>(TakeoverHostBase() + kGameRoundDisplayClass);
  for (uint32_t i = 0; i < MarkSites.displayListLength; ++i) {
    const uint32_t object = TakeoverPeekU32(MarkSites.displayList + sizeof(uint32_t) * i);
    // Null slots and objects of another class are skipped, and the first match is returned.
    if (object == 0 || PeekU32(HostPointer(object)) != wanted) continue;
    view.object = object;
    // The count is capped at kMarkSprites so that every sprite loop fits the record's arrays.
    view.count = std::min(PeekU32(HostPointer(object) + MarkSites.spriteCount), kMarkSprites);
    view.array = PeekU32(HostPointer(object) + MarkSites.spriteArray);
    return view;
  }
  return view;
}

void CaptureMatchMarks(uint32_t index) {
  if (MarkSites.matchState == 0 || index >= kMatchMarkRecords) return;
  MatchMarkRecord& record = MatchMarks[index];
  // Zeroing first leaves the counts, pointers and blocks at 0 when no display is found.
  record = {};
  SafeRead(record.state, TakeoverHostBase() + MarkSites.matchState, kMatchStateBytes);
  record.roundByte = TakeoverPeekU8(kHostRoundByte);
  record.display = FindRoundDisplay();
  // The record is valid even without a display, so a restore can still write the state bytes.
  record.valid = 1;
  if (record.display.object == 0) return;
  const uintptr_t object = HostPointer(record.display.object);
  record.counts[0] = PeekU32(object + kRoundCountWordA);
  record.counts[1] = PeekU32(object + kRoundCountWordB);
  for (uint32_t sprite = 0; sprite < record.display.count; ++sprite) {
    const uintptr_t pointers = HostPointer(record.display.array) + sizeof(uint32_t) * kMarkSpritePointers * sprite;
    for (uint32_t p = 0; p < kMarkSpritePointers; ++p)
      record.pointers[sprite][p] = ReadBlock(PeekU32(pointers + sizeof(uint32_t) * p), record.blocks[sprite][p]);
  }
  // The model is replaced only by a capture whose display has sprites and whose fighters both show
  // no marks.
  if (record.display.count != 0 && FightersUnlit()) KeepAsModel(record);
}

void RestoreMatchMarks(uint32_t index) {
  if (MarkSites.matchState == 0 || index >= kMatchMarkRecords) return;
  const MatchMarkRecord& record = MatchMarks[index];
  const MarksRestorePlan plan = PlanRestoreMatchMarks(record.valid != 0, record.roundByte,
                                                      TakeoverPeekU8(kHostRoundByte), record.display,
                                                      FindRoundDisplay(), UnlitMarks.display);
  // The writes follow a fixed order: state bytes, then model blocks, then counts with the refresh.
  // The log line is written only when the state bytes were written.
  if (plan.writeState) TakeoverWrite(MarkSites.matchState, record.state, kMatchStateBytes);
  if (plan.restoreSprites) PutBackModelBlocks(record.display);
  if (plan.writeCounts) WriteCounts(plan.display);
  if (plan.writeState) LogLine("Reprise : marques de rounds remises.", false);
}

void ResetMatchMarks() {
  // Clears every record and the model, but leaves MarkSites as it is.
  std::memset(MatchMarks, 0, sizeof MatchMarks);
  UnlitMarks = {};
}

}  // namespace vesk::rollback
