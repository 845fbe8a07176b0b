// The ring: capture and restore byte for byte, the tags, and what a row that cannot be
// read or written does to them.
#include "rollback/photo/photo_ring.h"

#include <cstring>

#include "photo_test.h"

namespace vesk::rollback::test {
namespace {

using vesk::test::At;
using vesk::test::FightHost;

class PhotoRingTest : public PhotoTest {
 protected:
  // Each test starts from a fight whose layout is already built and whose ring is already
  // prepared.
  void SetUp() override {
    PhotoTest::SetUp();
    ASSERT_EQ(BuildPhotoLayout(fight_.Reader(), fight_.Manager()), nullptr);
    ASSERT_TRUE(PreparePhotoRing());
  }

  // Every byte of every row changed.
  void Scribble() {
    // Inverting every byte makes each one differ from its old value, so a restore that misses any
    // byte shows up in the comparison.
    for (uint32_t i = 0; i < Photo().rangeCount; ++i) {
      uint8_t* at = At(Photo().ranges[i].address);
      for (uint32_t b = 0; b < Photo().ranges[i].size; ++b) at[b] = static_cast<uint8_t>(~at[b]);
    }
  }

  FightHost fight_;
};

TEST_F(PhotoRingTest, ARestoreWritesBackEveryByteOfTheCapture) {
  // Every row's bytes, taken before the capture, to compare against after the restore.
  const auto before = RowBytes(Photo());
  ASSERT_TRUE(CapturePhoto(5));
  EXPECT_TRUE(RingHoldsFrame(5));
  Scribble();
  ASSERT_NE(RowBytes(Photo()), before);
  ASSERT_TRUE(RestorePhoto(5));
  EXPECT_EQ(RowBytes(Photo()), before);
}

TEST_F(PhotoRingTest, After33CapturesTheOldestPhotoIsGone) {
  // 33 captures, frames 100 to 132; frame 132 lands in the same slot as frame 100, slot 100 & 31 =
  // 4.
  for (uint32_t frame = 100; frame <= 132; ++frame) ASSERT_TRUE(CapturePhoto(frame));
  EXPECT_FALSE(RingHoldsFrame(100));
  EXPECT_EQ(RingTag(100 & 31), 132u);
  for (uint32_t frame = 101; frame <= 132; ++frame) EXPECT_TRUE(RingHoldsFrame(frame)) << frame;
  EXPECT_FALSE(RestorePhoto(100));
}

TEST_F(PhotoRingTest, ACaptureThatMeetsAnUnreadableRowLeavesTheSlotEmpty) {
  ASSERT_TRUE(CapturePhoto(7));
  fight_.Protect(fight_.PoseArray(1), 1, PAGE_NOACCESS);
  // Frame 39 maps to frame 7's slot; the failed capture empties that slot, so frame 7 is lost as
  // well.
  EXPECT_FALSE(CapturePhoto(7 + 32));
  EXPECT_FALSE(RingHoldsFrame(7 + 32));
  EXPECT_FALSE(RingHoldsFrame(7));
  // The slot is left with the empty tag, not the old frame's tag.
  EXPECT_EQ(RingTag(7), kEmptyRingTag);
  EXPECT_FALSE(RestorePhoto(7 + 32));
  EXPECT_FALSE(RestorePhoto(7));
}

TEST_F(PhotoRingTest, ARestoreWithARowNotWritableWritesNothing) {
  const auto before = RowBytes(Photo());
  ASSERT_TRUE(CapturePhoto(9));
  Scribble();
  const auto scribbled = RowBytes(Photo());
  fight_.Protect(fight_.ArrayC0(1), 1, PAGE_READONLY);
  // Writability is tested over every row before anything is written, so a refused restore leaves
  // the scribbled bytes as they were.
  EXPECT_FALSE(RestorePhoto(9));
  EXPECT_EQ(RowBytes(Photo()), scribbled);
  fight_.Protect(fight_.ArrayC0(1), 1, PAGE_READWRITE);
  ASSERT_TRUE(RestorePhoto(9));
  EXPECT_EQ(RowBytes(Photo()), before);
}

// Three rows that follow each other over three pages, copied as one run.
class MergedRunTest : public PhotoRingTest {
 protected:
  void SetUp() override {
    PhotoRingTest::SetUp();
    // Rounds the allocation up to a page boundary; five pages leave at least four whole pages
    // after rounding.
    pages_ = (fight_.Allocate(5 * kPage) + kPage - 1) & ~(kPage - 1);
    // Rows sit at 0x800, 0x1800 and 0x2800, each 0x1000 bytes, so together they span 0x800 to
    // 0x3800 with no gap and merge into one run.
    for (uint32_t row = 0; row < 3; ++row)
      ASSERT_TRUE(AddPhotoRange(pages_ + kRowStart + row * kRowBytes, kRowBytes, "merged"));
    ASSERT_TRUE(PreparePhotoRing());
    const PhotoRun& last = Photo().runs[Photo().runCount - 1];
    ASSERT_EQ(last.address, pages_ + kRowStart);
    // The three rows appended last must form the last run of the table.
    ASSERT_EQ(last.rowCount, 3u);
  }
  // The middle page of the run: inside the second row.
  uint32_t MiddlePage() const { return pages_ + 2 * kPage; }

