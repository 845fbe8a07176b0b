// VeskTools loaded into a host whose identity bytes are not the supported build's.
#include <gtest/gtest.h>

#include <cstring>

#include "common/host/host_game.h"
#include "tests/core/vesktools_host.h"

namespace vesk::test {
namespace {

TEST(VeskToolsRefusal, OtherIdentityBytesLeaveTheTickSlotAndEveryHostByteUnchanged) {
  SetEnvironmentVariableA("VESK_TEST_TICS", "1");
  // ReplayMenu refuses too, after its wait for the host (shortened), before the end.
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
  WriteStockIdentity();
  Host(game::GameVersionProbe)[8] ^= 0xFF;
  Host(game::GameReplayMenuProbe)[16] ^= 0xFF;
  std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  ASSERT_NE(LoadVeskTools(game), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "VeskTools refus_version_game_exe"); }, kGenerousWaitMs)) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ VeskTools refus_version_game_exe 0 0 0\r?\n)"));
  EXPECT_FALSE(LogHas(game, "VeskTools tic "));
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "ReplayMenu refus_version_game_exe"); }, 60000)) << VeskToolsLog(game);
  EXPECT_EQ(ReadHostU32(game::GameTickSlot), HostTickImport());
  EXPECT_EQ(0, std::memcmp(before.data(), Host(0x1000), kHostImageSize)) << "a host byte changed";
}

}  // namespace
}  // namespace vesk::test
