// VeskTools loaded into a host whose member-card slot holds another routine: Fiche
// refuses and leaves every host byte as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/core/vesktools_host.h"

namespace vesk::test {
namespace {

constexpr uint32_t kSlot = 0xBE22EC;

TEST(VeskToolsFiche, AnotherRoutineInTheSlotIsRefusedAndNoHostByteChanges) {
  WriteHostU32(kSlot, 0x400000 + 0x515560);
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  ASSERT_NE(LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nGamepad=0\r\nReplayMenu=0\r\nLobbyChat=0\r\nLobbyName=0\r\n"), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "Fiche refus_version_game_exe"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Fiche refus_version_game_exe 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "Fiche pose")) << VeskToolsLog(game);
  EXPECT_EQ(ReadHostU32(kSlot), 0x400000u + 0x515560u);
  EXPECT_EQ(0, std::memcmp(before.data(), Host(0x1000), kHostImageSize)) << "a host byte changed";
}

}  // namespace
}  // namespace vesk::test
