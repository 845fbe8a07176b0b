// VeskTools loaded into a host whose 27-entry stage list does not end in 43, 44:
// someone else changed the stage select, and the stage slots change nothing.
#include <gtest/gtest.h>

#include "common/host/host_game.h"
#include "tests/core_stageslots/stageslots_host.h"

namespace vesk::test {
namespace {

using namespace stageslots;

TEST(VeskToolsStageSlots, AListOfSomeoneElseLeavesEveryHostByte) {
  PoserHote(43, 45);
  HMODULE pair = ChargerPair();
  ASSERT_NE(pair, nullptr);
  std::vector<uint8_t> avant = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, kIni);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "StageSlots menu_deja_modifie"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ StageSlots menu_deja_modifie 27 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "StageSlots tuile"));
  EXPECT_EQ(Export<uint32_t (*)()>(plugin, "StageSlots_Packs")(), 0u);
  EXPECT_EQ(Export<int (*)()>(plugin, "VeskTools_NiveauxRandom")(), 0);
  // The frame's tick slot is the frame's own change.
  std::memcpy(avant.data() + game::GameTickSlot - 0x1000, Host(game::GameTickSlot), 4);
  EXPECT_EQ(0, std::memcmp(avant.data(), Host(0x1000), kHostImageSize)) << "a host byte changed";
}

}  // namespace
}  // namespace vesk::test
