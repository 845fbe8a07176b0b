// VeskExtra loads into a host of another build: the cosmetic thread gives up after its
// 600 checks with one line and changes nothing, though the import slot and every title
// site hold what it expects.
#include <gtest/gtest.h>

#include <vector>

#include "common/host/host_game.h"
#include "extra/cosmetic/cosmetic.h"
#include "extra/cosmetic/custom_titles.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;
using namespace vesk::extra::Cosmetic;

constexpr uint32_t kStockImport = 0x00A01234;
const std::vector<uint8_t> kTitleEntry{0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68, 0x44, 0x33, 0x22, 0x11};
const std::vector<uint8_t> kOwnedEntry{0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1};

TEST(CosmeticRefuse, AnotherBuildIsRefusedWithNothingChanged) {
  ExtraInstall install("[VeskExtra]\r\nLog=1\r\n");
  WriteHost(game::GameVersionProbe, {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x08, 0x02, 0x00, 0x00});  // another frame size
  WriteHostU32(GameTextureLoadSlot, kStockImport);
  for (const TitleSite& site : kTitleSites) WriteHost(site.offset, site.length == 6 ? kOwnedEntry : kTitleEntry);
  ASSERT_NE(install.Load(), nullptr);

  ASSERT_TRUE(install.WaitForLine("VeskExtra refus_version_game_exe 0 0", 60000));
  EXPECT_EQ(install.TagLines("VeskExtra"), (std::vector<std::string>{"debut 1.3.1 0 0", "refus_version_game_exe 0 0"}));
  EXPECT_EQ(ReadHostU32(GameTextureLoadSlot), kStockImport);
  for (const TitleSite& site : kTitleSites)
    EXPECT_EQ(ReadHost(site.offset, site.length), site.length == 6 ? kOwnedEntry : kTitleEntry) << site.name;
}

}  // namespace
}  // namespace vesk::extra::test
