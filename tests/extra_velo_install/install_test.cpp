// The installer's steps on the fake host without VeskRollback: the fifteen changes
// committed over the stock sites, and every check that fails leaving the host as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_changes.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_install.h"
#include "tests/extra_velo_install/install_fixture.h"

namespace vesk::test {
namespace {

// Whole lines are compared, so this text must match the installer's start line exactly.
constexpr char kStarting[] =
    "Velo module revision 12 (moteur maison, tables PS4 1.19, entree corps Velo f8/f10 separees, cache memoire "
    "FastRegion) starting";
constexpr char kBounceDefaults[] =
    "Custom body bounce: enabled=0 allModes=1 gain=2.00 hipMax=0.040 thighMax=0.030 metres";
constexpr char kSwitches[] = "Velo maison : PS4LimitC=1 PS4BodyInput=1 PS4BodyEcho=1 Metrics=0";
constexpr char kSignatureFailed[] = "Signature validation failed: no game changes";

using InstallSteps = InstallTest;

// Each row lays the stock host and clears the changes and lines again, so the second run starts as
// the first did. Both rows commit all fifteen changes; only the flag differs.
TEST_F(InstallSteps, WithoutRollbackEveryChangeIsCommittedAndTheActorUpdateContinuesThroughItsTrampoline) {
  struct Row {
    const char* settings;
    uint8_t flag;
  };
  for (const Row& row : {Row{"", 1}, Row{"[SoftEngineVelo]\r\nVelo=0\r\n", 0}}) {
    SCOPED_TRACE(row.settings);
    LayStockHost();
    extra::ChangeList().clear();
    Lines().clear();
    WriteSettings(row.settings);
    Run();
    const std::string installed = "Installed: moteur maison (tables PS4 1.19, 3 fiches, aucune DLL), 15 changements, Velo=" +
                                  std::to_string(row.flag);
    EXPECT_EQ(Lines(), (std::vector<std::string>{kStarting, kBounceDefaults, kSwitches, installed}));
    EXPECT_EQ(VeloFlag, row.flag);
    // sites.size() skips no index, so the actor update site is checked too.
    ExpectInstalled(VeloSites().size());
    EXPECT_EQ(extra::ChangeList().size(), 15u);
  }
  // The stock prologue, then the jump back behind it.
  const uintptr_t continuation = VeloActorUpdateContinuation;
  Bytes golden = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1};
  // The trampoline holds the six copied prologue bytes and then a jump from continuation + 6 back
  // to 0xC64D6 = 0xC64D0 + 6, just past the replaced bytes; 11 bytes in all.
  const Bytes back = Rel32(0xE9, continuation + 6, HostAt(0xC64D6));
  golden.insert(golden.end(), back.begin(), back.end());
  EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(continuation), reinterpret_cast<const uint8_t*>(continuation) + 11),
            golden);
  // 0xC2730 is the stock call's target: 0xC48BC + 5 + 0xFFFFDE6F, wrapping.
  EXPECT_EQ(Velo_ClampOriginal, HostAt(0xC2730));
  // 0xC5568 = 0xC552E + 58, the first byte after the replaced press bytes.
  EXPECT_EQ(Velo_PressReturn, HostAt(0xC5568));
}

// Each path is written, checked and then removed, so the second path is tested alone. The deferral
// happens before any signature check.
TEST_F(InstallSteps, ARollbackFileWithoutItsModuleDefersTheInstallationForGood) {
  for (const char* file : {"scripts/VeskRollback.asi", "VeskRollback.asi"}) {
    SCOPED_TRACE(file);
    Lines().clear();
    game_.Write(file, "not loaded");
    Run();
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back(), "Rollback file present but module not loaded; Velo installation deferred");
    EXPECT_FALSE(Logged(kSignatureFailed));
    EXPECT_TRUE(extra::ChangeList().empty());
    ExpectStock();
    std::filesystem::remove(game_.Path() / file);
  }
}

TEST_F(InstallSteps, ALimitConstantOneStepAboveOnePartInTwentyFiveWritesNothing) {
  // The ASSERT_NE guards that the literal really rounds to a float other than 0.04f.
  const float offByOne = 0.0400001f;
  ASSERT_NE(offByOne, 0.04f);
  std::memcpy(Host(0xC3AEA8), &offByOne, sizeof offByOne);
  Run();
  ASSERT_GE(Lines().size(), 2u);
  EXPECT_EQ(Lines()[Lines().size() - 2], "Velo maison : constante 0,04 inattendue");
  EXPECT_EQ(Lines().back(), kSignatureFailed);
  EXPECT_TRUE(extra::ChangeList().empty());
  ExpectStock();
}

