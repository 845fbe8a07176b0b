// MyButtonConfig: the controlled fighter and its tag partner play with the configuration
// of the user's seat while the user is in control, and get their own back when the
// replay plays by itself again, ends, or the takeover falls asleep. The fighters'
// configurations stand at a place of the test's own: the build's GamePlayerConfigs is
// not known, and with it nothing is read or written.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "rollback/takeover/hooks/button_configs.h"
#include "tests/rollback_takeover/takeover_fixture.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTestConfigs = 0x1F00000;  // the four fighter configurations, 16 bytes each
constexpr uint32_t kConfig = 16;
constexpr uint8_t kNoPad = 0xFF;

// Seat s's configuration: 16 bytes 0x10 x (s + 1) + i; fighter configuration k's own:
// 0xA0 + 0x10 x k + i. All differ from one another.
Bytes SeatBytes(uint32_t seat) {
  Bytes bytes(kConfig);
  for (uint32_t i = 0; i < kConfig; ++i) bytes[i] = static_cast<uint8_t>(0x10 * (seat + 1) + i);
  return bytes;
}
Bytes OwnBytes(uint32_t index) {
  Bytes bytes(kConfig);
  for (uint32_t i = 0; i < kConfig; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + 0x10 * index + i);
  return bytes;
}

class ButtonConfigTest : public TakeoverTest {
 protected:
  void SetUp() override {
    TakeoverTest::SetUp();
    SetPlayerConfigsPlaceForTests(kTestConfigs);
    for (uint32_t seat = 0; seat < 4; ++seat) test::WriteHost(kSeatConfigs + kConfig * seat, SeatBytes(seat));
    for (uint32_t index = 0; index < 4; ++index) test::WriteHost(kTestConfigs + kConfig * index, OwnBytes(index));
    // Seats 1 and 2 both hold pad 1: the first one is the user's seat.
    test::WriteHost(kGamePlayerSlotBytes, {3, 1, 1, kNoPad});
  }
  void TearDown() override { SetPlayerConfigsPlaceForTests(0); }

  Bytes Config(uint32_t index) { return test::ReadHost(kTestConfigs + kConfig * index, kConfig); }
  void ExpectOwn(uint32_t index) { EXPECT_EQ(Config(index), OwnBytes(index)) << index; }
  // In control of the first fighter, the user on pad 1, and one reader call.
  void InControlOnPadOne() {
    TakeFighterOne();
    LastActivePad.store(1);
    ReaderAfter();
  }
};

struct SeatCase {
  int32_t fighter;
  int32_t lastActivePad;  // -1: none, the first slot byte's pad (3) plays
  uint32_t seat;
};

TEST_F(ButtonConfigTest, InControlTheFighterAndItsTagPartnerGetTheSeatsConfigurationTheOthersKeepTheirOwn) {
  const SeatCase cases[] = {
      {0, 1, 1},   // pad 1: seats 1 and 2 hold it, the first counts
      {1, -1, 0},  // no active pad: the first slot's pad 3, held by seat 0
      {1, 2, 0},   // pad 2: no seat holds it
  };
  for (const SeatCase& c : cases) {
    SetUp();
    // Both fighters people, without the player choice: the take goes to the fighter
    // taken last.
    SetFighters(kPersonFighting, kPersonFighting);
    Takeover.playerChoice = 0;
    ChosenPlayer.store(c.fighter);
    TakeOrReturn("F5");
    ASSERT_EQ(TakeoverPlayer.load(), c.fighter);
    LastActivePad.store(c.lastActivePad);
    ReaderAfter();
    const auto mine = static_cast<uint32_t>(c.fighter);
    for (uint32_t index = 0; index < 4; ++index) {
      if (index == mine || index == (mine ^ 2))
        EXPECT_EQ(Config(index), SeatBytes(c.seat)) << c.fighter << " " << index;
      else
        ExpectOwn(index);
    }
  }
}

struct SlotCase {
  uint8_t slots[kSeats];  // the four seats' pads; the user plays on pad 2
  uint32_t seat;
};

