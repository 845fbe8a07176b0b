// Switches read by the loaded plug-in: -1 is on, a text is off; [BustPress] chooses the
// jumps; a jump with other bytes is left alone with one line.
#include <gtest/gtest.h>

#include "extra/physics/bust_press.h"
#include "extra/physics/ps4_pressure.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;

constexpr char kIni[] =
    "[VeskExtra]\r\nLog=-1\r\nBustPress=1\r\nPS4Pressure=oui\r\n"
    "[BustPress]\r\nAllCostumes=0\r\nAllModes=1\r\n";

TEST(ExtraSwitches, OnlyTheSwitchedOnModuleRunsAndAnUnexpectedJumpStaysAsItWas) {
  PressSites sites = PressSites::Stock();
  sites.mode = {0x0F, 0x84, 0x16, 0x0B, 0x00, 0x01};
  sites.Write();

  ExtraInstall install(kIni);
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLines("BustPress", 1));
  Sleep(300);  // PS4Pressure, had it started, would have installed by now

  // The cosmetic thread's only line in a host of another build.
  ASSERT_TRUE(install.WaitForLine("VeskExtra refus_version_game_exe 0 0", 60000));
  EXPECT_EQ(install.TagLines("VeskExtra"), (std::vector<std::string>{"debut 1.3.1 0 0", "refus_version_game_exe 0 0"}));
  EXPECT_EQ(install.TagLines("BustPress"),
            std::vector<std::string>{"ecrasement au sol dans tous les modes : octets inattendus a ?, rien modifie"});
  EXPECT_TRUE(install.TagLines("PS4Pressure").empty());
  sites.ExpectUnchanged();
}

}  // namespace
}  // namespace vesk::extra::test
