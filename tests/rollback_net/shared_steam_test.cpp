// The shared fake Steam that the multi-process tests meet in: each directed link
// delays, loses and reorders as the test sets it, the same way for the same seed, and a
// read reports a message's whole size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/fake_steam_backend.h"

namespace vesk::test {
namespace {

constexpr uint64_t kA = 0x0110000100000A01ull;
constexpr uint64_t kB = 0x0110000100000B02ull;
constexpr int kChannel = 2;
constexpr uint64_t kStart = 5000;

class Links : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = "vesk-links-" + std::to_string(GetCurrentProcessId()) + "-" +
                             testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(steam_.Create(name));
    steam_.UseManualClock(kStart);
  }

  // Sends the bytes 0..n-1, one byte each, from A to B.
  void SendNumbers(int n) {
    for (int i = 0; i < n; ++i) {
      const auto byte = static_cast<uint8_t>(i);
      ASSERT_TRUE(steam_.Send(kA, kB, kChannel, &byte, 1));
    }
  }

  // Everything B can read now, in the order it comes.
  std::vector<int> ReadAll() {
    std::vector<int> read;
    uint8_t byte = 0;
    uint32_t size = 0;
    uint64_t from = 0;
    while (steam_.Read(kB, kChannel, &byte, 1, &size, &from)) {
      EXPECT_EQ(from, kA);
      read.push_back(byte);
    }
    return read;
  }

  SharedSteam steam_;
};

TEST_F(Links, APacketArrivesAfterItsLinksDelayOnly) {
  steam_.SetLink(kA, kB, {.delayMs = 50});
  SendNumbers(1);
  uint32_t size = 0;
  EXPECT_FALSE(steam_.Available(kB, kChannel, &size));
  steam_.Advance(49);
  EXPECT_FALSE(steam_.Available(kB, kChannel, &size));
  steam_.Advance(1);
  ASSERT_TRUE(steam_.Available(kB, kChannel, &size));
  EXPECT_EQ(size, 1u);
  EXPECT_FALSE(steam_.Available(kB, kChannel + 1, &size));  // another channel
  EXPECT_FALSE(steam_.Available(kA, kChannel, &size));      // the sender
  // The other direction has its own link: no delay.
  const uint8_t byte = 7;
  ASSERT_TRUE(steam_.Send(kB, kA, kChannel, &byte, 1));
  EXPECT_TRUE(steam_.Available(kA, kChannel, &size));
}

TEST_F(Links, LossDropsItsShareTheSameWayForTheSameSeed) {
  steam_.SetLink(kA, kB, {.lossPerMille = 1000});
  SendNumbers(10);
  EXPECT_TRUE(ReadAll().empty());
  EXPECT_EQ(steam_.Counts(kA, kB).sent, 10u);
  EXPECT_EQ(steam_.Counts(kA, kB).lost, 10u);

  steam_.SetLink(kA, kB, {.lossPerMille = 300, .seed = 77});
  SendNumbers(200);
  const std::vector<int> first = ReadAll();
  steam_.SetLink(kA, kB, {.lossPerMille = 300, .seed = 77});
  SendNumbers(200);
  EXPECT_EQ(ReadAll(), first);
  // About 30 % lost: far from none and from all.
  EXPECT_GT(first.size(), 100u);
  EXPECT_LT(first.size(), 180u);
  EXPECT_EQ(steam_.Counts(kA, kB).lost, 10 + 2 * (200 - first.size()));
  EXPECT_EQ(steam_.Counts(kA, kB).read, 2 * first.size());
}

TEST_F(Links, ReorderingHoldsSomePacketsBackBehindLaterOnes) {
  steam_.SetLink(kA, kB, {.delayMs = 10, .reorderPerMille = 500, .reorderExtraMs = 30, .seed = 5});
  SendNumbers(40);
  steam_.Advance(10);
  const std::vector<int> onTime = ReadAll();
  steam_.Advance(30);
  const std::vector<int> late = ReadAll();
  ASSERT_EQ(onTime.size() + late.size(), 40u);
  EXPECT_FALSE(onTime.empty());
  EXPECT_FALSE(late.empty());
  // Each group keeps the order of sending; together they hold every packet once.
  EXPECT_TRUE(std::is_sorted(onTime.begin(), onTime.end()));
  EXPECT_TRUE(std::is_sorted(late.begin(), late.end()));
  std::vector<int> all = onTime;
  all.insert(all.end(), late.begin(), late.end());
  std::sort(all.begin(), all.end());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(all[i], i);
}

TEST_F(Links, AReadReportsTheWholeSizeAndCopiesWhatFits) {
  const uint8_t bytes[20] = {'V', 'R', 'B', 'R', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(steam_.Send(kA, kB, kChannel, bytes, sizeof bytes));
  uint8_t buffer[17] = {};
  uint32_t size = 0;
  uint64_t from = 0;
  ASSERT_TRUE(steam_.Read(kB, kChannel, buffer, 16, &size, &from));
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(from, kA);
  EXPECT_EQ(buffer[15], 12);
  EXPECT_EQ(buffer[16], 0);
  EXPECT_FALSE(steam_.Read(kB, kChannel, buffer, 16, &size, &from));
}

}  // namespace
}  // namespace vesk::test
