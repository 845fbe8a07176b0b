// VeskTools loaded into the fake host: its frame starts ModOptions only when the
// [VeskTools] switch asks for it, and the module reads its definitions during the
// plug-in's start. One plug-in load per process: one CTest entry per scenario.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/vesktools_host.h"

namespace vesk::test {
namespace {

// The other modules' switches, with this module's own left to each test.
std::string OthersOff() {
  std::string off = kSlotModulesOff;
  const std::string own = "ModOptions=0\r\n";
  off.erase(off.find(own), own.size());
  return off;
}

// Only the frame's own threads and Fiche run beside the module under test.
const std::string kIni = "[VeskTools]\r\nLog=1\r\nGamepad=0\r\nWiFiWired=0\r\nLobby=0\r\n" + OthersOff();

// The process ends only once the plug-in's threads have ended: one killed inside a
// system call at exit can hold a lock that the exit itself then waits for.
void WaitForThePlugInsThreads(const GameFolder& game) {
  for (const char* line : {"Fiche (pose|refus)", "VeskTools device_du_jeu_absent"}) {
    EXPECT_TRUE(WaitUntil([&] { return LogHas(game, line); }, 60000)) << line << "\n" << VeskToolsLog(game);
  }
}

TEST(ModOptionsStart, TheSwitchStartsTheModuleWhichReadsTheTable) {
  WriteStockIdentity();
  GameFolder game;
  game.Write("scripts/VeskExtra.ini", "[VeskExtra]\r\nHitbox=0\r\n");
  ASSERT_NE(LoadVeskTools(game, kIni + "ModOptions=1\r\n"), nullptr);
  EXPECT_TRUE(LogHas(game, R"(ModOptions ModOptions 1\.0 \(hors ligne\) 0 0 0)")) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(ModOptions Option "Hitboxes" : OFF, page 3 case 1 \(VeskExtra\.ini\)\. 0 0 0)"))
      << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(ModOptions Option "Rollback delay" : AUTO, page 2 case 2 \(VeskRollback\.ini\)\. 0 0 0)"))
      << VeskToolsLog(game);
  // The worker finds no picture lookup of the host at its site here and stops there.
  EXPECT_TRUE(WaitUntil([&] { return LogHas(game, "Recherche d images .* debut inattendu, rien fait"); },
                        kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_EQ(ReadHost(0x7D5B90, 8), std::vector<uint8_t>(8, 0));
  WaitForThePlugInsThreads(game);
}

TEST(ModOptionsStart, OffByDefault) {
  WriteStockIdentity();
  GameFolder game;
  ASSERT_NE(LoadVeskTools(game, kIni), nullptr);
  EXPECT_TRUE(LogHas(game, "VeskTools debut 1\\.6\\.2")) << VeskToolsLog(game);
  WaitForThePlugInsThreads(game);
  EXPECT_FALSE(LogHas(game, "ModOptions")) << VeskToolsLog(game);
}

}  // namespace
}  // namespace vesk::test