  static constexpr uint32_t kPage = 0x1000;
  static constexpr uint32_t kRowStart = 0x800;
  static constexpr uint32_t kRowBytes = 0x1000;  // the second row spans the middle page's start
  uint32_t pages_ = 0;
};

TEST_F(MergedRunTest, ACaptureMeetingAnUnreadablePageInTheRunLeavesTheSlotEmptyAndTheGameAsItWas) {
  ASSERT_TRUE(CapturePhoto(6));
  const auto before = RowBytes(Photo());
  fight_.Protect(MiddlePage(), 1, PAGE_NOACCESS);
  // The capture only reads the game, so a failure inside the run leaves the game's bytes
  // unchanged, as the check after the page is made writable again shows.
  EXPECT_FALSE(CapturePhoto(6 + 32));
  EXPECT_EQ(RingTag(6), kEmptyRingTag);
  EXPECT_FALSE(RestorePhoto(6 + 32));
  fight_.Protect(MiddlePage(), 1, PAGE_READWRITE);
  // The second row, 0x1800 to 0x2800, covers the middle page's start at 0x2000.
  EXPECT_EQ(RowBytes(Photo()), before);
}

TEST_F(MergedRunTest, ARestoreMeetingAPageNotWritableInTheRunWritesNothing) {
  const auto before = RowBytes(Photo());
  ASSERT_TRUE(CapturePhoto(8));
  Scribble();
  const auto scribbled = RowBytes(Photo());
  fight_.Protect(MiddlePage(), 1, PAGE_READONLY);
  EXPECT_FALSE(RestorePhoto(8));
  EXPECT_EQ(RowBytes(Photo()), scribbled);
  fight_.Protect(MiddlePage(), 1, PAGE_READWRITE);
  ASSERT_TRUE(RestorePhoto(8));
  EXPECT_EQ(RowBytes(Photo()), before);
}

TEST_F(PhotoRingTest, TheRingGrowsForALargerLayoutAndIsKeptForASmallerOne) {
  const uint32_t first = Photo().slotSize;
  EXPECT_EQ(RingCapacity(), first);
  ASSERT_TRUE(CapturePhoto(3));
  ASSERT_TRUE(AddPhotoRange(fight_.Allocate(0x2000), 0x2000, "extra"));
  // A capture is refused while the rows differ from those the ring was prepared for.
  EXPECT_FALSE(CapturePhoto(4));  // rows added since the ring was prepared
  ASSERT_TRUE(PreparePhotoRing());
  // Growing the ring drops every frame it held.
  EXPECT_EQ(RingCapacity(), first + 0x2000);
  EXPECT_FALSE(RingHoldsFrame(3));

  ASSERT_EQ(BuildPhotoLayout(fight_.Reader(), fight_.Manager()), nullptr);
  // A rebuilt layout makes the prepared ring stale again until PreparePhotoRing runs.
  EXPECT_FALSE(CapturePhoto(3));
  ASSERT_TRUE(PreparePhotoRing());
  // A smaller layout keeps the larger capacity but empties every tag.
  EXPECT_EQ(RingCapacity(), first + 0x2000);
  for (uint32_t slot = 0; slot < kRingSlots; ++slot) EXPECT_EQ(RingTag(slot), kEmptyRingTag) << slot;
  EXPECT_TRUE(CapturePhoto(3));
  // Slots are laid out at the current slot size, not at the capacity: slot 4 starts `first` bytes
  // after slot 3.
  EXPECT_EQ(RingSlot(4), RingSlot(3) + first);
}

TEST_F(PhotoRingTest, AResetLayoutHasNoValidPhoto) {
  ASSERT_TRUE(CapturePhoto(12));
  ResetPhotoLayout();
  EXPECT_FALSE(RingHoldsFrame(12));
  EXPECT_FALSE(RestorePhoto(12));
}

TEST_F(PhotoRingTest, TheEmptyTagIsNeverAValidFrame) {
  EXPECT_FALSE(RingHoldsFrame(kEmptyRingTag));
  // Even a capture for the empty tag's frame number must never make that frame count as held.
  EXPECT_FALSE(CapturePhoto(kEmptyRingTag) && RingHoldsFrame(kEmptyRingTag));
}

}  // namespace
}  // namespace vesk::rollback::test
