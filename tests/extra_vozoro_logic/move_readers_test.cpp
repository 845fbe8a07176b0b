// The move-data readers over synthetic move tables laid at the host's offsets: which
// record, frame sum, script and property each finds, and where each says "unknown".
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

using test::Host;
using test::WriteHostU32;

// Free host memory for the synthetic tables, and their host addresses.
constexpr uint32_t kData = 0x2100000;
// SetUp clears this much of host memory at kData before each test.
constexpr uint32_t kDataSize = 0x80000;
// The opcode table is written over the host's own table address, where the readers look it up.
constexpr uint32_t kOpcodes = GameScriptOpcodeTable;
// The host address of an offset, cut to 32 bits, as stored in the host's pointer fields.
uint32_t At(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

void WriteU16(uint32_t offset, uint16_t value) { std::memcpy(Host(offset), &value, sizeof value); }
void WriteWords(uint32_t offset, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) WriteU16(offset + 2 * static_cast<uint32_t>(i), words[i]);
}
// Host offset of a field in a slot's move block; blocks are kMoveBlockSize apart from
// GameMoveBlocks.
uint32_t Slot(uint32_t slot, uint32_t field) { return GameMoveBlocks + kMoveBlockSize * slot + field; }

class MoveReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(Host(kData), 0, kDataSize);
    // Zeroes every move pointer up to and including the 4-byte shared-record pointer, so each test
    // starts with no tables.
    std::memset(Host(GameMovePointers), 0, GameCommonMoveRecords + 4 - GameMovePointers);
    std::memset(Host(GameCommonMoveBase), 0, 4);
    // Opcode table: 0 and 8 take two argument words, 1 and 0x30 one, 0x21 none.
    const std::vector<uint16_t> table = {0x00, 2, 0x01, 1, 0x08, 2, 0x21, 0, 0x30, 1, 0xFFFE, 0};
    WriteWords(kOpcodes, table);
  }
};

// Scripts are written at kData in words: {op, args...}.
int32_t Frames(const std::vector<uint16_t>& words) {
  // Only the given words are written; any longer script from an earlier case must be cleared by
  // the caller, as the cases loop does.
  WriteWords(kData, words);
  return ScriptFrameCount(At(kData));
}

TEST_F(MoveReaders, ScriptFrameCountTakesTheMarkRightBeforePointOrTheTotal) {
  struct Case {
    const char* what;
    std::vector<uint16_t> words;
    int32_t frames;
  };
  // "mark right before 0x21": op 1 sets 10, op 0 marks 15 just before the point, so 15. With op
  // 0x30 in between, the mark no longer counts and the total, 10, is returned.
  const Case cases[] = {
      {"mark right before 0x21", {0x01, 10, 0x00, 0, 15, 0x21}, 15},
      {"another op between", {0x01, 10, 0x00, 0, 15, 0x30, 7, 0x21}, 10},
      {"mark 0 is not positive", {0x01, 10, 0x00, 0, 0, 0x21}, 10},
      {"absolute frames add up", {0x01, 10, 0x01, 25, 0x01, 20, 0x21}, 25},
      // 4 -> 10 in steps of 3 frames: (10 - 4 - 1 + 3) / 3 = 2.
      {"divider on the next mark", {0x01, 4, 0x08, 3, 0, 0x00, 0, 10, 0x21}, 6},
      {"divider for one instruction only", {0x01, 4, 0x08, 3, 0, 0x30, 1, 0x00, 0, 10, 0x21}, 10},
      {"divider needs a zero second word", {0x01, 4, 0x08, 3, 1, 0x00, 0, 10, 0x30, 0, 0x21}, 4},
      {"end first", {0xFFFF, 0x01, 4, 0x21}, -1},
      {"end before the point", {0x01, 4, 0xFFFF, 0x21}, -1},
      {"inline length skipped", {0x01, 3, 0xA1, 1, 0x21, 0x21, 0xFFFF}, -1},
  };
  for (const Case& c : cases) {
    // Clears the first 0x1000 bytes so words left by a longer earlier case cannot extend this
    // script.
    std::memset(Host(kData), 0, 0x1000);
    EXPECT_EQ(Frames(c.words), c.frames) << c.what;
  }
  // Address 0 gives -1 rather than a read.
  EXPECT_EQ(ScriptFrameCount(0), -1);
}

TEST_F(MoveReaders, ScriptFrameCountGivesUpAfterTwoThousandInstructions) {
  std::vector<uint16_t> words;
  // Each 0x30 instruction takes one argument, so each pair is one instruction and none sets
  // frames: a script with 1999 of them plus the point ends at instruction 2000 with 0 frames.
  for (int i = 0; i < 1999; ++i) words.insert(words.end(), {0x30, 0});
  std::vector<uint16_t> within = words;
  within.push_back(0x21);
  EXPECT_EQ(Frames(within), 0) << "the 2000th instruction is the point";
  words.insert(words.end(), {0x30, 0, 0x21});
  EXPECT_EQ(Frames(words), -1) << "the point is the 2001st";
}

