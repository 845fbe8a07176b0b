// VeskTools loaded into a host whose lobby code is not the supported build's: the Lobby
// module refuses, and its tick, which the frame runs every frame all the same, changes
// nothing even where the native path unlock's conditions all hold.
#include <gtest/gtest.h>

#include <cstring>

#include "common/host/host_game.h"
#include "tests/core/vesktools_host.h"
#include "tests/core_lobby/lobby_host.h"

namespace vesk::test::lobby {
namespace {

constexpr uint64_t kFramesAfterRefusal = 600;

TEST(LobbyRefusal, OtherLobbyCodeLeavesEveryHostByteUnchanged) {
  WriteStockIdentity();
  LayLobbyHost();
  Host(kCodeProbe)[15] ^= 0xFF;
  const uint32_t state = 0x00010001;
  std::memcpy(g_netObject + 0x20, &state, sizeof state);
  *Host(kNativeSession) = 1;
  *Host(kNativeClosed) = 1;
  WriteHostU32(kGameMode, 3);
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  ASSERT_NE(
      LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nGamepad=0\r\n" + kSlotModulesOff),
      nullptr);
  HostLoop loop;
  loop.Start();
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "Lobby refus_version_game_exe"); }, 60000)) << VeskToolsLog(game);
  const uint64_t frames = loop.Frames();
  ASSERT_TRUE(WaitUntil([&] { return loop.Frames() > frames + kFramesAfterRefusal; }, 60000));
  loop.Stop();
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Lobby refus_version_game_exe 0 0 0\r?\n)"));
  EXPECT_TRUE(LogHas(game, R"(t=\d+ VeskTools tic 1 1 0\r?\n)")) << "the tick ran: " << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "Lobby (menu_natif|envoi|reception|jonction|salon|callbacks|liste|chemin)"))
      << VeskToolsLog(game);
  std::vector<uint8_t> after = ReadHost(0x1000, kHostImageSize);
  std::memcpy(&after[game::GameTickSlot - 0x1000], &before[game::GameTickSlot - 0x1000], 4);
  EXPECT_EQ(0, std::memcmp(before.data(), after.data(), kHostImageSize)) << "a host byte changed";
}

}  // namespace
}  // namespace vesk::test::lobby
