// The installer's decisions as tables: the stage controller, the AZUCHI2 floor height,
// the free resource ids and the shapes of the stage-load site.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/installer/plan/stage_plan.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

namespace fake = vesk::test::stages;
using vesk::test::Host;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

TEST(Controller, AzuchiTwoTakesItsOwnHostThenTheAzuchiOneHostThenTheFloorThenThePlainClone) {
  using S = ControllerSource;
  constexpr ConsoleStage A2 = ConsoleStage::Azuchi2;
  struct Case {
    ControllerOptions options;
    bool floor;
    S expected;
    bool floorAsked;
  } cases[] = {
      {{A2, false, true, true, true}, true, S::Azuchi2Host, false},
      {{A2, false, false, true, true}, true, S::Azuchi1Host, false},
      {{A2, false, false, true, false}, true, S::FloorDojo, true},   // AZUCHI2_PS4 off
      {{A2, false, false, false, true}, true, S::FloorDojo, true},   // no AZUCHI1 host
      {{A2, false, false, false, true}, false, S::PlainDojo, true},  // floor not adjusted
      {{A2, true, false, false, false}, false, S::PlainDojo, true},  // a kind host is not AZUCHI2's
      {{ConsoleStage::Titan, true, true, true, true}, true, S::KindHost, false},
      {{ConsoleStage::Fireworks, false, true, true, true}, true, S::PlainDojo, false},
      {{ConsoleStage::Azuchi1, true, false, false, false}, false, S::KindHost, false},
  };
  for (const Case& c : cases) {
    const auto& o = c.options;
    SCOPED_TRACE(testing::Message() << static_cast<int>(o.stage) << o.kindHost << o.azuchi2Host << o.azuchi1Host
                                    << o.azuchi2Ps4 << c.floor);
    EXPECT_EQ(ChooseController(o, c.floor), c.expected);
    EXPECT_EQ(WantsFloorHost(o), c.floorAsked);
  }
}

TEST(FloorHeight, OnlyNumbersAboveZeroAndBelowTheLimitCount) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"0", false},         {"0.001", true},      {"-1", false},    {"12.5", true},     {"49.99999", true},
      {"49.999998", false}, {"49.999999", false}, {"50", false},    {"1e9", false},     {"", false},
      {"abc", false},       {"nan", false},       {"inf", false},   {"3abc", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloorHeightFrom(c.text).has_value(), c.accepted) << c.text;
  }
  EXPECT_FLOAT_EQ(*FloorHeightFrom("12.5"), 12.5f);
}

class FreeIds : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(Host(fake::GameStageRows), 0, fake::kStageRowBytes * 74);
    fake::WriteInstallerHost();
  }
  static void RowWord(uint32_t stage, uint32_t word, uint32_t value) {
    WriteHostU32(fake::GameStageRows + fake::kStageRowBytes * stage + 4 * word, value);
  }
};

TEST_F(FreeIds, AllStageDebugResourcesAreFreeOnTheFakeHost) {
  const std::vector<uint32_t> ids = FreeStageDebugIds(vesk::HostBase());
  ASSERT_EQ(ids.size(), 15047u - 14859u + 1u);
  EXPECT_EQ(ids.front(), 14859u);
  EXPECT_EQ(ids.back(), 15047u);
}

// An id that a row or one of its extras records names is never handed out, even when
// its resource entry looks free; so are entries that are not free "stage_debug" ones.
TEST_F(FreeIds, SkipsIdsNamedByRowsOrExtrasAndEntriesNotFree) {
  constexpr uint32_t kExtrasAt = 0x1E10000;
  RowWord(5, 3, 14859);                       // named by a row
  RowWord(6, 12, 14866);                      // word 12, the last named one
  RowWord(6, 13, 14867);                      // word 13 is a count, not an id
  const uint32_t extras[9] = {14861, 14863, 40000, 14864, 7, 8, 14868, 0, 0};
  std::memcpy(Host(kExtrasAt), extras, sizeof extras);
  RowWord(7, 13, 2);                          // two extras records
  RowWord(7, 14, static_cast<uint32_t>(vesk::HostAt(kExtrasAt)));
  RowWord(8, 13, 11);                         // more than ten: not read
  RowWord(8, 14, static_cast<uint32_t>(vesk::HostAt(kExtrasAt + 24)));
  WriteHostU32(fake::GameAssetTable + 16 * 14860 + 12, 0);  // fourth word not -1
  std::memcpy(Host(0x1E10100), "stage_debu", 11);              // another link text
  WriteHostU32(fake::GameAssetTable + 16 * 14862 + 8, static_cast<uint32_t>(vesk::HostAt(0x1E10100)));
  WriteHostU32(fake::GameAssetTable + 16 * 14865 + 8, 0x10);    // an unreadable link

  const std::vector<uint32_t> ids = FreeStageDebugIds(vesk::HostBase());
  const std::vector<uint32_t> first(ids.begin(), ids.begin() + 3);
  EXPECT_EQ(first, (std::vector<uint32_t>{14867, 14868, 14869}));
  EXPECT_EQ(ids.size(), 15047u - 14867u + 1u);
}

TEST(StageLoadSite, TellsTheCrimsonJumpTheStockPrologueAndAnythingElse) {
  fake::WriteInstallerHost();
  const fake::InstallerHostLayout layout = fake::InstallerLayout();
  const uintptr_t base = vesk::HostBase();
  StageLoadSite site = ReadStageLoadSite(base);
  EXPECT_EQ(site.status, StageLoadStatus::Crimson);
  EXPECT_EQ(site.crimsonPoolHook, layout.crimsonPoolHook);

  const uint32_t stubOffset = layout.crimsonStub - static_cast<uint32_t>(base);
  Host(stubOffset + 9)[0] = 0xD1;  // call eax became something else
  EXPECT_EQ(ReadStageLoadSite(base).status, StageLoadStatus::UnknownJump);
  fake::WriteInstallerHost();
  WriteHostU32(stubOffset + 22, 0);  // the jump back lands elsewhere
  EXPECT_EQ(ReadStageLoadSite(base).status, StageLoadStatus::UnknownJump);

  WriteHost(fake::GameStageLoadSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18});
  EXPECT_EQ(ReadStageLoadSite(base).status, StageLoadStatus::Stock);
  WriteHost(fake::GameStageLoadSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x20});
  EXPECT_EQ(ReadStageLoadSite(base).status, StageLoadStatus::Differs);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
