// VeskExtra loads into a host of the supported build whose dummy AI call holds other
// bytes: the call is left as it was with one line, and the module still gets ready.
#include <gtest/gtest.h>

#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "tests/extra_vozoro/vozoro_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::extra::VozoroZudozivu;

TEST(VozoroUnexpected, AnotherCallAtTheDummySiteIsLeftAlone) {
  const std::vector<uint8_t> other{0xE8, 0x6D, 0x5B, 0x01, 0x01};
  vesk::test::WriteStockIdentity();
  vesk::test::WriteHost(GameDummyAiCall, other);
  VozoroInstall install("");
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLine("defi_sauvegarde 0 0 0"));
  EXPECT_EQ(install.Lines(), (std::vector<std::string>{"debut 0.67-test 0 0 0", "pret 0 0 0", "crochet_ia_dummy 0 0 0",
                                                       "defi_sauvegarde 0 0 0"}));
  EXPECT_EQ(vesk::test::ReadHost(GameDummyAiCall, 5), other);
}

}  // namespace
}  // namespace vesk::extra::test
