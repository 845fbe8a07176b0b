// The stateful pack's resource metadata on a later pass: StatefulReload::Restore over
// the fake host's flag table with a parser of the test's own, and the rescan's check of
// the host's parser and metadata setter.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>

#include "common/data/hash.h"
#include "extra/costume/packs/stateful_reload.h"
#include "tests/extra_costume_packs/mount_host.h"

namespace vesk::extra::test {
namespace {

using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// Counters and switches for the test's parser, reset in each SetUp.
int g_parses = 0;
bool g_parseResult = true;
bool g_parseWrites = true;

// Writes each record's size and following word, as the host's parser does.
bool Parse(const uint8_t* blp) {
  ++g_parses;
  // A refusal returns false and writes nothing. With writes off it returns true but leaves each
  // entry as it was.
  if (!g_parseResult || !g_parseWrites) return g_parseResult;
  uint32_t count = 0;
  // The record count is at offset 4, and records start at 16, 20 bytes apart: id, size, word. Each
  // flag entry is 8 bytes, so id 12's entry is at kFlagTable + 96.
  std::memcpy(&count, blp + 4, 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record[3];
    std::memcpy(record, blp + 16 + 20 * i, sizeof record);
    WriteHostU32(kFlagTable + 8 * record[0], record[1]);
    WriteHostU32(kFlagTable + 8 * record[0] + 4, record[2]);
  }
  return true;
}

void SetEntry(uint32_t id, uint32_t size, uint32_t word) {
  WriteHostU32(kFlagTable + 8 * id, size);
  WriteHostU32(kFlagTable + 8 * id + 4, word);
}

// The hook gets the flag table's address with the host base added, while the test helpers address
// it by kFlagTable alone.
const StatefulReload::Hooks kHooks = {kHostBase + kFlagTable, Parse};

class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    g_parses = 0;
    g_parseResult = true;
    g_parseWrites = true;
    blp_ = Blp({{7000, 64}, {12, 9}, {28762, 3}});
    // The entries start equal to the records, so a test makes exactly the ones it wants differ.
    SetEntry(7000, 64, 0);
    SetEntry(12, 9, 0);
    SetEntry(28762, 3, 0);
  }

  bool Run() { return StatefulReload::Restore(blp_.data(), static_cast<uint32_t>(blp_.size()), kHooks, result_); }

  Bytes blp_;
  StatefulReload::Result result_{};
};

TEST_F(Restore, EveryEntryAlreadyEqualCallsNoParser) {
  // Preset to 99 so the test sees Restore reset the count to 0.
  result_.changed = 99;
  ASSERT_TRUE(Run());
  EXPECT_EQ(g_parses, 0);
  EXPECT_EQ(result_.reason, 0u);
  EXPECT_EQ(result_.recordCount, 3u);
  EXPECT_EQ(result_.changed, 0u);
}

TEST_F(Restore, DifferingEntriesAreWrittenByTheParserAndReadBack) {
  // Two entries differ, so the parser runs once and changed is 2. The read-back shows the values
  // the parser wrote.
  SetEntry(12, 8, 0);
  SetEntry(28762, 3, 1);
  ASSERT_TRUE(Run());
  EXPECT_EQ(g_parses, 1);
  EXPECT_EQ(result_.changed, 2u);
  EXPECT_EQ(vesk::test::ReadHostU32(kFlagTable + 8 * 12), 9u);
  EXPECT_EQ(vesk::test::ReadHostU32(kFlagTable + 8 * 28762 + 4), 0u);
}

TEST_F(Restore, AParserRefusalIsReason6) {
  SetEntry(12, 8, 0);
  g_parseResult = false;
  EXPECT_FALSE(Run());
  EXPECT_EQ(result_.reason, 6u);
  EXPECT_STREQ(StatefulReload::ReasonText(result_.reason), "native BLP parser rejected validated data");
}

