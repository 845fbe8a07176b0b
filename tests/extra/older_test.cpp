// The older stand-alone plug-ins are loaded: both modules stand down on stock bytes.
#include <gtest/gtest.h>

#include "extra/physics/bust_press.h"
#include "extra/physics/ps4_pressure.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;

TEST(ExtraOlder, ALoadedOlderPluginMakesItsModuleStandDown) {
  const PressSites sites = PressSites::Stock();
  sites.Write();

  ExtraInstall install("[VeskExtra]\r\nLog=1\r\n");
  // The same plug-in module is loaded under each older plug-in's file name before VeskExtra, so
  // each module finds its older plug-in already present.
  install.LoadBeside(OLDER_PLUGIN, "Tarn-BustPress.asi");
  install.LoadBeside(OLDER_PLUGIN, "Tarn-PS4Pressure.asi");
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLines("BustPress", 1));
  ASSERT_TRUE(install.WaitForLines("PS4Pressure", 1));
  // A second line from either module would come within this wait.
  Sleep(200);

  EXPECT_EQ(install.TagLines("BustPress"), std::vector<std::string>{"ancien Tarn-BustPress.asi charge : rien modifie"});
  EXPECT_EQ(install.TagLines("PS4Pressure"),
            std::vector<std::string>{"ancien Tarn-PS4Pressure.asi charge : rien modifie"});
  sites.ExpectUnchanged();
}

}  // namespace
}  // namespace vesk::extra::test
