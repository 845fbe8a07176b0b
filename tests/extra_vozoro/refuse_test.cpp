// VeskExtra loads into a host of another build: after the last build check the module
// refuses with one line, changes nothing at the dummy's AI call and never reads its
// save file.
#include <gtest/gtest.h>

#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "tests/extra_vozoro/vozoro_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::extra::VozoroZudozivu;

TEST(VozoroRefuse, AnotherBuildIsRefusedAndTheDummyCallStaysAsItWas) {
  const std::vector<uint8_t> stock(std::begin(kDummyAiCallStock), std::end(kDummyAiCallStock));
  vesk::test::WriteHost(GameDummyAiCall, stock);
  VozoroInstall install("1 2 3\n");
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLine("refus_version_game_exe 0 0 0"));
  Sleep(100);
  EXPECT_EQ(install.Lines(), (std::vector<std::string>{"debut 0.67-test 0 0 0", "refus_version_game_exe 0 0 0"}));
  EXPECT_EQ(vesk::test::ReadHost(GameDummyAiCall, 5), stock);
}

}  // namespace
}  // namespace vesk::extra::test
