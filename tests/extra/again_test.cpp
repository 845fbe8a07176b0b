// Both jumps already hold the no-operation (an earlier install): BustPress's wait ends at
// once and each label is reported as already active, bytes as they were.
#include <gtest/gtest.h>

#include "extra/physics/bust_press.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;

TEST(ExtraAgain, JumpsAlreadyTurnedAreReportedAsActive) {
  const std::vector<uint8_t> nop(std::begin(kNop6), std::end(kNop6));
  WriteHost(BustPress::GamePressCostumeJump, nop);
  WriteHost(BustPress::GamePressModeJump, nop);

  ExtraInstall install("[VeskExtra]\r\nLog=1\r\nPS4Pressure=0\r\n");
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLines("BustPress", 2));
  Sleep(100);

  EXPECT_EQ(install.TagLines("BustPress"),
            (std::vector<std::string>{"ecrasement poitrine (sol + contacts) pour tous les costumes : deja actif",
                                      "ecrasement au sol dans tous les modes : deja actif"}));
  EXPECT_EQ(ReadHost(BustPress::GamePressCostumeJump, 6), nop);
  EXPECT_EQ(ReadHost(BustPress::GamePressModeJump, 6), nop);
}

}  // namespace
}  // namespace vesk::extra::test