// One byte off at any site: the whole installation fails, with the site's own line
// where it has one, and no site is written.
TEST_F(InstallSteps, OneSiteOffByOneByteFailsEveryChange) {
  // Only the first four sites log a line of their own before the signature failure; for the
  // others, the line before it stays kSwitches.
  const std::vector<VeloSite> sites = VeloSites();
  const std::vector<std::string> own = {"Velo maison : signature fld 4c4859 inattendue",
                                        "Velo maison : signature fld 4c4a79 inattendue",
                                        "Velo maison : appel 0x4C48BC inattendu",
                                        "Velo maison : lecture 0x4C552E inattendue"};
  for (size_t i = 0; i < sites.size(); ++i) {
    SCOPED_TRACE(i);
    LayStockHost();
    extra::ChangeList().clear();
    Lines().clear();
    Bytes changed = sites[i].stock;
    // Only the lowest bit of the last byte is flipped, so each site's opening bytes stay stock.
    changed.back() ^= 0x01;
    WriteHostCode(sites[i].offset, changed);
    Run();
    ASSERT_GE(Lines().size(), 2u);
    // Site 0xC6730 is index 4; its mismatch ends with a different final line than the others.
    if (sites[i].offset == 0xC6730) {
      // The actor state function is the code the worker waits for.
      EXPECT_EQ(Lines().back(), "Unsupported/encrypted game code: no changes");
    } else {
      EXPECT_EQ(Lines().back(), kSignatureFailed);
      if (i < own.size()) EXPECT_EQ(Lines()[Lines().size() - 2], own[i]);
      else EXPECT_EQ(Lines()[Lines().size() - 2], kSwitches);
    }
    // The altered site keeps the altered bytes, and every other site keeps its stock bytes.
    EXPECT_EQ(ReadHost(sites[i].offset, changed.size()), changed);
    for (size_t j = 0; j < sites.size(); ++j) {
      if (j != i) EXPECT_EQ(ReadHost(sites[j].offset, sites[j].stock.size()), sites[j].stock) << j;
    }
  }
}

TEST_F(InstallSteps, BodyBounceTakesARealOnlyWhenItsWholeTextIsANumberInRange) {
  struct Row {
    const char* line;
    float gain, hip, thigh;
    uint32_t enabled;
  };
  // A rejected value keeps its default: gain 2.0, hip 0.04, thigh 0.03. Gain=3 is taken but 3.5 is
  // not, and hip 0.06 is taken but 0.0601 is not. Trailing text, an empty value and inf are
  // refused. Enabled=5 reads as 1.
  const Row rows[] = {
      {"Gain=3.5", 2.0f, 0.04f, 0.03f, 0},     {"Gain=3", 3.0f, 0.04f, 0.03f, 0},
      {"Gain=1.5x", 2.0f, 0.04f, 0.03f, 0},    {"Gain=", 2.0f, 0.04f, 0.03f, 0},
      {"Gain=inf", 2.0f, 0.04f, 0.03f, 0},     {"Gain=0", 0.0f, 0.04f, 0.03f, 0},
      {"HipMaxOffset=-0.01", 2.0f, 0.04f, 0.03f, 0}, {"HipMaxOffset=0.06", 2.0f, 0.06f, 0.03f, 0},
      {"HipMaxOffset=0.0601", 2.0f, 0.04f, 0.03f, 0}, {"ThighMaxOffset=-0", 2.0f, 0.04f, 0.0f, 0},
      {"Enabled=5", 2.0f, 0.04f, 0.03f, 1},
  };
  const std::string ini = (game_.Path() / "scripts" / "VeskExtra.ini").string();
  for (const Row& row : rows) {
    WriteSettings(std::string("[BodyBounce]\r\n") + row.line + "\r\n");
    const extra::BodyBounceSettings s = extra::ReadBodyBounce(ini.c_str());
    EXPECT_EQ(s.gain, row.gain) << row.line;
    EXPECT_EQ(s.hipMaxOffset, row.hip) << row.line;
    EXPECT_EQ(s.thighMaxOffset, row.thigh) << row.line;
    // -0 is taken but must be stored as +0.
    EXPECT_FALSE(std::signbit(s.thighMaxOffset)) << row.line;
    EXPECT_EQ(s.enabled, row.enabled) << row.line;
    EXPECT_EQ(s.allModes, 1u) << row.line;
  }
  WriteSettings("[BodyBounce]\r\nEnabled=1\r\nAllModes=0\r\nGain=3\r\nHipMaxOffset=0.05\r\nThighMaxOffset=0.01\r\n");
  Run();
  ASSERT_GE(Lines().size(), 2u);
  // Index 1 is the bounce line, right after the start line.
  EXPECT_EQ(Lines()[1], "Custom body bounce: enabled=1 allModes=0 gain=3.00 hipMax=0.050 thighMax=0.010 metres");
  EXPECT_EQ(VeloBodyBounceEnabled, 1);
}

}  // namespace
}  // namespace vesk::test