TEST_F(MoveReaders, NextInstructionReadsInlineLengthsAndTheOpcodeTable) {
  struct Case {
    std::vector<uint16_t> words;
    int64_t advance;  // bytes; -1 = end
  };
  // Inline opcodes 0xA0 to 0xAF advance by their own header of words plus (2n) & 0x1FE words from
  // the second word; 0xA0 with 2 gives 6 + 4 words, 20 bytes. Other opcodes take one word plus the
  // table's count: 0x00 takes 3 words (6 bytes). An opcode not in the table takes one word (2
  // bytes), and 0xFFFF gives 0.
  const Case cases[] = {
      {{0xA0, 2}, 2 * (6 + 4)},  {{0xA1, 3}, 2 * (2 + 6)},      {{0xAA, 0}, 2 * 2},
      {{0xAF, 1}, 2 * (7 + 2)},  {{0xA1, 0xFFFF}, 2 * (2 + 0x1FE)},  // (2n) & 0x1FE for a negative n
      {{0xA1, 0x8001}, 2 * (2 + 2)},                              // 0x10002 & 0x1FE
      {{0xA5, 9}, 2},            // not an inline opcode, not in the table: no arguments
      {{0x00, 1, 2}, 6},         {{0x30, 1}, 4},  {{0xFFFF}, -1},
  };
  for (const Case& c : cases) {
    WriteWords(kData, c.words);
    const uint32_t next = ScriptNextInstruction(At(kData));
    // A zero result stands for the script's end and is checked as -1.
    EXPECT_EQ(next == 0 ? -1 : static_cast<int64_t>(next) - At(kData), c.advance) << std::hex << c.words[0];
  }
  EXPECT_EQ(ScriptOpcodeLength(0x08), 2);
  EXPECT_EQ(ScriptOpcodeLength(0x77), 0);
}

TEST_F(MoveReaders, MoveRecordAtWalksTheGroupsAndTheSharedRecords) {
  const uint32_t slot = 2;
  const uint32_t groups = kData;
  const uint32_t basePointer = kData + 0x100;
  const uint32_t base = 0x10000000;
  const uint32_t shared = 0x20000000;
  // Group k's offset from the base is 0x1000 * (k + 1).
  for (uint32_t k = 0; k < 5; ++k) WriteHostU32(groups + 4 * k, 0x1000 * (k + 1));
  WriteHostU32(Slot(slot, kRecordGroupField), At(groups));
  WriteHostU32(GameMovePointers + 4 * slot, At(basePointer));
  WriteHostU32(basePointer, base);
  WriteHostU32(GameCommonMoveRecords, shared);
  struct Case {
    uint32_t slot, id, record;
  };
  // Ids go in slices of 8000 with records 12 bytes apart: id 8001 is slice 1, record 1, so base +
  // 0x2000 + 12. Slice 3 (24000 to 31999) reads the shared records instead, and the slices after
  // it use one group entry back: 32000 lands at group 3's 0x4000. 48000 is past the last group.
  // Slot 0 has no group table, so only its shared ids resolve.
  for (const Case c : {Case{slot, 5, base + 0x1000 + 60}, Case{slot, 8001, base + 0x2000 + 12},
                       Case{slot, 23999, base + 0x3000 + 12 * 7999}, Case{slot, 32000, base + 0x4000},
                       Case{slot, 47999, base + 0x5000 + 12 * 7999}, Case{slot, 48000, 0},
                       Case{slot, 24000, shared}, Case{slot, 31999, shared + 12 * 7999},
                       Case{0, 24005, shared + 60}, Case{0, 5, 0}}) {
    EXPECT_EQ(MoveRecordAt(c.slot, c.id), c.record) << c.slot << "/" << c.id;
  }
  WriteHostU32(Slot(slot, kRecordGroupField), 0);
  EXPECT_EQ(MoveRecordAt(slot, 5), 0u) << "zero group table";
  EXPECT_EQ(MoveRecordAt(slot, 24005), shared + 60) << "the shared group needs no group table";
  // With no shared-record pointer, shared ids give 0 as well.
  WriteHostU32(GameCommonMoveRecords, 0);
  EXPECT_EQ(MoveRecordAt(slot, 24005), 0u);
}

TEST_F(MoveReaders, MoveFrameSumAddsTheEntryInTheFirstTwoGroups) {
  const uint32_t frames = kData;
  // Frame entries are 16 bytes, and the sum adds their first two 16-bit words: move 7 is 20 + 5 =
  // 25. Move 8010 is read at entry 8010 - 7663 = 347, giving 3 + 4 = 7. 16000 finds nothing, and
  // slot 0 has no frame table.
  WriteHostU32(Slot(1, kFrameTableField), At(frames));
  WriteU16(frames + 16 * 7, 20);
  WriteU16(frames + 16 * 7 + 2, 5);
  WriteU16(frames + 16 * (8010 - 7663), 3);
  WriteU16(frames + 16 * (8010 - 7663) + 2, 4);
  EXPECT_EQ(MoveFrameSum(1, 7), 25u);
  EXPECT_EQ(MoveFrameSum(1, 8010), 7u);
  EXPECT_EQ(MoveFrameSum(1, 16000), 0u);
  EXPECT_EQ(MoveFrameSum(0, 7), 0u) << "no frame table";
}

