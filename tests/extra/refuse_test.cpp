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
  const std::vector<uint8_t> costume = {0x0F, 0x85, 0x75, 0x10, 0x00, 0x00};  // JNE, not JE
  const std::vector<uint8_t> mode = Bytes(BustPress::kModeJumpStock);
  const std::vector<uint8_t> pre = Bytes(PS4Pressure::kPreSiteStock);
  const std::vector<uint8_t> post = {0x8B, 0x45, 0xA0, 0x40, 0x90, 0x90, 0x90};
  WriteHost(BustPress::GamePressCostumeJump, costume);
  WriteHost(BustPress::GamePressModeJump, mode);
  WriteHost(PS4Pressure::kPreSite, pre);
  WriteHost(PS4Pressure::kPostSite, post);

  ExtraInstall install(kIni);
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLines("BustPress", 1));
  ASSERT_TRUE(install.WaitForLines("PS4Pressure", 1));
  Sleep(200);  // a second line, if any, would come within a few wait steps

  EXPECT_EQ(install.TagLines("BustPress"), std::vector<std::string>{kUnknownCode});
  EXPECT_EQ(install.TagLines("PS4Pressure"), std::vector<std::string>{kUnknownCode});
  EXPECT_EQ(ReadHost(BustPress::GamePressCostumeJump, 6), costume);
  EXPECT_EQ(ReadHost(BustPress::GamePressModeJump, 6), mode);
  EXPECT_EQ(ReadHost(PS4Pressure::kPreSite, 8), pre);
  EXPECT_EQ(ReadHost(PS4Pressure::kPostSite, 7), post);
}

}  // namespace
}  // namespace vesk::extra::test
