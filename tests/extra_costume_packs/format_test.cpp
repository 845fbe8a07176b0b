// The four pack formats decoded from bytes, each rule broken once, limits on both sides.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "extra/costume/packs/pack_format.h"
#include "tests/extra_costume_packs/pack_builder.h"

namespace vesk::extra::test {
namespace {

// One parameter row. The label is what PrintTo shows in failure messages, change edits the freshly
// built bytes, and accepted is the expected parse result.
struct Case {
  std::string label;
  std::function<void(Bytes&)> change;
  bool accepted;
};

// Found by gtest through argument-dependent lookup, so a failing row prints its label rather than
// a dump of the lambda.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// ---- Costume list ----

const std::vector<BcmEntry> kTwoEntries = {BcmEntry{}, BcmEntry{46, 59, 4, {{63, 31}, {0, 1}}}};

// The pack number given here, 990015, is a pack without the zero-byte allowance of 990016.
TEST(BcmFormat, AcceptsTheBuiltListAndReportsItsHeader) {
  const std::optional<BcmList> list = ParseBcm(Bcm(7, kTwoEntries), 990015);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->version, 7);
  EXPECT_EQ(list->listType, 0);
  EXPECT_EQ(list->entryCount, 2);
}

class BcmRule : public ::testing::TestWithParam<Case> {};

TEST_P(BcmRule, DecidesAsTheFormatSays) {
  // Header: version at 0, list type at 1, count at 2, reserved at 3, a check word at 4. Each entry
  // is kind, slot, form and pair count, then 2 bytes per pair. The default entry has one pair (6
  // bytes), so its pair count is at 11 and its pair at 12 and 13. The second entry's kind is at 14
  // and its pairs from 18.
  Bytes bytes = Bcm(7, kTwoEntries);  // entries at 8 (6 bytes) and 14 (8 bytes), 22 bytes in all
  GetParam().change(bytes);
  EXPECT_EQ(ParseBcm(bytes, 990015).has_value(), GetParam().accepted);
}

// Bounds these rows pin: version 3 to 10, list type 0, a nonzero count matching the entries,
// reserved 0, and entries ending exactly at the file's end. Kind at most 46, slot at most 59, form
// 1 to 4, 1 to 8 pairs, pair first byte below 64, second 1 to 31; the check word is not checked.
// Test names use the row index because labels hold spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, BcmRule,
    ::testing::Values(Case{"version 2", [](Bytes& b) { b[0] = 2; }, false},
                      Case{"version 3", [](Bytes& b) { b[0] = 3; }, true},
                      Case{"version 10", [](Bytes& b) { b[0] = 10; }, true},
                      Case{"version 11", [](Bytes& b) { b[0] = 11; }, false},
                      Case{"list type 1", [](Bytes& b) { b[1] = 1; }, false},
                      Case{"list type 0x80", [](Bytes& b) { b[1] = 0x80; }, false},
                      Case{"entry count 0", [](Bytes& b) { b[2] = 0; }, false},
                      Case{"reserved byte 1", [](Bytes& b) { b[3] = 1; }, false},
                      Case{"last entry ends one byte before the end", [](Bytes& b) { b.push_back(0); }, false},
                      Case{"last entry cut by one byte", [](Bytes& b) { b.pop_back(); }, false},
                      Case{"one entry fewer counted", [](Bytes& b) { b[2] = 1; }, false},
                      Case{"one entry more counted", [](Bytes& b) { b[2] = 3; }, false},
                      Case{"kind 47", [](Bytes& b) { b[14] = 47; }, false},
                      Case{"slot 60", [](Bytes& b) { b[15] = 60; }, false},
                      Case{"form 0", [](Bytes& b) { b[16] = 0; }, false},
                      Case{"form 5", [](Bytes& b) { b[16] = 5; }, false},
                      Case{"no pairs", [](Bytes& b) { b[11] = 0; }, false},
                      Case{"nine pairs", [](Bytes& b) { b[11] = 9; }, false},
                      Case{"pair first byte 64", [](Bytes& b) { b[18] = 64; }, false},
                      Case{"pair second byte 32", [](Bytes& b) { b[19] = 32; }, false},
                      Case{"pair second byte 0", [](Bytes& b) { b[13] = 0; }, false},
                      Case{"a check word of any value", [](Bytes& b) { PutU32(b, 4, 0xDEADBEEF); }, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A zero second pair byte fails the 990015 pack and passes the 990016 pack.
TEST(BcmFormat, OnlyTheStatefulPackAllowsAZeroSecondPairByte) {
  const Bytes bytes = Bcm(7, {BcmEntry{1, 2, 3, {{4, 0}}}});
  EXPECT_FALSE(ParseBcm(bytes, 990015));
  EXPECT_TRUE(ParseBcm(bytes, 990016));
}

// 8-byte header + 4 entry bytes + 8 pairs of 2 = 28 bytes.
TEST(BcmFormat, EightPairsReachTheEndExactly) {
  const Bytes bytes = Bcm(7, {BcmEntry{1, 2, 3, std::vector<std::pair<uint8_t, uint8_t>>(8, {1, 1})}});
  ASSERT_EQ(bytes.size(), 8u + 4 + 16);
  EXPECT_TRUE(ParseBcm(bytes, 990015));
}

// Seven bytes cannot hold the 8-byte header. 255 six-byte entries make 1538 valid bytes; padding
// to 6041 is refused, and the padding alone would also break the exact-end rule.
TEST(BcmFormat, RefusesSevenBytesAndAFileLongerThan6040) {
  EXPECT_FALSE(ParseBcm(Bytes{5, 0, 1, 0, 0, 0, 0}, 990015));
  Bytes longest = BcmOfEntries(255);  // 8 + 255 x 6 bytes, valid
  ASSERT_TRUE(ParseBcm(longest, 990015));
  longest.resize(6041, 0);
  EXPECT_FALSE(ParseBcm(longest, 990015));
}

// ---- Resource list ----

class BlpRule : public ::testing::TestWithParam<Case> {};

TEST_P(BlpRule, DecidesAsTheFormatSays) {
  // 16-byte header with the magic at 0, the count at 4 and the table offset at 8; 20-byte records
  // with the id at 0 and the size at 4. Record 0's third to fifth words lie at 24, 28 and 32,
  // record 2's size at 60.
  Bytes bytes = Blp({{100, 10}, {28762, 20}, {0, 30}});  // records at 16, 36, 56; 76 bytes
  GetParam().change(bytes);
  EXPECT_EQ(ParseBlp(bytes).has_value(), GetParam().accepted);
}

// Ids up to 28762 pass and 28763 fails; repeated ids, size 0, a table offset inside the header, or
// a count past the records all fail. A table moved to offset 20 passes.
INSTANTIATE_TEST_SUITE_P(
    Table, BlpRule,
    ::testing::Values(Case{"unchanged", [](Bytes&) {}, true},
                      Case{"magic", [](Bytes& b) { b[0] = '2'; }, false},
                      Case{"count 0", [](Bytes& b) { PutU32(b, 4, 0); }, false},
                      Case{"count one past the table", [](Bytes& b) { PutU32(b, 4, 4); }, false},
                      Case{"table offset 15", [](Bytes& b) { PutU32(b, 8, 15); }, false},
                      Case{"table offset 20, table inside", [](Bytes& b) { b.insert(b.begin() + 16, 4, 0); PutU32(b, 8, 20); }, true},
                      Case{"table cut by one byte", [](Bytes& b) { b.pop_back(); }, false},
                      Case{"resource id 28,763", [](Bytes& b) { PutU32(b, 36, 28763); }, false},
                      Case{"duplicated resource id", [](Bytes& b) { PutU32(b, 56, 100); }, false},
                      Case{"size 0", [](Bytes& b) { PutU32(b, 60, 0); }, false},
                      Case{"third word 1", [](Bytes& b) { PutU32(b, 24, 1); }, false},
                      Case{"fourth word 1", [](Bytes& b) { PutU32(b, 28, 1); }, false},
                      Case{"fifth word 1", [](Bytes& b) { PutU32(b, 32, 1); }, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Ids 0 to count-1, each of size 1.
std::vector<Resource> Resources(size_t count) {
  std::vector<Resource> resources;
  for (size_t i = 0; i < count; ++i) resources.push_back({static_cast<uint32_t>(i), 1});
  return resources;
}

// 16 + 2047 × 20 = 40956 bytes. A count of 2048 fails whether or not the table is extended to
// match it.
TEST(BlpFormat, Takes2047RecordsAndRefuses2048) {
  const Bytes most = Blp(Resources(2047));
  ASSERT_EQ(most.size(), 40956u);
  const std::optional<BlpList> list = ParseBlp(most);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->records.size(), 2047u);
  EXPECT_EQ(list->records[2046].resourceId, 2046u);
  Bytes over = most;
  PutU32(over, 4, 2048);
  over.resize(16 + 2048 * 20, 0);  // 40,976 bytes: over the file limit as well
  EXPECT_FALSE(ParseBlp(over));
  Bytes counted = most;
  PutU32(counted, 4, 2048);  // the count alone over its limit
  EXPECT_FALSE(ParseBlp(counted));
}

TEST(BlpFormat, ReportsEveryRecord) {
  const std::optional<BlpList> list = ParseBlp(Blp({{7, 70}, {9, 90}}));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->records.size(), 2u);
  EXPECT_EQ(list->records[1].resourceId, 9u);
  EXPECT_EQ(list->records[1].size, 90u);
  EXPECT_EQ(list->records[1].secondWord, 0u);
}

// ---- Link table ----

class LinkRule : public ::testing::TestWithParam<Case> {};

TEST_P(LinkRule, DecidesAsTheFormatSays) {
  // 40-byte header with the magic at 0, version at 4, count at 8 and table offset at 16. 12-byte
  // entries at 40 and 52 hold a word that must not be 1, the archive index at +4 and the name
  // offset at +8. Names are "/A\0" at 64 and "/BC\0" at 67, 71 bytes in all.
  Bytes bytes = LinkTable({"A", "BC"});  // entries at 40 and 52, names at 64 ("/A") and 67 ("/BC")
  GetParam().change(bytes);
  EXPECT_EQ(ParseLinkTable(bytes, 2).has_value(), GetParam().accepted);
}

// Each entry's archive index must equal its position, and below the count given to the parser. A
// name offset must point inside the file at a NUL-ended name; pointing at the final NUL gives an
// empty name and passes.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkRule,
    ::testing::Values(Case{"unchanged", [](Bytes&) {}, true},
                      Case{"magic", [](Bytes& b) { b[0] = 'M'; }, false},
                      Case{"version 2", [](Bytes& b) { PutU32(b, 4, 2); }, false},
                      Case{"count 3", [](Bytes& b) { PutU32(b, 8, 3); }, false},
                      Case{"table offset 39", [](Bytes& b) { PutU32(b, 16, 39); }, false},
                      Case{"first word 1", [](Bytes& b) { PutU32(b, 52, 1); }, false},
                      Case{"archive index not its position", [](Bytes& b) { PutU32(b, 44, 1); PutU32(b, 56, 0); }, false},
                      Case{"archive index past the count", [](Bytes& b) { PutU32(b, 56, 2); }, false},
                      Case{"name offset at the end", [](Bytes& b) { PutU32(b, 60, static_cast<uint32_t>(b.size())); }, false},
                      Case{"name without its NUL", [](Bytes& b) { b.pop_back(); }, false},
                      Case{"name offset on the last NUL", [](Bytes& b) { PutU32(b, 60, static_cast<uint32_t>(b.size() - 1)); }, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LinkFormat, GivesNamesWithoutTheirLeadingSlash) {
  const Bytes bytes = LinkTable({"A", "BC"});
  const auto entries = ParseLinkTable(bytes, 2);
  ASSERT_TRUE(entries);
  EXPECT_STREQ(LinkEntryName(bytes, (*entries)[1]), "BC");
}

// A table with no entries is just its 40-byte header; one byte less fails.
TEST(LinkFormat, RefusesATableShorterThanItsHeader) {
  Bytes bytes = LinkTable({});
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_TRUE(ParseLinkTable(bytes, 0));
  bytes.pop_back();
  EXPECT_FALSE(ParseLinkTable(bytes, 0));
}

// ---- Data archive ----

TEST(PcdmFormat, HeaderHoldsTheRealFileSize) {
  // 32-byte header, a 32-byte index entry per file, then the data: 32 + 64 + 5 + 7. The header
  // must state exactly the real file size and the count passed in; the word at 12 or byte 3
  // changed also fail.
  const Bytes archive = Archive({{1, 5}, {2, 7}});  // 32 + 64 + 12 = 108 bytes
  ASSERT_EQ(archive.size(), 108u);
  const std::span<const uint8_t> header(archive.data(), 32);
  EXPECT_TRUE(CheckPcdmHeader(header, 108, 2));
  EXPECT_FALSE(CheckPcdmHeader(header, 107, 2));
  EXPECT_FALSE(CheckPcdmHeader(header, 109, 2));
  EXPECT_FALSE(CheckPcdmHeader(header, 108, 3));
  Bytes changed = archive;
  PutU32(changed, 12, 1);
  EXPECT_FALSE(CheckPcdmHeader(std::span<const uint8_t>(changed.data(), 32), 108, 2));
  changed = archive;
  changed[3] = 0;
  EXPECT_FALSE(CheckPcdmHeader(std::span<const uint8_t>(changed.data(), 32), 108, 2));
}

class PcdmIndexRule : public ::testing::TestWithParam<Case> {};

TEST_P(PcdmIndexRule, DecidesAsTheFormatSays) {
  // Index entries of 32 bytes: offset, size, stored size (which must equal size), and a last word
  // that must not be 1. Entry 1 is at 64, so its size is at 72 and its stored size at 80.
  Bytes archive = Archive({{1, 5}, {2, 7}});  // index at 32 and 64; data at 96 (5) and 101 (7)
  GetParam().change(archive);
  const std::span<const uint8_t> index(archive.data() + 32, 64);
  EXPECT_EQ(ParsePcdmIndex(index, 108, 2).has_value(), GetParam().accepted);
}

// Data must start at or after the index end (96) and end within 108 bytes: 102 + 7 = 109 fails. An
// offset near 2^64 whose end wraps past zero also fails.
INSTANTIATE_TEST_SUITE_P(
    Table, PcdmIndexRule,
    ::testing::Values(Case{"unchanged", [](Bytes&) {}, true},
                      Case{"offset inside the index", [](Bytes& b) { PutU64(b, 32, 95); }, false},
                      Case{"offset right after the index", [](Bytes& b) { PutU64(b, 64, 96); }, true},
                      Case{"size 0", [](Bytes& b) { PutU64(b, 40, 0); PutU64(b, 48, 0); }, false},
                      Case{"stored size off by one", [](Bytes& b) { PutU64(b, 80, 8); }, false},
                      Case{"last word 1", [](Bytes& b) { PutU64(b, 88, 1); }, false},
                      Case{"data one byte past the end", [](Bytes& b) { PutU64(b, 64, 102); }, false},
                      Case{"offset and size wrapping", [](Bytes& b) { PutU64(b, 64, ~uint64_t{0} - 3); }, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The index span must be exactly count × 32 bytes, here 64; 63 fails.
TEST(PcdmFormat, IndexMustHoldExactlyCountEntries) {
  const Bytes archive = Archive({{1, 5}, {2, 7}});
  EXPECT_FALSE(ParsePcdmIndex(std::span<const uint8_t>(archive.data() + 32, 63), 108, 2));
  const auto entries = ParsePcdmIndex(std::span<const uint8_t>(archive.data() + 32, 64), 108, 2);
  ASSERT_TRUE(entries);
  EXPECT_EQ((*entries)[1].offset, 101u);
  EXPECT_EQ((*entries)[1].size, 7u);
}

// Entry i's size must equal record i's size. The 64-bit size is compared in full, so 7 + 2^32 does
// not match 7, and fewer entries than records fail.
TEST(PackCrossCheck, ArchiveEntryIHoldsResourceI) {
  const std::vector<BlpRecord> records = {{1, 5, 0}, {2, 7, 0}};
  const std::vector<PcdmEntry> same = {{96, 5}, {101, 7}};
  const std::vector<PcdmEntry> swapped = {{96, 7}, {103, 5}};
  const std::vector<PcdmEntry> wide = {{96, 5}, {101, 7 + (uint64_t{1} << 32)}};
  EXPECT_TRUE(ArchiveMatchesResources(same, records));
  EXPECT_FALSE(ArchiveMatchesResources(swapped, records));
  EXPECT_FALSE(ArchiveMatchesResources(wide, records));
  EXPECT_FALSE(ArchiveMatchesResources(std::span(same).first(1), records));
}

}  // namespace
}  // namespace vesk::extra::test