TEST_F(MoveReaders, MoveScriptAtIndexesDirectlyOrThroughKeys) {
  const uint32_t pointers = kData;
  const uint32_t keys = kData + 0x10000;
  // Without a key table, ids up to 1023 index the pointer table directly.
  WriteHostU32(Slot(0, kScriptPointerField), At(pointers));
  WriteHostU32(pointers + 4 * 1023, 0x11111111);
  WriteHostU32(pointers + 4 * 5, 0x22222222);
  EXPECT_EQ(MoveScriptAt(0, 1023), 0x11111111u);
  EXPECT_EQ(MoveScriptAt(0, 1024), 0u) << "direct indexing stops at 1023";
  // With a key table, an id's position among the keys picks the pointer: 1024 is the second key,
  // so pointers[1]. 41 is not found before kEndKey.
  WriteHostU32(Slot(0, kScriptKeyField), At(keys));
  WriteHostU32(keys, 40);
  WriteHostU32(keys + 4, 1024);
  WriteHostU32(keys + 8, kEndKey);
  WriteHostU32(pointers + 4, 0x33333333);
  EXPECT_EQ(MoveScriptAt(0, 1024), 0x33333333u);
  EXPECT_EQ(MoveScriptAt(0, 41), 0u) << "past the end key";
  // Ids from 8192 go to the shared pointer table: 8192 + 5 reads its entry 5.
  WriteHostU32(GameSharedScriptPointers, At(pointers));
  EXPECT_EQ(MoveScriptAt(0, 8192 + 5), 0x22222222u) << "shared tables, direct";
}

TEST_F(MoveReaders, MoveHasPropertyWalksTheListUpToItsEnd) {
  const uint32_t slot = 1;
  const uint32_t groups = kData;
  const uint32_t basePointer = kData + 0x100;
  const uint32_t records = kData + 0x1000;
  const uint32_t properties = kData + 0x4000;
  WriteHostU32(Slot(slot, kRecordGroupField), At(groups));
  WriteHostU32(GameMovePointers + 4 * slot, At(basePointer));
  WriteHostU32(basePointer, At(records));
  // The record stores its property list as an offset from the base. Entries are 8 bytes, {key,
  // value}, and are read until kEndKey, so 99 after the end is never found.
  WriteHostU32(records + 12 * 9 + kRecordProperties, properties - records);
  const uint32_t list[] = {7, 125, 336, kEndKey, 99};
  for (uint32_t i = 0; i < 5; ++i) WriteHostU32(properties + 8 * i, list[i]);
  // The record of move 9 is at base + 108, its list at base + (properties - records).
  EXPECT_TRUE(MoveHasProperty(slot, 9, 125));
  EXPECT_TRUE(MoveHasPropertyPair(slot, 9));
  EXPECT_FALSE(MoveHasProperty(slot, 9, 99)) << "after the end key";
  EXPECT_FALSE(MoveHasProperty(slot, 10, 125)) << "no property offset";
  // The value is the second word of the matching entry.
  WriteHostU32(properties + 8 * 1 + 4, 77);
  uint32_t value = 0;
  EXPECT_TRUE(MovePropertyValue(slot, 9, 125, &value));
  EXPECT_EQ(value, 77u);
  EXPECT_FALSE(MovePropertyValue(slot, 9, 99, &value)) << "after the end key";
  // The pair check holds while the list's second and third keys are 125 and 336, and fails once
  // the third becomes 4.
  WriteHostU32(properties + 8 * 2, 4);
  EXPECT_FALSE(MoveHasPropertyPair(slot, 9));
}

TEST(HostChecked, RefusesLowAddressesAndUnmappedOnes) {
  uint32_t value = 7;
  // Both low addresses are refused without a read.
  EXPECT_FALSE(ReadHostChecked(0xFFFC, &value, sizeof value));
  EXPECT_FALSE(ReadHostChecked(0x10, &value, sizeof value));
  // A reserved page with no access is refused too; only committed host memory reads back.
  void* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
  EXPECT_FALSE(ReadHostChecked(reinterpret_cast<uintptr_t>(reserved), &value, sizeof value));
  VirtualFree(reserved, 0, MEM_RELEASE);
  test::WriteHostU32(0x2100000, 0x1234);
  EXPECT_TRUE(ReadHostChecked(HostAt(0x2100000), &value, sizeof value));
  EXPECT_EQ(value, 0x1234u);
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
