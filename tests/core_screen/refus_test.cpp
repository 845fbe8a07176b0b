// VeskTools loaded into a host whose logo probe and title probe each differ by one byte:
// Skip and ZirizadOredo refuse and leave every host byte as it was. So does Ultrawide,
// whose sites are stock but for one byte at 0x746C10.
#include <gtest/gtest.h>

#include <cstring>

#include "common/code/x86_code.h"
#include "tests/core/vesktools_host.h"
#include "tests/core_screen/ultrawide_sites.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::test {
namespace {

constexpr uint32_t kHostBase = 0x400000;

TEST(VeskToolsScreen, AChangedProbeByteIsRefusedAndNoHostByteChanges) {
  WriteHost(0x2ECFE0, {0x55, 0x8B, 0xEC, 0x6A, 0xFE});
  WriteHost(0xD01039, {1});
  WriteHost(0x241092, {0xC7, 0x45, 0xAD});
  WriteHostU32(0x241095, kHostBase + 0x99CAEC);
  uint8_t call[kRel32Size] = {};
  ASSERT_TRUE(EncodeRel32(kOpCall, kHostBase + 0x2410E5, kHostBase + 0x7C7E30, call));
  rollback::WriteHostCode(0x2410E5, {call, call + kRel32Size});
  WriteUltrawideStock();
  WriteHost(0x746C10 + 4, {0xC3});
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize - 0x1000);
  GameFolder game;
  ASSERT_NE(LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nGamepad=0\r\nUltrawide=1\r\n" + kSlotModulesOff + "Lobby=0\r\nBorderless=0\r\n"),
            nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "ZirizadOredo refus_version_game_exe"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "Skip refus_version_game_exe"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "Ultrawide refus_version_game_exe"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ ZirizadOredo refus_version_game_exe 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Ultrawide refus_version_game_exe 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "Ultrawide pret")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "ZirizadOredo pose")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "logos_drapeau_avant")) << VeskToolsLog(game);
  EXPECT_EQ(0, std::memcmp(before.data(), Host(0x1000), before.size())) << "a host byte changed";
}

}  // namespace
}  // namespace vesk::test