TEST_F(Restore, AnEntryStillDifferentAfterTheParserIsReason7WithWhatWasFound) {
  // The parser writes nothing, so entry 12 stays at 8/5. The result reports expected 9/0 against
  // actual 8/5, and changed=1 counts the entries that differed before the parse.
  SetEntry(12, 8, 5);
  g_parseWrites = false;
  EXPECT_FALSE(Run());
  EXPECT_EQ(result_.reason, 7u);
  EXPECT_EQ(result_.resourceId, 12u);
  EXPECT_EQ(result_.expectedSize, 9u);
  EXPECT_EQ(result_.expectedWord, 0u);
  EXPECT_EQ(result_.actualSize, 8u);
  EXPECT_EQ(result_.actualWord, 5u);
  EXPECT_EQ(result_.changed, 1u);
}

struct ListCase {
  const char* label;
  std::function<void(Bytes&)> change;
  uint32_t reason;
  uint32_t resourceId;
};

TEST_F(Restore, RefusesABrokenListWithItsReason) {
  // Offsets for record 1 (id 12) are: id at 36, size at 40, second word at 44, last word at 52.
  // Offset 56 is record 2's id, set to 7000 to repeat record 0. Header and range faults report
  // resource 0. Across all these cases the parser never runs.
  const ListCase cases[] = {
      {"15 bytes", [](Bytes& b) { b.resize(15); }, 1, 0},
      {"magic", [](Bytes& b) { b[3] = 0; }, 1, 0},
      {"count 0", [](Bytes& b) { PutU32(b, 4, 0); }, 1, 0},
      {"count 2048", [](Bytes& b) { PutU32(b, 4, 2048); }, 1, 0},
      {"table offset 15", [](Bytes& b) { PutU32(b, 8, 15); }, 1, 0},
      {"table past the data", [](Bytes& b) { PutU32(b, 8, static_cast<uint32_t>(b.size())); }, 1, 0},
      {"last record cut", [](Bytes& b) { b.pop_back(); }, 1, 0},
      {"id 28,763", [](Bytes& b) { PutU32(b, 36, 28763); }, 2, 28763},
      {"size 0", [](Bytes& b) { PutU32(b, 40, 0); }, 2, 12},
      {"second word 1", [](Bytes& b) { PutU32(b, 44, 1); }, 2, 12},
      {"last word 1", [](Bytes& b) { PutU32(b, 52, 1); }, 2, 12},
      {"duplicate id", [](Bytes& b) { PutU32(b, 56, 7000); }, 3, 7000},
  };
  const Bytes kept = blp_;
  for (const ListCase& c : cases) {
    blp_ = kept;
    c.change(blp_);
    EXPECT_FALSE(Run()) << c.label;
    EXPECT_EQ(result_.reason, c.reason) << c.label;
    EXPECT_EQ(result_.resourceId, c.resourceId) << c.label;
  }
  EXPECT_EQ(g_parses, 0);
}

TEST_F(Restore, AnEntryThatCannotBeWrittenIsReason4) {
  DWORD old = 0;
  // Makes the page holding entry 12 read-only. Every entry still equals its record, yet Restore
  // fails with reason 4 at id 12. The protection is put back before any check can stop the test.
  uint8_t* page = vesk::test::Host((kFlagTable + 8 * 12) & ~0xFFFu);
  ASSERT_TRUE(VirtualProtect(page, 0x1000, PAGE_READONLY, &old));
  const bool restored = Run();
  VirtualProtect(page, 0x1000, old, &old);
  EXPECT_FALSE(restored);
  EXPECT_EQ(result_.reason, 4u);
  EXPECT_EQ(result_.resourceId, 12u);
}

TEST(RestoreReasons, HaveTheirTexts) {
  const char* const texts[] = {"none",
                               "invalid BLP header/range",
                               "invalid raw-resource record",
                               "duplicate resource ID",
                               "metadata destination is not writable",
                               "metadata destination is unreadable",
                               "native BLP parser rejected validated data",
                               "metadata readback differs",
                               "unknown"};
  // Reasons 0 to 8 each have a text, and any other value gives "unknown".
  for (uint32_t reason = 0; reason < 9; ++reason) EXPECT_STREQ(StatefulReload::ReasonText(reason), texts[reason]);
  EXPECT_STREQ(StatefulReload::ReasonText(0xFFFFFFFF), "unknown");
}

// ---- The rescan ----

