// Host code that is not the supported build: each module refuses with one line and
// leaves every site as it found it.
#include <gtest/gtest.h>

#include "extra/physics/bust_press.h"
#include "extra/physics/ps4_pressure.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;

constexpr char kIni[] = "[VeskExtra]\r\nLog=1\r\n";
constexpr char kUnknownCode[] = "code du jeu non reconnu (version differente ?) : rien modifie";

TEST(ExtraRefuse, OtherBytesAtTheFirstSitesLeaveTheHostUnchanged) {
  PressSites sites = PressSites::Stock();
  sites.costume = {0x0F, 0x85, 0x75, 0x10, 0x00, 0x00};  // JNE, not JE
  sites.post = {0x8B, 0x45, 0xA0, 0x40, 0x90, 0x90, 0x90};
  sites.Write();

  ExtraInstall install(kIni);
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLines("BustPress", 1));
  ASSERT_TRUE(install.WaitForLines("PS4Pressure", 1));
  Sleep(200);  // a second line, if any, would come within a few wait steps

  EXPECT_EQ(install.TagLines("BustPress"), std::vector<std::string>{kUnknownCode});
  EXPECT_EQ(install.TagLines("PS4Pressure"), std::vector<std::string>{kUnknownCode});
  sites.ExpectUnchanged();
}

}  // namespace
}  // namespace vesk::extra::test
