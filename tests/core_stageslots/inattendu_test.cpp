// VeskTools loaded into a host where one row of the stage select already holds the
// byte the stage slots would write: nothing is written, and the module reports no packs.
#include <gtest/gtest.h>

#include "tests/core_stageslots/stageslots_host.h"

namespace vesk::test {
namespace {

using namespace stageslots;

TEST(VeskToolsStageSlots, ARowHoldingItsNewBytesStopsTheModule) {
  PoserHote();
  *Host(0x724CC9) = 30;
  HMODULE pair = ChargerPair();
  ASSERT_NE(pair, nullptr);
  const std::vector<std::vector<uint8_t>> avant = Sites();
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, kIni);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "StageSlots code_inattendu"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ StageSlots code_inattendu 11685065 0 0\r?\n)")) << VeskToolsLog(game);
  ASSERT_TRUE(WaitUntil([&] { return Export<uint32_t (*)()>(plugin, "StageSlots_Packs")() == 0; }, kGenerousWaitMs));
  EXPECT_EQ(Export<int (*)()>(plugin, "StageSlots_MapsActives")(), 0);
  EXPECT_TRUE(WaitUntil([&] { return Export<int (*)()>(plugin, "VeskTools_NiveauxRandom")() == 0; }, kGenerousWaitMs));
  EXPECT_EQ(Sites(), avant);
  EXPECT_FALSE(LogHas(game, "StageSlots cases_console"));
}

}  // namespace
}  // namespace vesk::test
