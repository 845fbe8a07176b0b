// The layout tables: rows, windows, limits, overlaps, guards and the range hash.
#include <cstring>
#include <vector>
#include <iterator>

#include "photo_test.h"
#include "rollback/photo/photo_ring.h"

namespace vesk::rollback::test {
namespace {

using vesk::test::At;
using vesk::test::FightHost;
using vesk::test::LowMemory;

// Host offsets nothing else in these tests uses: 4 MiB of plain host data.
constexpr uint32_t kScratch = 0x1100000;
// Host address of a scratch offset; tests pass the raw kScratch offsets to AddPhotoWindow, which
// takes host offsets.
uint32_t Scratch(uint32_t offset) { return FightHost::HostAddress(kScratch + offset); }

using PhotoTablesTest = PhotoTest;

struct ExpectedRow {
  uint32_t start;  // from the scratch area
  uint32_t size;
  const char* name;
  uint32_t offset;
};

// Compares rows in slot order; offsets are checked along with host addresses.
void ExpectRows(const std::vector<ExpectedRow>& expected) {
  ASSERT_EQ(Photo().rangeCount, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const PhotoRange& row = Photo().ranges[i];
    EXPECT_EQ(row.address, Scratch(expected[i].start)) << i;
    EXPECT_EQ(row.size, expected[i].size) << i;
    EXPECT_STREQ(row.name, expected[i].name) << i;
    EXPECT_EQ(row.offset, expected[i].offset) << i;
  }
}

TEST_F(PhotoTablesTest, AWindowWithTwoGapsAddsTwoRowsAtTheNextFreeOffsets) {
  ASSERT_TRUE(AddPhotoRange(Scratch(0x100), 0x100, "a"));
  ASSERT_TRUE(AddPhotoRange(Scratch(0x300), 0x80, "b"));
  // The window 0x100 to 0x400 already has rows at 0x100 to 0x200 and 0x300 to 0x380, so only the
  // gaps 0x200 to 0x300 and 0x380 to 0x400 are added.
  ASSERT_TRUE(AddPhotoWindow(kScratch + 0x100, kScratch + 0x400, "w"));
  ExpectRows(
      {{0x100, 0x100, "a", 0}, {0x300, 0x80, "b", 0x100}, {0x200, 0x100, "w", 0x180}, {0x380, 0x80, "w", 0x280}});
  // 0x280 + 0x80 = 0x300 bytes in all.
  EXPECT_EQ(Photo().slotSize, 0x300u);
}

// A row that starts where the last run ends in the host joins it; the window's gaps do
// not follow the rows registered before them in the slot, so they start runs of their own.
TEST_F(PhotoTablesTest, RowsThatFollowEachOtherInTheHostAreCopiedAsOneRun) {
  ASSERT_TRUE(AddPhotoRange(Scratch(0x100), 0x100, "a"));
  ASSERT_TRUE(AddPhotoRange(Scratch(0x200), 0x40, "b"));
  ASSERT_TRUE(AddPhotoRange(Scratch(0x240), 0x10, "c"));
  ASSERT_TRUE(AddPhotoRange(Scratch(0x300), 0x80, "d"));
  // This row is appended after "a", so it starts a new run even though it sits just before "a" in
  // the host.
  ASSERT_TRUE(AddPhotoRange(Scratch(0x80), 0x80, "e"));  // ends where "a" starts
  ASSERT_TRUE(AddPhotoWindow(kScratch + 0x250, kScratch + 0x400, "w"));
  struct Run {
    uint32_t start, size, offset, firstRow, rowCount;
  };
  // a, b and c run from 0x100 to 0x250, so they form one run of 0x150 bytes; the later offsets are
  // 0x150 + 0x80 = 0x1D0, then 0x250, then 0x250 + 0xB0 = 0x300.
  const Run expected[] = {
      {0x100, 0x150, 0, 0, 3}, {0x300, 0x80, 0x150, 3, 1}, {0x80, 0x80, 0x1D0, 4, 1}, {0x250, 0xB0, 0x250, 5, 1},
      {0x380, 0x80, 0x300, 6, 1},
  };
  ASSERT_EQ(Photo().runCount, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const PhotoRun& run = Photo().runs[i];
    EXPECT_EQ(run.address, Scratch(expected[i].start)) << i;
    EXPECT_EQ(run.size, expected[i].size) << i;
    EXPECT_EQ(run.offset, expected[i].offset) << i;
    EXPECT_EQ(run.firstRow, expected[i].firstRow) << i;
    EXPECT_EQ(run.rowCount, expected[i].rowCount) << i;
  }
}

// The checkpoint restore leaves out an excluded row inside a run and writes the rows on
// either side of it.
TEST_F(PhotoTablesTest, ARestoreLeavesOutAnExcludedRowInsideARun) {
  // Three touching checkpoint rows from 0x00 to 0xC0, appended in host order, so they merge into
  // one run.
  for (uint32_t row = 0; row < 3; ++row) ASSERT_TRUE(AddCheckpointRange(Scratch(0x40 * row), 0x40, "row"));
  ASSERT_EQ(Checkpoint().runCount, 1u);
  std::memset(At(Scratch(0)), 0x11, 0xC0);
  std::vector<uint8_t> saved(0xC0);
  ASSERT_TRUE(SnapshotCheckpointRanges(saved.data()));
  std::memset(At(Scratch(0)), 0x22, 0xC0);
  SetCheckpointRowExcluded(1, true);
  ASSERT_TRUE(RestoreCheckpointRanges(saved.data()));
  // Only bytes 0x40 to 0x7F, the excluded middle row, keep 0x22; the rest are written back to
  // 0x11.
  for (uint32_t b = 0; b < 0xC0; ++b) ASSERT_EQ(At(Scratch(b))[0], b / 0x40 == 1 ? 0x22 : 0x11) << b;
}

TEST_F(PhotoTablesTest, AWindowAlreadyCoveredAddsNothing) {
  ASSERT_TRUE(AddPhotoRange(Scratch(0x80), 0x100, "a"));
  ASSERT_TRUE(AddPhotoRange(Scratch(0x180), 0x100, "b"));
  // The two rows already cover 0x100 to 0x280 entirely, so the call succeeds and adds no row.
  EXPECT_TRUE(AddPhotoWindow(kScratch + 0x100, kScratch + 0x280, "w"));
  EXPECT_EQ(Photo().rangeCount, 2u);
}

TEST_F(PhotoTablesTest, ASizeOfZeroIsAcceptedAndAddsNothing) {
  // A zero-size row counts as a success and adds no row.
  EXPECT_TRUE(AddPhotoRange(Scratch(0), 0, "empty"));
  EXPECT_EQ(Photo().rangeCount, 0u);
}

struct SlotLimitCase {
  LayoutSide side;
  uint32_t limit;
};

class SlotLimit : public PhotoTest, public ::testing::WithParamInterface<SlotLimitCase> {};

TEST_P(SlotLimit, ARowPastTheLimitIsRefusedWhileASmallerOneFits) {
  const auto [side, limit] = GetParam();
  // Fills up to 0x100 below the limit: 4 MiB for the photo side and 1 MiB for the checkpoint side.
  ASSERT_TRUE(AppendRange(side, Scratch(0), limit - 0x100, "big"));
  // One byte over the limit is refused, while a row of exactly the remainder reaches the limit.
  EXPECT_FALSE(AppendRange(side, Scratch(limit), 0x101, "over"));
  EXPECT_TRUE(AppendRange(side, Scratch(limit), 0x100, "fits"));
  EXPECT_EQ(Layout(side).slotSize, limit);
  // At the limit, even a single byte is refused.
  EXPECT_FALSE(AppendRange(side, Scratch(limit + 0x100), 1, "full"));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, SlotLimit,
                         ::testing::Values(SlotLimitCase{LayoutSide::Photo, 0x400000},
                                           SlotLimitCase{LayoutSide::Checkpoint, 0x100000}));

TEST_F(PhotoTablesTest, AnOverlappingRowIsRefusedAndATouchingOneAccepted) {
  ASSERT_TRUE(AddPhotoRange(Scratch(0x100), 0x100, "a"));
  // Row "a" covers 0x100 to 0x200; a row ending at 0x101 or starting at 0x1FF overlaps by one
  // byte, a row ending at 0x100 or starting at 0x200 only touches it.
  const struct {
    uint32_t start, size;
    bool accepted;
  } cases[] = {
      {0x80, 0x81, false},  {0x1FF, 0x81, false}, {0x120, 0x20, false},
      {0x80, 0x200, false}, {0x80, 0x80, true},   {0x200, 0x40, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddPhotoRange(Scratch(c.start), c.size, "b"), c.accepted) << std::hex << c.start << " " << c.size;
  // "a" plus the two touching rows.
  EXPECT_EQ(Photo().rangeCount, 3u);
}

TEST_F(PhotoTablesTest, TheTableHoldsAtMost1024Rows) {
  // Rows 4 bytes long at an 8-byte stride never touch, so each one is its own row; the 1025th is
  // refused.
  for (uint32_t i = 0; i < kMaxPhotoRanges; ++i) ASSERT_TRUE(AddPhotoRange(Scratch(8 * i), 4, "r")) << i;
  EXPECT_FALSE(AddPhotoRange(Scratch(8 * kMaxPhotoRanges), 4, "r"));
}

TEST_F(PhotoTablesTest, OnlyReadWriteAndWriteCopyMemoryIsWritable) {
  const struct {
    DWORD protect;
    bool writable;
  } cases[] = {
      {PAGE_READWRITE, true},          {PAGE_READONLY, false},
      {PAGE_EXECUTE_READWRITE, false}, {PAGE_READWRITE | PAGE_GUARD, false},
      {PAGE_NOACCESS, false},
  };
  for (const auto& c : cases) {
    LowMemory page(0x1000, c.protect);
    // Among the protections tried only plain read-write passes; execute-read-write and a
    // guard-flagged page are refused as well.
    EXPECT_EQ(RangeWritable(page.Address(), 0x1000), c.writable) << std::hex << c.protect;
    EXPECT_EQ(AddPhotoRange(page.Address(), 0x10, "p"), c.writable) << std::hex << c.protect;
    // The layout is cleared before the next case so that rows from earlier cases do not count.
    ResetPhotoLayout();
  }
  // Address 0 is never writable.
  EXPECT_FALSE(RangeWritable(0, 4));
}

TEST_F(PhotoTablesTest, AGuardKeepsAtMost32BytesOfReadableMemory) {
  std::memset(vesk::test::At(Scratch(0)), 0x5A, 64);
  // Guards run from 1 to 32 bytes; 0 and 33 are refused, and so is memory that cannot be read.
  EXPECT_FALSE(AddPhotoGuard(Scratch(0), 33));
  EXPECT_FALSE(AddPhotoGuard(Scratch(0), 0));
  ASSERT_TRUE(AddPhotoGuard(Scratch(0), 32));
  LowMemory hidden(0x1000, PAGE_NOACCESS);
  EXPECT_FALSE(AddPhotoGuard(hidden.Address(), 4));
  ASSERT_EQ(Photo().guardCount, 1u);
  // The guard holds while its bytes are unchanged.
  EXPECT_TRUE(GuardsHold(LayoutSide::Photo, false));
  vesk::test::At(Scratch(31))[0] ^= 1;
  // Byte 31 is the last byte of the 32-byte guard, so a change at its edge is still seen.
  EXPECT_FALSE(GuardsHold(LayoutSide::Photo, false));
}

TEST(RangeHashTest, HashesWholeWordsOnlyAndMarksAnUnreadableRange) {
  alignas(4) uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto at = reinterpret_cast<uintptr_t>(bytes);
  // 0x9E3779B9 ^ 0x04030201, rotated left by 5, times 0x01000193.
  EXPECT_EQ(RangeHash(at, 7), 0x26D872E9u);
  EXPECT_EQ(RangeHash(at, 4), 0x26D872E9u);
  EXPECT_EQ(RangeHash(at, 8), 0xBDA1F85Fu);
  EXPECT_EQ(RangeHash(at, 3), 0x9E3779B9u);
  LowMemory hidden(0x1000, PAGE_NOACCESS);
  // A range that cannot be read gives this fixed value instead of a hash.
  EXPECT_EQ(RangeHash(hidden.Address(), 8), 0xDEADDEADu);
}

TEST(RangeHashTest, ALongRangeHashesLikeTheWordByWordRule) {
  std::vector<uint32_t> words(1000);
  // 1000 words, 4000 bytes, so the long-range path of RangeHash is checked against the
  // one-word-at-a-time rule below.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 2654435761u);
  uint32_t h = 0x9E3779B9;
  for (uint32_t w : words) {
    h ^= w;
    h = (h << 5) | (h >> 27);
    h *= 0x01000193;
  }
  // The hash must equal the plain loop: xor in each word, rotate left by 5, multiply by
  // 0x01000193.
  EXPECT_EQ(RangeHash(reinterpret_cast<uintptr_t>(words.data()), 4000), h);
}

}  // namespace
}  // namespace vesk::rollback::test
