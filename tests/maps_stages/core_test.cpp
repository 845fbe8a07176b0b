// The extra-stage part thread's work, its exports, its log and its settings.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <filesystem>
#include "testsupport/text_match.h"

#include "common/host/host_address.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/installer/installer.h"
#include "tests/maps_stages/stages_fixture.h"

namespace TarnMaps::ExtraStages {
namespace {

using stagetest::StagesRun;

// Counts installer calls, so the early-refusal tests can show that the installer never ran.
int g_installs = 0;

// An installer that succeeds after marking id 18 in the ready table, which the exports should then
// report.
bool InstallFireworks() {
  ++g_installs;
  HostReadyBytes()[18] = 1;
  return true;
}

// An installer that fails without touching the ready table, so Run ends Refused.
bool InstallNothing() {
  ++g_installs;
  return false;
}

// ---- exports

TEST(HostReady, AnswersOnlyForInstalledIdsBelow74) {
  // Ids 18 and 73 are set. Per the cases, an answer is the table byte only in state 1 with an id
  // below 74. Ids 74 and 0xFFFFFFFF answer 0, as does any id in states 0 and 2, even when its byte
  // is set.
  std::array<uint8_t, kHostStageIds> ready{};
  ready[18] = 1;
  ready[73] = 1;
  struct Case {
    int32_t state;
    uint32_t id;
    int32_t answer;
  } cases[] = {
      {1, 18, 1}, {1, 73, 1}, {1, 74, 0}, {1, 0xFFFFFFFF, 0}, {1, 23, 0},  // installed
      {0, 18, 0}, {2, 18, 0}, {2, 73, 0},                                  // starting, refused
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostReadyAnswer(c.state, c.id, ready), c.answer) << c.state << " " << c.id;
  }
}

// NoPredict reads 1 while any live host is counted, so two adds still give 1. A remove at zero
// leaves the count at 0, so one later add brings it back to 1.
TEST(NoPredict, FollowsTheLiveHostsAndNeverCountsBelowZero) {
  EXPECT_EQ(VeskES_NoPredict(), 0);
  LiveHostAdded();
  LiveHostAdded();
  EXPECT_EQ(VeskES_NoPredict(), 1);
  LiveHostRemoved();
  LiveHostRemoved();
  EXPECT_EQ(VeskES_NoPredict(), 0);
  LiveHostRemoved();
  EXPECT_EQ(LiveHostCount(), 0);
  LiveHostAdded();
  EXPECT_EQ(VeskES_NoPredict(), 1);
  // The counter is process-wide, so the test leaves it where it started.
  LiveHostRemoved();
}

// The peak and count are process-wide and may hold values from earlier tests, so the loop adds
// enough hosts to pass the current peak by 2. With peak 5 and count 1 it adds 6, making count and
// peak 7.
TEST(LiveHostPeak, RisesWithTheCountAndNeverFalls) {
  const int32_t start = LiveHostPeak();
  const int32_t base = LiveHostCount();
  for (int32_t i = 1; i <= start - base + 2; ++i) LiveHostAdded();
  EXPECT_EQ(LiveHostPeak(), start + 2);
  LiveHostRemoved();
  LiveHostRemoved();
  EXPECT_EQ(LiveHostPeak(), start + 2);
  LiveHostAdded();  // back below the peak: kept
  EXPECT_EQ(LiveHostPeak(), start + 2);
  while (LiveHostCount() > base) LiveHostRemoved();
}

// A run whose installer succeeds gives state 1 with only id 18 ready. A second run whose installer
// fails gives state 2, and id 18 answers 0 although its byte remains set.
TEST_F(StagesRun, ExportsTellTheInstalledStagesOnlyAfterASuccessfulInstall) {
  WritePack(stagepack::MakePack().Image());
  g_installs = 0;
  EXPECT_EQ(Run(&InstallFireworks), InstallerState::Installed);
  EXPECT_EQ(g_installs, 1);
  EXPECT_EQ(ExtraStagesState(), 1);
  EXPECT_EQ(ExtraStagesHostReady(18), 1);
  EXPECT_EQ(ExtraStagesHostReady(23), 0);
  EXPECT_EQ(ExtraStagesHostReady(74), 0);

  EXPECT_EQ(Run(&InstallNothing), InstallerState::Refused);
  EXPECT_EQ(ExtraStagesState(), 2);
  EXPECT_EQ(ExtraStagesHostReady(18), 0);  // the byte is still set, the state is not 1
  // The ready table outlives the test, so byte 18 is cleared for later tests.
  HostReadyBytes()[18] = 0;
}

// The jumps the part waits for are there, but not the host code the installer checks.
TEST_F(StagesRun, AnInstallerRefusalEndsThePartRefusedWithTheHostUnchanged) {
  WritePack(stagepack::MakePack().Image());
  // Snapshot of 0x400 bytes at the first menu site, compared after the refused install to show
  // nothing was written there.
  const std::vector<uint8_t> sites = vesk::test::ReadHost(GameStageMenuSiteA, 0x400);
  EXPECT_EQ(Run(&InstallExtraStages), InstallerState::Refused);
  EXPECT_EQ(ExtraStagesState(), 2);
  EXPECT_EQ(LastLogText(), "Refused: stage level-count function differs.");
  EXPECT_EQ(vesk::test::ReadHost(GameStageMenuSiteA, 0x400), sites);
}

// ---- early exits: each ends refused with one line, and the installer never runs

void BreakTimeStamp() {
  // Flips the lowest bit of the running executable's header time stamp, so Run sees another build.
  // The header page is made writable only around the write, and its old protection is put back.
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(GetModuleHandleW(nullptr));
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(reinterpret_cast<uint8_t*>(dos) + dos->e_lfanew);
  DWORD old = 0;
  VirtualProtect(&nt->FileHeader.TimeDateStamp, sizeof(DWORD), PAGE_READWRITE, &old);
  nt->FileHeader.TimeDateStamp ^= 1;
  VirtualProtect(&nt->FileHeader.TimeDateStamp, sizeof(DWORD), old, &old);
}

// The build check comes before the installer, so g_installs stays 0. WriteStockIdentity writes the
// stock identity back right after Run for the tests that follow.
TEST_F(StagesRun, AnotherHostBuildIsRefused) {
  WritePack(stagepack::MakePack().Image());
  BreakTimeStamp();
  g_installs = 0;
  EXPECT_EQ(Run(&InstallFireworks), InstallerState::Refused);
  vesk::test::WriteStockIdentity();
  EXPECT_EQ(g_installs, 0);
  EXPECT_EQ(ExtraStagesState(), 2);
  EXPECT_EQ(LastLogText(), "Refused: executable differs.");
}

TEST_F(StagesRun, MissingDangerZoneOrCrimsonChangesRefuseAfterTheWait) {
  WritePack(stagepack::MakePack().Image());
  // Leaves the dependency sites in their stock form, so Run never sees the changes it waits for
  // and refuses without calling the installer.
  vesk::test::stages::WriteStockDependencySites();
  g_installs = 0;
  EXPECT_EQ(Run(&InstallFireworks), InstallerState::Refused);
  EXPECT_EQ(g_installs, 0);
  EXPECT_EQ(ExtraStagesState(), 2);
  EXPECT_EQ(LastLogText(), "Refused: DNZ/Crimson modules not applied within 120 s.");
}

// With the second argument true, the changes written with 27 pass and those written with 26 fail,
// while 26 still passes with false. The loop then damages one jump site at a time.
TEST(Dependencies, JumpsEverywhereAndTheCountOnlyWithTiles) {
  const uintptr_t base = vesk::HostBase();
  vesk::test::stages::WriteDependencyChanges(27);
  EXPECT_TRUE(DependenciesApplied(base, true));
  vesk::test::stages::WriteDependencyChanges(26);
  EXPECT_FALSE(DependenciesApplied(base, true));
  EXPECT_TRUE(DependenciesApplied(base, false));
  // A full rewrite before each damaged byte means exactly one site is wrong per iteration.
  for (uint32_t site : {GameStageMenuSiteB, GameStageMenuSiteA, GameStageLoadSite}) {
    vesk::test::stages::WriteDependencyChanges(27);
    *vesk::test::Host(site) = 0x55;
    EXPECT_FALSE(DependenciesApplied(base, false)) << std::hex << site;
  }
  // Leaves the fake host with the full set of changes for later tests.
  vesk::test::stages::WriteDependencyChanges(27);
}

// ---- the log

TEST_F(StagesRun, LogLinesCarryTheTimeAndMaskAddresses) {
  WritePack(stagepack::MakePack().Image());
  ASSERT_EQ(Run(&InstallFireworks), InstallerState::Installed);
  // Per the expected line, 0x0BD40001 and 12345678 are each masked to '?', while 123456 is kept.
  EsLog("node 0x0BD40001 at 12345678 id 123456");
  const std::string text = game.Read(stagetest::kLogFile);
  // Starting rfind at size - 2 skips the final newline and finds the one ending the previous line,
  // so +1 is the start of the last line.
  const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  // Up to 7 spaces and 1 to 8 digits form the right-aligned time prefix before the message.
  EXPECT_TRUE(vesk::test::RegexMatch(last, " {0,7}[0-9]{1,8} node \\? at \\? id 123456\n")) << last;
  HostReadyBytes()[18] = 0;
}

// Exactly 262144 bytes (256 KiB) is kept and appended to. One byte more, or logging disabled even
// with 10 bytes, moves the whole old content to .log.old and starts a log with no '#'.
TEST_F(StagesRun, ALogOver256KiBOrWithLoggingOffMovesToOld) {
  WritePack(stagepack::MakePack().Image());
  struct Case {
    size_t size;
    const char* settings;
    bool moved;
  } cases[] = {
      {262144, stagetest::kLogOn, false},
      {262145, stagetest::kLogOn, true},
      {10, "[Log]\r\nEnabled=0\r\n[Menu]\r\nTiles=1\r\n", true},
  };
  for (const Case& c : cases) {
    // A .log.old left by the previous case would otherwise pass the moved check.
    std::filesystem::remove(game.Path() / "Tarn-Logs" / "Tarn-ExtraStages.log.old");
    game.Write(stagetest::kLogFile, std::string(c.size, '#'));
    game.Write(stagetest::kSettings, c.settings);
    ASSERT_EQ(Run(&InstallFireworks), InstallerState::Installed);
    const std::string log = game.Read(stagetest::kLogFile);
    if (c.moved) {
      EXPECT_EQ(game.Read("Tarn-Logs/Tarn-ExtraStages.log.old").size(), c.size) << c.size;
      EXPECT_EQ(log.find('#'), std::string::npos) << c.size;
    } else {
      EXPECT_FALSE(game.Exists("Tarn-Logs/Tarn-ExtraStages.log.old")) << c.size;
      EXPECT_EQ(log.compare(0, c.size, std::string(c.size, '#')), 0);
      EXPECT_GT(log.size(), c.size);  // appended to
    }
  }
  HostReadyBytes()[18] = 0;
}

// ---- settings

// Each key of the plug-in's built-in answers, at the value they give it: the same whether
// the file is absent, empty, or holds one other key; the key it holds reads as written.
TEST(Settings, AFileHoldingOneKeyLeavesEveryOtherKeyAtItsDefault) {
  // Each file variant is written, settings are prepared again, then every listed key is read.
  vesk::test::GameFolder game;
  const std::string folder = game.Path().string() + "\\";
  struct Expect {
    EsKey key;
    int32_t value;
  } expects[] = {
      {EsKey::Stages_FIREWORKS, 1},
      {EsKey::Stages_AZUCHI1, 1},
      {EsKey::Stages_AZUCHI2, 1},
      {EsKey::Stages_TITAN, 1},
      {EsKey::Menu_Tiles, 0},
      {EsKey::Log_Enabled, 0},
      {EsKey::Gimmicks_Console_Audio, 1},
      {EsKey::Gimmicks_AZUCHI1_Solid, 1},
      {EsKey::Gimmicks_AZUCHI1_Lower, 1},
      {EsKey::Gimmicks_AZUCHI1_Fall, 1},
      {EsKey::Gimmicks_AZUCHI1_TextureEffects, 1},
      {EsKey::Gimmicks_AZUCHI1_AdditionalEffects, 1},
      {EsKey::Gimmicks_AZUCHI2_Roof, 1},
      {EsKey::Gimmicks_AZUCHI2_Blossoms, 1},
      {EsKey::Gimmicks_AZUCHI2_Torches, 1},
      {EsKey::Gimmicks_AZUCHI2_TorchGeom, 0},
      {EsKey::Gimmicks_AZUCHI2_PetalSpots, 3},
      {EsKey::Gimmicks_AZUCHI2_PetalPeriod, 6000},
      {EsKey::Gimmicks_AZUCHI2_Tiles, 1},
      {EsKey::Gimmicks_AZUCHI2_Fall, 1},
      {EsKey::Gimmicks_AZUCHI2_Sounds, 1},
      {EsKey::Gimmicks_FIREWORKS_Solid, 1},
      {EsKey::Gimmicks_FIREWORKS_Effects, 1},
      {EsKey::Gimmicks_FIREWORKS_Anims, 1},
      {EsKey::Gimmicks_FIREWORKS_AmbientResearch, 1},
      {EsKey::Gimmicks_TITAN_Wagon, 1},
      {EsKey::Gimmicks_TITAN_SceneCommands, 1},
      {EsKey::Gimmicks_TITAN_TextureEffects, 1},
      {EsKey::Gimmicks_TITAN_AdditionalEffects, 1},
      // Keys without a built-in answer keep their own defaults too.
      {EsKey::Pools_Release, 1},
      {EsKey::Gimmicks_AZUCHI2_PetalMax, 40},
  };
  // Text keys are compared as exact strings, so "12.5" must come back as written.
  const struct {
    EsText key;
    const char* value;
  } texts[] = {{EsText::Gimmicks_AZUCHI2_FieldX, "0"},
               {EsText::Gimmicks_AZUCHI2_FieldZ, "12.5"},
               {EsText::Gimmicks_AZUCHI2_FieldSide, "30"},
               {EsText::Gimmicks_AZUCHI2_Floor, "0"}};
  const struct {
    const char* name;
    const char* file;  // null: no file
    bool holdsSounds;  // the file sets AZUCHI2_Sounds to 0
  } files[] = {{"absent", nullptr, false},
               {"empty", "", false},
               {"another section", "[Verify]\r\nCache=1\r\n", false},
               {"one key", "[Gimmicks]\r\nAZUCHI2_Sounds=0\r\n", true}};
  // PreparePaths runs after each write, so the lookups below reflect the file just written rather
  // than the previous case.
  for (const auto& f : files) {
    std::filesystem::remove(game.Path() / stagetest::kSettings);
    if (f.file != nullptr) game.Write(stagetest::kSettings, f.file);
    PreparePaths(folder);
    for (const Expect& e : expects) {
      // Only the "one key" file, and only for AZUCHI2_Sounds, expects the written 0 instead of the
      // default.
      const bool written = f.holdsSounds && e.key == EsKey::Gimmicks_AZUCHI2_Sounds;
      EXPECT_EQ(EsIniInt(e.key), written ? 0 : e.value) << f.name << ": " << KeyOf(e.key).key;
    }
    for (const auto& e : texts) EXPECT_EQ(EsIniText(e.key), e.value) << f.name << ": " << KeyOf(e.key).key;
    EXPECT_EQ(EsFieldCount(37), 37) << f.name;
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
