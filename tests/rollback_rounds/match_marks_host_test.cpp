// The round-win marks on a fake round display in the host: captured with the round's
// checkpoint, the unlit model kept while neither fighter has won a round, and put back
// after an instant return into another round: the sprites only while the display and
// its sprites are the ones recorded, the counts and the refresh only into the display
// the host holds now.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/rounds/match_marks_host.h"
#include "rollback/memory/host_memory.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::rollback {
namespace {

using test::ReadHostU32;
using test::WriteHostU32;

// Where the fake display lives (host offsets).
constexpr uint32_t kState = 0x1F00000;
constexpr uint32_t kList = 0x1F00010;
constexpr uint32_t kDisplay = 0x1F01000;
constexpr uint32_t kOtherDisplay = 0x1F01400;
constexpr uint32_t kArray = 0x1F02000;
constexpr uint32_t kMovedArray = 0x1F02100;
constexpr uint32_t kBlocks = 0x1F03000;
constexpr uint32_t kBlockStride = 0x100;
constexpr uint32_t kCountAt = 0x20;
constexpr uint32_t kArrayAt = 0x24;
constexpr uint32_t kSprites = 2;
constexpr uint32_t kRecord = 3;

uint32_t Address(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

std::vector<uint32_t> g_refreshed;
void Refresh(uintptr_t display, uintptr_t) { g_refreshed.push_back(static_cast<uint32_t>(display)); }

class MatchMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTakeoverHostBase(HostBase());
    ResetMatchMarks();
    g_refreshed.clear();
    test::stages::PlantHostFunction(kGameRoundDisplayRefresh, reinterpret_cast<const void*>(&Refresh));
    MarkSites = {kState, kList, 3, kCountAt, kArrayAt};
    std::memset(test::Host(kState), 0, 0x8000);
    WriteHostU32(kList, 0);
    WriteHostU32(kList + 4, Address(kOtherDisplay));  // another class
    WriteHostU32(kList + 8, Address(kDisplay));
    WriteHostU32(kOtherDisplay, Address(0x123450));
    Display(kDisplay, kArray);
    SetBlocks(0x11);
    test::WriteHost(kState, {1, 2, 3});
    test::WriteHost(kHostRoundByte, {0});
    SetWins(0, 0);
  }
  void TearDown() override { MarkSites = {}; }

  void Display(uint32_t object, uint32_t array) {
    WriteHostU32(object, Address(kGameRoundDisplayClass));
    WriteHostU32(object + kCountAt, kSprites);
    WriteHostU32(object + kArrayAt, Address(array));
    for (uint32_t i = 0; i < kSprites * kMarkSpritePointers; ++i)
      WriteHostU32(array + 4 * i, Address(kBlocks + kBlockStride * i));
  }
  void SetBlocks(uint8_t value) { std::memset(test::Host(kBlocks), value, kBlockStride * kSprites * kMarkSpritePointers); }
  uint8_t Block(uint32_t index) { return test::Host(kBlocks + kBlockStride * index)[kMarkBlockBytes - 1]; }
  void SetWins(uint8_t first, uint8_t second) {
    test::WriteHost(kGamePlayerBlocks + kFighterMarkByte, {first});
    test::WriteHost(kGamePlayerBlocks + kPlayerBlockSize + kFighterMarkByte, {second});
  }
  // The fight moved on: round 2, the first fighter won a round, the marks lit, the state
  // changed. Then an instant return into the recorded round put the fighters back.
  void RoundLaterThenBack() {
    test::WriteHost(kHostRoundByte, {1});
    SetBlocks(0x77);
    test::WriteHost(kState, {9, 9, 9});
    SetWins(1, 0);
  }
};

TEST_F(MatchMarksTest, UnchangedSpritesGetTheUnlitModelBackWithTheCountsAndARefresh) {
  CaptureMatchMarks(kRecord);
  ASSERT_EQ(MatchMarks[kRecord].valid, 1);
  EXPECT_EQ(UnlitMarks.display.object, Address(kDisplay));
  RoundLaterThenBack();
  RestoreMatchMarks(kRecord);
  EXPECT_EQ(test::ReadHost(kState, 3), (std::vector<uint8_t>{1, 2, 3}));
  for (uint32_t sprite = 0; sprite < kSprites; ++sprite) {
    EXPECT_EQ(Block(sprite * kMarkSpritePointers), 0x11) << sprite;      // the model's first two
    EXPECT_EQ(Block(sprite * kMarkSpritePointers + 1), 0x11) << sprite;
    EXPECT_EQ(Block(sprite * kMarkSpritePointers + 2), 0x77) << sprite;  // not the model's
  }
  EXPECT_EQ(ReadHostU32(kDisplay + kRoundCountWordA), 1u);
  EXPECT_EQ(ReadHostU32(kDisplay + kRoundCountWordB), 0u);
  EXPECT_EQ(g_refreshed, std::vector<uint32_t>{Address(kDisplay)});
}

TEST_F(MatchMarksTest, MovedSpritesGetOnlyTheStateBytesAndTheCounts) {
  CaptureMatchMarks(kRecord);
  RoundLaterThenBack();
  Display(kDisplay, kMovedArray);
  RestoreMatchMarks(kRecord);
  EXPECT_EQ(test::ReadHost(kState, 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Block(0), 0x77);
  EXPECT_EQ(ReadHostU32(kDisplay + kRoundCountWordA), 1u);
  EXPECT_EQ(g_refreshed, std::vector<uint32_t>{Address(kDisplay)});
}

TEST_F(MatchMarksTest, AReplacedDisplayIsWrittenAndRefreshedNeverTheRecordedOne) {
  CaptureMatchMarks(kRecord);
  RoundLaterThenBack();
  // The host freed the display and made another one; the old memory is someone else's.
  constexpr uint32_t kNewDisplay = 0x1F01800;
  Display(kNewDisplay, kArray);
  WriteHostU32(kList + 8, Address(kNewDisplay));
  std::memset(test::Host(kDisplay), 0xCD, 0x400);
  RestoreMatchMarks(kRecord);
  EXPECT_EQ(ReadHostU32(kNewDisplay + kRoundCountWordA), 1u);
  EXPECT_EQ(g_refreshed, std::vector<uint32_t>{Address(kNewDisplay)});
  EXPECT_EQ(test::ReadHost(kDisplay, 0x400), std::vector<uint8_t>(0x400, 0xCD));
  EXPECT_EQ(Block(0), 0x77);
}

TEST_F(MatchMarksTest, TheSameRoundOrUnknownSitesWriteNothing) {
  CaptureMatchMarks(kRecord);
  test::WriteHost(kState, {9, 9, 9});
  RestoreMatchMarks(kRecord);  // the round byte is the recorded one
  EXPECT_EQ(test::ReadHost(kState, 3), (std::vector<uint8_t>{9, 9, 9}));
  MarkSites = {};
  RoundLaterThenBack();
  RestoreMatchMarks(kRecord);
  EXPECT_EQ(test::ReadHost(kState, 3), (std::vector<uint8_t>{9, 9, 9}));
  EXPECT_TRUE(g_refreshed.empty());
  CaptureMatchMarks(kRecord + 1);
  EXPECT_EQ(MatchMarks[kRecord + 1].valid, 0);
}

}  // namespace
}  // namespace vesk::rollback
