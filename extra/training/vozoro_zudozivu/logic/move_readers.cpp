/*
 * Finds a move's record, frame entry, script and property list by following 32-bit host pointers
 * from fixed tables, and walks a move script to count its frames up to the marked point. Reads go
 * through U32At, U16At, S16At or ReadHostChecked, which turn a failed read into 0, a chosen
 * unknown value or false, so callers test for 0 or -1. MoveScript joins MoveRecordAt to
 * MoveScriptAt through the record's script id. ScriptFrameCount steps with ScriptNextInstruction,
 * which takes most opcode lengths from ScriptOpcodeLength.
 */
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"

#include <algorithm>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// Host values: 32-bit pointers, addresses that wrap as the host's own do.
uint32_t U32At(uint32_t address) {
  uint32_t value = 0;
  return ReadHostChecked(address, &value, sizeof value) ? value : 0;
}

// The default 0xFFFF equals kOpEnd, so an opcode that cannot be read ends a script walk.
uint16_t U16At(uint32_t address, uint16_t unknown = 0xFFFF) {
  uint16_t value = 0;
  return ReadHostChecked(address, &value, sizeof value) ? value : unknown;
}

bool S16At(uint32_t address, int16_t* value) { return ReadHostChecked(address, value, sizeof *value); }

uint32_t Table(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

uint32_t SlotField(uint32_t slot, uint32_t field) { return Table(GameMoveBlocks + kMoveBlockSize * slot + field); }

// Record groups 0, 1, 2, 4 and 5 map to entries 0..4 of the slot's group table; group 3
// is the shared one.
uint32_t GroupEntry(uint32_t group) { return group < kSharedGroup ? group : group - 1; }

// Ids 24000 to 31999 (group 3) are the shared ones.
bool IsShared(uint32_t id) { return id / kMovesPerGroup == kSharedGroup; }

// The base the property offsets of a move count from.
uint32_t MoveDataBase(uint32_t slot, uint32_t id) {
  // Both branches read twice: a table word gives a pointer, and the word it points at is the base.
  const uint32_t pointer = IsShared(id) ? U32At(Table(GameCommonMoveBase)) : U32At(Table(GameMovePointers) + 4 * slot);
  return U32At(pointer);
}

// Opcodes 0xA0..0xAF carry their length inline; these four are the ones with a base.
bool InlineBase(uint16_t op, uint32_t* base) {
  switch (op) {
    case 0xA0: *base = 6; return true;
    case 0xA1:
    case 0xAA: *base = 2; return true;
    case 0xAF: *base = 7; return true;
    default: return false;
  }
}

// State of one count: total holds counted frames, last the latest frame value reached, pending a
// mark value the marked point may return instead (-1 when none), absolute whether opcode 1 has
// been seen.
struct FrameWalk {
  int32_t total = 0;
  int32_t last = 0;
  int32_t pending = -1;
  bool absolute = false;
  int32_t divider = 0;  // set by opcode 8 for the instruction after it only
};

void FrameMark(FrameWalk& walk, uint32_t at, int32_t divider) {
  int16_t read = -1;
  const int32_t v = S16At(at + 4, &read) ? read : -1;
  // With a divider the gap to the mark counts in steps rounded up: last 0, v 10, divider 3 adds
  // (10 - 0 - 1 + 3) / 3 = 4.
  if (divider != 0 && walk.last < v) {
    walk.total += (v - walk.last - 1 + divider) / divider;
    walk.last = v;
    walk.pending = -1;
    return;
  }
  // Without a divider, or when the mark does not move forward, nothing is added; the value waits
  // as pending, and after opcode 1 it also becomes the new last.
  walk.pending = v;
  if (walk.absolute) walk.last = v;
}

void AbsoluteFrame(FrameWalk& walk, uint32_t at) {
  int16_t read = -1;
  const int32_t v = S16At(at + 2, &read) ? read : -1;
  // Only forward gaps count: last 5 and v 12 add 7, while a lower value adds nothing but still
  // resets last.
  walk.total += std::max(0, v - walk.last);
  walk.absolute = true;
  walk.last = v;
  walk.pending = -1;
}

void Divider(FrameWalk& walk, uint32_t at) {
  int16_t value = 0;
  // Taken only when the word after the value is 0 and the value is at least 2; an unreadable word
  // reads 0xFFFF and fails the test.
  if (U16At(at + 4) == 0 && S16At(at + 2, &value) && value >= 2) walk.divider = value;
  walk.pending = -1;
}

}  // namespace

