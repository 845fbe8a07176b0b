// The older stand-alone plug-ins are loaded: both modules stand down on stock bytes.
#include <gtest/gtest.h>

#include "extra/physics/bust_press.h"
#include "extra/physics/ps4_pressure.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;

TEST(ExtraOlder, ALoadedOlderPluginMakesItsModuleStandDown) {
  const std::vector<uint8_t> costume = Bytes(BustPress::kCostumeJumpStock);
  const std::vector<uint8_t> mode = Bytes(BustPress::kModeJumpStock);
  const std::vector<uint8_t> pre = Bytes(PS4Pressure::kPreSiteStock);
  const std::vector<uint8_t> post = Bytes(PS4Pressure::kPostSiteStock);
  WriteHost(BustPress::GamePressCostumeJump, costume);
  WriteHost(BustPress::GamePressModeJump, mode);
  WriteHost(PS4Pressure::kPreSite, pre);
  WriteHost(PS4Pressure::kPostSite, post);

  ExtraInstall install("[VeskExtra]\r\nLog=1\r\n");
  install.LoadBeside(OLDER_PLUGIN, "Tarn-BustPress.asi");
  install.LoadBeside(OLDER_PLUGIN, "Tarn-PS4Pressure.asi");
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLines("BustPress", 1));
  ASSERT_TRUE(install.WaitForLines("PS4Pressure", 1));
  Sleep(200);

  EXPECT_EQ(install.TagLines("BustPress"), std::vector<std::string>{"ancien Tarn-BustPress.asi charge : rien modifie"});
  EXPECT_EQ(install.TagLines("PS4Pressure"),
            std::vector<std::string>{"ancien Tarn-PS4Pressure.asi charge : rien modifie"});
  EXPECT_EQ(ReadHost(BustPress::GamePressCostumeJump, 6), costume);
  EXPECT_EQ(ReadHost(BustPress::GamePressModeJump, 6), mode);
  EXPECT_EQ(ReadHost(PS4Pressure::kPreSite, 8), pre);
  EXPECT_EQ(ReadHost(PS4Pressure::kPostSite, 7), post);
}

}  // namespace
}  // namespace vesk::extra::test
