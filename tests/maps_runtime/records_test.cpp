// Binding records: native entries whose record matches a console pattern are pointed at
// the console stage's replacement record of the same index.
#include <string>

#include "maps/extra_stages/runtime/node_runtime.h"
#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

constexpr uint32_t kListAt = 0x1D60000;
constexpr uint32_t kRecordsAt = 0x1D70000;
constexpr uint32_t kNamesAt = 0x1D78000;
constexpr uint32_t kUnmapped = 0x8000;  // the never-mapped low pages
// The stage byte written at host+0x120; with 23 the list is left alone.
constexpr uint8_t kTitanStage = 28;

class RecordsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    LayHost(4);
    Clear();
    vesk::test::Host(kHostAt + 0x120)[0] = kTitanStage;
  }
  void TearDown() override {
    Clear();
    RuntimeTest::TearDown();
  }
  // 440 bytes are 22 records of 20 bytes, matching names_.
  static void Clear() {
    std::memset(TableBytes(StageTable::ConsoleTITANBindingSpecs).data(), 0, 440);
    std::memset(TableBytes(StageTable::ConsoleTITANBindingRecords).data(), 0, 440);
  }
  // Pattern i: its name (kept by the test) and words.
  void PutPattern(uint32_t i, const std::string& name, uint32_t w0, uint32_t w2 = 2, uint32_t w3 = 3, uint32_t w4 = 4) {
    names_[i] = name;
    const uint32_t words[5] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(names_[i].c_str())), w0, w2, w3, w4};
    std::memcpy(TableBytes(StageTable::ConsoleTITANBindingSpecs).data() + 20 * i, words, sizeof words);
  }
  // Native record r with its name in host memory.
  static uint32_t PutRecord(uint32_t r, const std::string& name, uint32_t w0, uint32_t w2 = 2, uint32_t w3 = 3,
                            uint32_t w4 = 4) {
    // Names are 0x80 bytes apart, room for the 64-character case and its terminator.
    const uint32_t nameAt = kNamesAt + 0x80 * r;
    std::memcpy(vesk::test::Host(nameAt), name.c_str(), name.size() + 1);
    const uint32_t words[5] = {w0, Address(nameAt), w2, w3, w4};
    std::memcpy(vesk::test::Host(kRecordsAt + 20 * r), words, sizeof words);
    return Address(kRecordsAt + 20 * r);
  }
  // A native list of count entries, each naming record (or the given pointer); size
  // in bytes may differ from 24 x count.
  static void PutList(uint32_t count, uint32_t record, uint32_t bytes = 0) {
    for (uint32_t e = 0; e < count; ++e) {
      std::memset(vesk::test::Host(kListAt + 24 * e), 0x5A, 24);
      vesk::test::WriteHostU32(kListAt + 24 * e + 0x0C, record);
    }
    vesk::test::WriteHostU32(kHostAt + 0x124, Address(kListAt));
    vesk::test::WriteHostU32(kHostAt + 0x128, Address(kListAt) + (bytes ? bytes : 24 * count));
  }
  static uint32_t EntryRecord(uint32_t e) { return vesk::test::ReadHostU32(kListAt + 24 * e + 0x0C); }
  // The address of replacement record i inside the console records table.
  static uint32_t Replacement(uint32_t i) {
    return static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(TableBytes(StageTable::ConsoleTITANBindingRecords).data() + 20 * i));
  }
  std::string names_[22];
};

TEST_F(RecordsTest, ListLengthLimits) {
  struct Case {
    uint32_t entries, bytes;
    bool used;
  };
  // 256 entries (6144 bytes) are bound, while 257 entries, 6146 bytes and 47 bytes (not a whole
  // number of entries) are left alone.
  const Case cases[] = {{1, 0, true}, {256, 0, true}, {257, 0, false}, {256, 6146, false}, {2, 47, false},
                        {0, 0, false}};
  for (const Case& c : cases) {
    PutPattern(4, "wheel", 11);
    const uint32_t record = PutRecord(0, "wheel", 11);
    PutList(c.entries ? c.entries : 1, record, c.bytes);
    // Zero entries: one entry is laid so it can be checked, then the end is set to the begin.
    if (c.entries == 0) vesk::test::WriteHostU32(kHostAt + 0x128, Address(kListAt));
    BindConsoleRecords(HostObject(), 0);
    const uint32_t last = c.entries ? c.entries - 1 : 0;
    EXPECT_EQ(EntryRecord(0), c.used ? Replacement(4) : record) << c.entries << " " << c.bytes;
    EXPECT_EQ(EntryRecord(last), c.used ? Replacement(4) : record) << c.entries << " " << c.bytes;
  }
}