bool ReadHostChecked(uintptr_t address, void* buffer, size_t size) {
  // Addresses below 0x10000 are refused before any read is tried.
  if (address < kLowestReadable) return false;
  return GuardedRead(buffer, address, size);
}

uint32_t MoveRecordAt(uint32_t slot, uint32_t id) {
  // Ids above 47999 lie outside the six groups of 8000.
  if (id > kLastMoveId) return 0;
  const uint32_t index = id % kMovesPerGroup;
  if (IsShared(id)) {
    const uint32_t records = U32At(Table(GameCommonMoveRecords));
    return records == 0 ? 0 : records + kMoveRecordSize * index;
  }
  const uint32_t groups = U32At(SlotField(slot, kRecordGroupField));
  const uint32_t pointer = U32At(Table(GameMovePointers) + 4 * slot);
  // A pointer below 0x10000 is not followed, which leaves the record unknown.
  const uint32_t base = pointer >= kLowestReadable ? U32At(pointer) : 0;
  if (groups == 0 || base == 0) return 0;
  // Example: id 16005 is group 2, index 5, at base + groups[2] + 60; id 32010 is group 4, read
  // from groups entry 3, at base + groups[3] + 120.
  const uint32_t groupOffset = U32At(groups + 4 * GroupEntry(id / kMovesPerGroup));
  return base + groupOffset + kMoveRecordSize * index;
}

uint32_t MoveFrameSum(uint32_t slot, uint32_t id) {
  const uint32_t table = U32At(SlotField(slot, kFrameTableField));
  // Only ids below 16000 have a frame entry; ids from 8000 shift down by 7663, so id 8000 uses
  // entry 337.
  if (table == 0 || id >= 2 * kMovesPerGroup) return 0;
  const uint32_t index = id < kMovesPerGroup ? id : id - kSecondFrameGroupShift;
  const uint32_t entry = table + kFrameEntrySize * index;
  return static_cast<uint32_t>(U16At(entry)) + U16At(entry + 2);
}

uint32_t MoveScriptAt(uint32_t slot, uint32_t scriptId) {
  // Script ids below 8192 use the slot's own tables, the rest the shared ones; both are masked to
  // 13 bits, so 8200 looks up key 8 in the shared tables.
  const bool own = scriptId < kSharedScriptIds;
  const uint32_t pointers = U32At(own ? SlotField(slot, kScriptPointerField) : Table(GameSharedScriptPointers));
  const uint32_t keys = U32At(own ? SlotField(slot, kScriptKeyField) : Table(GameSharedScriptKeys));
  if (pointers == 0) return 0;
  const uint32_t k = scriptId & kScriptIdMask;
  // With no key table the masked id indexes the pointers directly, up to 1023; otherwise the
  // matching key's position is the pointer's index, and the end key stops the search.
  if (keys == 0) return k > kDirectScriptIds ? 0 : U32At(pointers + 4 * k);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kScriptKeys); ++i) {
    const uint32_t key = U32At(keys + 4 * i);
    if (key == k) return U32At(pointers + 4 * i);
    if (key == kEndKey) return 0;
  }
  return 0;
}

int32_t ScriptOpcodeLength(uint16_t opcode) {
  // Entries are 4 bytes: a u16 opcode, then its s16 argument-word count, up to the 0xFFFE end
  // entry.
  const uint32_t table = Table(GameScriptOpcodeTable);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kOpcodeEntries); ++i) {
    const uint16_t entry = U16At(table + 4 * i);
    if (entry == kOpTableEnd) return 0;
    if (entry != opcode) continue;
    int16_t count = 0;
    return S16At(table + 4 * i + 2, &count) ? count : -1;
  }
  return 0;
}

