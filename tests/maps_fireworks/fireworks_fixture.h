// The FIREWORKS ball's tests: the node runtime's synthetic host (tagged, stage 18) with
// a FIREWORKS row, and the part run once with its settings so that its log can be read.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "tests/maps_runtime/runtime_fixture.h"
#include "tests/maps_stages/stages_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {

// The ball's own row gives 8 as the body count, so the end word is 8 × 24 = 192 bytes past the
// start.
inline constexpr uint32_t kBodiesAt = 0x1D80000;  // eight 24-byte bodies
// Offsets inside the fake host object at kHostAt: the stage id word and the begin and end words of
// its body array.
inline constexpr uint32_t kHostStageId = 0x08;
inline constexpr uint32_t kHostBodiesBegin = 0x13C;
inline constexpr uint32_t kHostBodiesEnd = 0x140;
inline constexpr uint32_t kHostBodyWord = 0x148;

// An install callback that reports success and does nothing, so RunExtraStages reaches the
// Installed state.
inline bool InstallNothing() { return true; }

class FireworksTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    vesk::test::WriteStockIdentity();
    vesk::test::stages::WriteDependencyChanges();
    const stagepack::Pack pack = stagepack::MakePack();
    const std::vector<uint8_t> image = pack.Image();
    game_.Write(stagetest::kPackFile, std::string(image.begin(), image.end()));
    Settings("");
    // The part is run once against the game folder holding the pack. Settings are rewritten before
    // and after, so the gimmick switches read this run's empty section.
    ASSERT_EQ(RunExtraStages(game_.Path().string() + "\\", &InstallNothing), InstallerState::Installed);
    Settings("");
    SetHostBase(vesk::HostBase());
    LayHost(110);
    // Stage 18 is the id the tests expect the ball to run on. The finish test moves it to 17 to
    // see the effects refused.
    vesk::test::WriteHostU32(kHostAt + kHostStageId, 18);
    Bodies(8);
    // One row ties the host to its 8 bodies, the FIREWORKS variant and the ball's start state.
    // Row() returns this entry.
    HostRows().push_back({Address(kHostAt), Address(kBodiesAt), 8, kVariantFireworks, kBallStart});
    // The counters, the sync state and the diagnostics are globals, so they are reset before each
    // test and again in TearDown.
    BallCounts() = {};
    FireworksSync() = {};
    ResetBallDiagForTest();
  }
  void TearDown() override {
    HostRows().clear();
    BallCounts() = {};
    FireworksSync() = {};
    RuntimeTest::TearDown();
  }
  void Settings(const std::string& gimmicks) {
    game_.Write(stagetest::kSettings,
                stagetest::WithBaseline(std::string(stagetest::kLogOn) + "[Gimmicks]\r\n" + gimmicks));
    // Each switch is read again after the file is written, so a test's new setting takes effect at
    // once.
    for (size_t key = 0; key < static_cast<size_t>(EsKey::Count); ++key) ReadGimmickSwitch(static_cast<EsKey>(key));
  }
  static void Bodies(uint32_t count) {
    vesk::test::WriteHostU32(kHostAt + kHostBodiesBegin, Address(kBodiesAt));
    // The end word is the start plus 24 bytes per body.
    vesk::test::WriteHostU32(kHostAt + kHostBodiesEnd, Address(kBodiesAt) + 24 * count);
  }
  static HostRow& Row() { return HostRows()[0]; }
  // The lines written since the last look (the part's start lines dropped once).
  std::vector<std::string> NewLog() {
    std::vector<std::string> texts;
    std::istringstream in(game_.Read(stagetest::kLogFile));
    // Lines longer than 9 characters lose their first 9. Shorter lines are kept whole.
    for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 9 ? line.substr(9) : line);
    // The lines returned before are dropped. The min keeps erase in range when the log holds fewer
    // lines than were seen.
    texts.erase(texts.begin(), texts.begin() + std::min(texts.size(), logSeen_));
    logSeen_ += texts.size();
    return texts;
  }

  vesk::test::GameFolder game_;
  size_t logSeen_ = 0;
};

}  // namespace TarnMaps::ExtraStages::runtime_test
