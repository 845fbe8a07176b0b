// VeskTools loaded with HighFps into a host where one redirected call leads elsewhere:
// HighFps refuses with that call's code and leaves every host byte as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/core_highfps/highfps_host.h"

namespace vesk::test::highfps {
namespace {

TEST(HighFpsRefusal, OneCallLeadingElsewhereLeavesEveryHostByteUnchanged) {
  WriteStockSites();
  // The effect step's call (row 5) leads 16 bytes past its stock target.
  rollback::WriteHostCode(kCalls[4].site, Rel32(0xE8, kCalls[4].site, kCalls[4].target + 16));
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  HMODULE plugin = LoadWithHighFps(game);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "HighFps REFUS_pose"); }, 60000)) << Log(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ HighFps REFUS_pose -5 0 0\r?\n)")) << Log(game);
  EXPECT_FALSE(LogHas(game, "pose_ok"));
  EXPECT_EQ(0, std::memcmp(before.data(), Host(0x1000), kHostImageSize)) << "a host byte changed";
  // Not installed: every image carries its step.
  const auto imageStep = reinterpret_cast<int (*)(int)>(GetProcAddress(plugin, "HighFps_ImageAvecPas"));
  ASSERT_NE(imageStep, nullptr);
  EXPECT_EQ(imageStep(0), 1);
  EXPECT_EQ(imageStep(1), 1);
}

}  // namespace
}  // namespace vesk::test::highfps
