// VeskTools loaded into a host whose replay-menu code is not the supported build's: the
// module refuses after its wait and no host byte changes.
#include <gtest/gtest.h>

#include "common/host/host_game.h"
#include "tests/core_replay/replay_load.h"

namespace vesk::test::replay {
namespace {

TEST(ReplayMenuRefusal, AnotherReplayMenuProbeLeavesEveryHostByteUnchanged) {
  WriteStockIdentity();
  Host(game::GameReplayMenuProbe)[16] = 0xC2;
  WriteHostU32(kSlotB, HostAddress(kWatchStock));
  rollback::WriteHostCode(kSoundEntry, Bytes(kSoundStock, 6));
  rollback::WriteHostCode(kTextLookup, Bytes(kTextStock, 5));
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, kIni);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "ReplayMenu refus_version_game_exe"); }, 60000))
      << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ ReplayMenu refus_version_game_exe 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "ReplayMenu pret")) << VeskToolsLog(game);
  EXPECT_TRUE(ChangedOffsets(before).empty()) << "a host byte changed";
  EXPECT_EQ(Data<uint32_t>(plugin, "rm_update_original"), 0u);
}

}  // namespace
}  // namespace vesk::test::replay