// The user's seat is looked for in each of the four slot bytes: a pad in the last one
// gets the last seat's configuration, not the first seat's.
TEST_F(ButtonConfigTest, TheUsersSeatIsFoundInEachSlotTheLastIncluded) {
  constexpr int32_t kUserPad = 2;
  const SlotCase cases[] = {
      {{2, 0, 1, 3}, 0},
      {{0, 2, 1, 3}, 1},
      {{0, 1, 2, 3}, 2},
      {{0, 1, 3, 2}, 3},
  };
  for (const SlotCase& c : cases) {
    SetUp();
    test::WriteHost(kGamePlayerSlotBytes, Bytes(std::begin(c.slots), std::end(c.slots)));
    TakeFighterOne();
    LastActivePad.store(kUserPad);
    ReaderAfter();
    EXPECT_EQ(Config(0), SeatBytes(c.seat)) << c.seat;
    EXPECT_EQ(Config(2), SeatBytes(c.seat)) << c.seat;
  }
}

TEST_F(ButtonConfigTest, TheOwnConfigurationIsKeptOnceAndAReleasePutsBackExactlyThat) {
  InControlOnPadOne();
  ASSERT_EQ(Config(0), SeatBytes(1));
  // The next passes find the seat's bytes there already: nothing new is kept or written.
  ReaderAfter();
  ReaderAfter();
  EXPECT_EQ(Config(0), SeatBytes(1));
  EXPECT_EQ(Config(2), SeatBytes(1));
  ReleaseOrCancel("F6");
  ReaderAfter();
  for (uint32_t index = 0; index < 4; ++index) ExpectOwn(index);
  // Put back once: a later change of the host's stays.
  test::WriteHost(kTestConfigs, SeatBytes(3));
  ReaderAfter();
  EXPECT_EQ(Config(0), SeatBytes(3));
}

TEST_F(ButtonConfigTest, TheEndOfTheReplayOrOfTheTakeoversWakePutsTheOwnConfigurationsBack) {
  const bool asleepCases[] = {false, true};
  for (const bool asleep : asleepCases) {
    SetUp();
    InControlOnPadOne();
    ASSERT_EQ(Config(2), SeatBytes(1));
    // No reader call follows: the input update's hook puts them back.
    if (asleep)
      WriteHostU32(kAsleepWordA, 1);
    else
      fight_.SetManagerState(0);
    InputAfter();
    for (uint32_t index = 0; index < 4; ++index) ExpectOwn(index);
  }
  WriteHostU32(kAsleepWordA, 0);
}

TEST_F(ButtonConfigTest, WithMyButtonConfigOffTheFightersKeepTheirOwn) {
  Takeover.myButtonConfig = 0;
  InControlOnPadOne();
  for (uint32_t index = 0; index < 4; ++index) ExpectOwn(index);
}

// The build's GamePlayerConfigs (0): the whole round of take, passes and release reads
// and writes none of the host's bytes where it would stand, and keeps nothing that a
// later put back could write.
TEST_F(ButtonConfigTest, WithTheUnknownPlaceNothingIsReadOrWritten) {
  SetPlayerConfigsPlaceForTests(0);
  ASSERT_EQ(PlayerConfigsPlace(), 0u);
  const Bytes head = test::ReadHost(0, 4 * kConfig);
  InControlOnPadOne();
  ReaderAfter();
  EXPECT_EQ(test::ReadHost(0, 4 * kConfig), head);
  SetPlayerConfigsPlaceForTests(kTestConfigs);
  test::WriteHost(kTestConfigs, SeatBytes(3));
  ReleaseOrCancel("F6");
  ReaderAfter();
  InputAfter();
  EXPECT_EQ(Config(0), SeatBytes(3));
  for (uint32_t index = 1; index < 4; ++index) ExpectOwn(index);
}

TEST(TakeoverSeat, TheFirstSeatHoldingThePadElseTheFirst) {
  const uint8_t slots[kSeats] = {3, 1, 1, kNoPad};
  EXPECT_EQ(SeatOfPad(slots, 3), 0u);
  EXPECT_EQ(SeatOfPad(slots, 1), 1u);
  EXPECT_EQ(SeatOfPad(slots, 2), 0u);
  EXPECT_EQ(SeatOfPad(slots, 0), 0u);
}

}  // namespace
}  // namespace vesk::rollback