class Rescan : public PackHostTest {
 protected:
  void SetUp() override {
    PackHostTest::SetUp();
    // A two-resource 990016 pack, laid and preflighted, which every rescan test reuses.
    LayPack(990016, {{7000, 64}, {7001, 5}});
    pack_ = Pack(990016, PackFolder(990016));
    ASSERT_TRUE(PackPreflight(pack_));
    LayHost();
  }
  void TearDown() override {
    UseBlpParserDigestForTests(nullptr);
    PackHostTest::TearDown();
  }

  // The parser's first 131 bytes and their digest, the supported setter, and the flag
  // entries as the pack's records give them.
  void LayHost() {
    // Fills the parser bytes with i × 7 + 1 and installs their FNV-1a 64 digest as the one
    // expected, so the rescan compares the host's bytes against it.
    for (uint32_t i = 0; i < sizeof parser_; ++i) parser_[i] = static_cast<uint8_t>(i * 7 + 1);
    WriteHost(kParser, Bytes(parser_, parser_ + sizeof parser_));
    digest_ = Fnv1a64(parser_, sizeof parser_);
    UseBlpParserDigestForTests(&digest_);
    // It stores [arg2] and [arg2 + 4] at the flag table's two words, host base 0x400000.
    WriteHost(kSetter, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C, 0x8B, 0x10, 0x8B, 0x4D, 0x08, 0x89, 0x14, 0xCD, 0x08,
                        0x87, 0x26, 0x01, 0x8B, 0x40, 0x04, 0x89, 0x04, 0xCD, 0x0C, 0x87, 0x26, 0x01, 0x5D, 0xC3});
    SetEntry(7000, 64, 0);
    SetEntry(7001, 5, 0);
  }

  static constexpr uint32_t kParser = 0x436ED0;
  static constexpr uint32_t kSetter = 0x423570;
  uint8_t parser_[131] = {};
  uint64_t digest_ = 0;
  Pack pack_;
};

TEST_F(Rescan, TheSupportedParserAndSetterLetRestoreRun) {
  // Both entries already match: no parse runs, and the log shows 0/2 with the archive key passed
  // in.
  ASSERT_TRUE(RescanMetadata(pack_, kHostBase, 101));
  EXPECT_TRUE(Logged(
      "Stateful rescan metadata verified: 0/2 records restored at existing archive key 101; no mount, BCM append "
      "or refresh."));
  EXPECT_EQ(Calls().blpParses, 0);
}

TEST_F(Rescan, ADifferingEntryIsRestoredThroughTheHostParser) {
  // Resource 7001's size is set to 6 while its record says 5, so one parse restores one of two.
  WriteHostU32(kFlagTable + 8 * 7001, 6);
  ASSERT_TRUE(RescanMetadata(pack_, kHostBase, 101));
  EXPECT_EQ(Calls().blpParses, 1);
  EXPECT_TRUE(Logged(
      "Stateful rescan metadata verified: 1/2 records restored at existing archive key 101; no mount, BCM append "
      "or refresh."));
}

TEST_F(Rescan, AFailedRestoreLogsItsReasonAndRecord) {
  WriteHostU32(kFlagTable + 8 * 7001, 6);
  Calls().blpParseWrites = false;
  EXPECT_FALSE(RescanMetadata(pack_, kHostBase, 101));
  // The journal masks hexadecimal runs: the 8-digit words, and "eadbac" in "readback".
  EXPECT_TRUE(Logged("Stateful rescan failed: metadata r?k differs; asset=7001 expected=5/? actual=6/?; "
                     "changed=1/2."));
}

TEST_F(Rescan, AnotherParserOrSetterRefuses) {
  // One change each: the last parser byte, two setter bytes, or the expected digest cleared.
  // LayHost rewrites the host first, so changes never add up.
  const std::function<void()> changes[] = {
      [&] { WriteHost(kParser + 130, {0xFF}); },
      [&] { WriteHost(kSetter + 14, {0x0C}); },
      [&] { WriteHost(kSetter + 29, {0xC2}); },
      [&] { UseBlpParserDigestForTests(nullptr); },
  };
  for (const auto& change : changes) {
    LayHost();
    change();
    EXPECT_FALSE(RescanMetadata(pack_, kHostBase, 101));
    EXPECT_TRUE(Logged("Stateful rescan refused: native BLP parser or metadata setter signature differs."));
  }
}

}  // namespace
}  // namespace vesk::extra::test