uint32_t ScriptNextInstruction(uint32_t address) {
  const uint16_t op = U16At(address);
  uint32_t base = 0;
  // The word after an inline opcode is a count n, and the instruction spans base + 2n words: 0xA1
  // with n 3 is 2 + 6 = 8 words, so the next one is 16 bytes on. A negative n keeps only bits 1..8
  // of 2n, and an unreadable n counts as 0x1FE.
  if (InlineBase(op, &base)) {
    uint16_t n = 0;
    uint32_t words = 0x1FE;
    if (ReadHostChecked(address + 2, &n, sizeof n)) {
      const uint16_t doubled = static_cast<uint16_t>(2 * n);
      words = static_cast<int16_t>(n) >= 0 ? doubled : (doubled & 0x1FEu);
    }
    return address + 2 * (base + words);
  }
  if (op == kOpEnd) return 0;
  // Other opcodes span one opcode word plus their table count of argument words.
  return address + 2 + 2 * static_cast<uint32_t>(ScriptOpcodeLength(op));
}

int32_t ScriptFrameCount(uint32_t script) {
  if (script == 0) return -1;
  FrameWalk walk;
  uint32_t at = script;
  for (int i = 0; i < kScriptInstructions; ++i) {
    if (at < kLowestReadable) return -1;
    const uint16_t op = U16At(at);
    // The divider is taken out and cleared before the switch, so it reaches only the instruction
    // right after opcode 8.
    const int32_t divider = walk.divider;
    walk.divider = 0;
    switch (op) {
      case kOpFrameMark: FrameMark(walk, at, divider); break;
      case kOpAbsoluteFrame: AbsoluteFrame(walk, at); break;
      case kOpDivider: Divider(walk, at); break;
      // A pending mark above 0 wins over the running total.
      case kOpMarkedPoint: return walk.pending > 0 ? walk.pending : walk.total;
      case kOpEnd: return -1;
      // Other opcodes drop the pending value, so only a mark directly before the marked point can
      // be returned.
      default: walk.pending = -1; break;
    }
    at = ScriptNextInstruction(at);
    if (at == 0) return -1;
  }
  // No marked point within 2000 instructions counts as unknown.
  return -1;
}

uint32_t MoveScript(uint32_t slot, uint32_t id) {
  const uint32_t record = MoveRecordAt(slot, id);
  uint16_t script = 0;
  if (record == 0 || !ReadHostChecked(record + kRecordScript, &script, sizeof script)) return 0;
  return MoveScriptAt(slot, script);
}

int32_t MoveScriptFrames(uint32_t slot, uint32_t id) { return ScriptFrameCount(MoveScript(slot, id)); }

bool MovePropertyValue(uint32_t slot, uint32_t id, uint32_t key, uint32_t* value) {
  const uint32_t record = MoveRecordAt(slot, id);
  if (record == 0) return false;
  const uint32_t offset = U32At(record + kRecordProperties);
  if (offset == 0) return false;
  const uint32_t base = MoveDataBase(slot, id);
  if (base == 0) return false;
  // Entries are 8 bytes, a u32 key then its u32 value, from the move data base plus the record's
  // offset; unreadable entries are skipped, the end key stops the search, and a null value only
  // tests for the key.
  for (uint32_t i = 0; i < static_cast<uint32_t>(kPropertyEntries); ++i) {
    const uint32_t at = base + offset + kPropertyEntrySize * i;
    uint32_t entry = 0;
    if (!ReadHostChecked(at, &entry, sizeof entry)) continue;
    if (entry == kEndKey) return false;
    if (entry != key) continue;
    return value == nullptr || ReadHostChecked(at + 4, value, sizeof *value);
  }
  return false;
}

bool MoveHasProperty(uint32_t slot, uint32_t id, uint32_t key) { return MovePropertyValue(slot, id, key, nullptr); }

bool MoveHasPropertyPair(uint32_t slot, uint32_t id) {
  return MoveHasProperty(slot, id, kPunishPropertyA) && MoveHasProperty(slot, id, kPunishPropertyB);
}

}  // namespace vesk::extra::VozoroZudozivu
