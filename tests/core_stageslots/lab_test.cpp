// VeskTools loaded into a host whose stage variant table is as Tarn-LabDestroyed leaves it,
// that table's digest given to the test build beside the stock one: the stage slots say
// so and take the stage select over, the changed table kept under their own tiles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/core_stageslots/stageslots_host.h"

namespace vesk::test {
namespace {

using namespace stageslots;

TEST(VeskToolsStageSlots, TheVariantTableAsLabDestroyedLeavesItIsTakenOver) {
  PoserHote();
  // One stage's variant count raised: the test's own stand-in for that plug-in's change.
  uint8_t lab[25];
  std::memcpy(lab, kVariantes, sizeof lab);
  lab[7] = 2;
  std::memcpy(Host(0xC1076C), lab, sizeof lab);
  char texte[16];
  std::snprintf(texte, sizeof texte, "%08X", Empreinte(lab, sizeof lab));
  SetEnvironmentVariableA("VESK_TEST_STAGE_VARIANTS_LAB_DIGEST", texte);
  HMODULE pair = ChargerPair();
  ASSERT_NE(pair, nullptr);
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, kIni);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "StageSlots (labdestroyed_garde|tables_inattendues)"); },
                        kGenerousWaitMs))
      << VeskToolsLog(game);
  ASSERT_TRUE(LogHas(game, R"(t=\d+ StageSlots labdestroyed_garde 0 0 0\r?\n)")) << VeskToolsLog(game);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "StageSlots cases_console"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "StageSlots tables_inattendues"));
  EXPECT_EQ(*Host(0x724CC9), 30);
  const auto* variantes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ReadHostU32(0x724CD5)));
  EXPECT_EQ(std::vector<uint8_t>(variantes, variantes + 24), std::vector<uint8_t>(lab, lab + 24));
  EXPECT_EQ(Export<int (*)()>(plugin, "StageSlots_MapsActives")(), 1);
}

}  // namespace
}  // namespace vesk::test