TEST_F(RecordsTest, OnlyTheRecordWordChanges) {
  PutPattern(0, "wheel", 11);
  PutList(1, PutRecord(0, "wheel", 11));
  BindConsoleRecords(HostObject(), 0);
  std::vector<uint8_t> expected(24, 0x5A);
  const uint32_t replacement = Replacement(0);
  std::memcpy(expected.data() + 0x0C, &replacement, 4);
  // The 0x5A filler shows that nothing besides the word at +0x0C is written.
  EXPECT_EQ(vesk::test::ReadHost(kListAt, 24), expected);
}

TEST_F(RecordsTest, WhichPatternMatches) {
  struct Case {
    const char* what;
    std::string patternName, recordName;
    uint32_t recordW3;
    bool matches;
  };
  const std::string name63(63, 'n'), name64(64, 'n');
  // A match needs equal names and equal words; a 63-character name matches, while a 64-character
  // one does not.
  const Case cases[] = {
      {"equal", "barrel", "barrel", 3, true},
      {"other word", "barrel", "barrel", 9, false},
      {"longer record name", "barrel", "barrels", 3, false},
      {"63 characters", name63, name63, 3, true},
      {"64 characters", name64, name64, 3, false},
  };
  for (const Case& c : cases) {
    Clear();
    PutPattern(7, c.patternName, 11);
    const uint32_t record = PutRecord(0, c.recordName, 11, 2, c.recordW3);
    PutList(1, record);
    BindConsoleRecords(HostObject(), 0);
    EXPECT_EQ(EntryRecord(0), c.matches ? Replacement(7) : record) << c.what;
  }
}

// Patterns 3 and 5 both match; the lower index in table order is used.
TEST_F(RecordsTest, FirstMatchingPatternWins) {
  PutPattern(3, "gate", 5);
  PutPattern(5, "gate", 5);
  PutList(1, PutRecord(0, "gate", 5));
  BindConsoleRecords(HostObject(), 0);
  EXPECT_EQ(EntryRecord(0), Replacement(3));
}

TEST_F(RecordsTest, UnreadableRecordsAreSkipped) {
  PutPattern(0, "wheel", 11);
  const uint32_t good = PutRecord(0, "wheel", 11);
  PutRecord(1, "wheel", 11);
  // Record 1's name word, so its name cannot be read.
  vesk::test::WriteHostU32(kRecordsAt + 20 + 4, kUnmapped);  // its name unreadable
  PutList(4, good);
  vesk::test::WriteHostU32(kListAt + 0x0C, kUnmapped);
  vesk::test::WriteHostU32(kListAt + 24 + 0x0C, 0);
  vesk::test::WriteHostU32(kListAt + 48 + 0x0C, Address(kRecordsAt + 20));
  // Entries 0 to 2 are an unmapped record, a null record and a record with an unreadable name; all
  // stay, and entry 3 is still bound, so a skip does not end the walk.
  BindConsoleRecords(HostObject(), 0);
  EXPECT_EQ(EntryRecord(0), kUnmapped);
  EXPECT_EQ(EntryRecord(1), 0u);
  EXPECT_EQ(EntryRecord(2), Address(kRecordsAt + 20));
  EXPECT_EQ(EntryRecord(3), Replacement(0));
}

TEST_F(RecordsTest, OtherStageOrKindLeavesTheListAlone) {
  PutPattern(0, "wheel", 11);
  const uint32_t record = PutRecord(0, "wheel", 11);
  PutList(1, record);
  vesk::test::Host(kHostAt + 0x120)[0] = 23;
  BindConsoleRecords(HostObject(), 0);
  EXPECT_EQ(EntryRecord(0), record);
  // A kind other than 0 also leaves the list alone.
  BindConsoleRecords(HostObject(), 4);
  EXPECT_EQ(EntryRecord(0), record);
  // A null host must return without touching memory.
  BindConsoleRecords(0, 0);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
