// Crimson-Audio on the fake host after the Crimson part: the two banks on the pack's
// files, the setting, the wait for the silenced entries, the resource and file checks,
// and the six fields as one transaction.
#include "maps/crimson/crimson_audio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maps/crimson/crimson.h"
#include "tests/maps_crimson/crimson_fixture.h"

namespace crimsontest {
namespace {

using namespace TarnMaps::Crimson;
using dztest::HostText;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

constexpr char kStartup[] = "Startup v1: Crimson PS4 sound banks (22741/22742).";

class CrimsonAudioRun : public CrimsonHost {
 protected:
  // The Crimson part applied, both banks in the pack: 4096 bytes (the least) and 5000.
  void Prepare() {
    ApplyCrimsonPart();
    game.Write(kBankFile44, std::string(4096, 'x'));
    game.Write(kBankFile45, std::string(5000, 'y'));
  }
  bool Run() {
    RemoveLog(kCrimsonAudioLog);
    return RunCrimsonAudio(Folder());
  }
  std::vector<std::string> AudioLog() const { return Log(kCrimsonAudioLog); }
};

TEST_F(CrimsonAudioRun, BothStagesGetTheirOwnBanksOnThePacksFiles) {
  Prepare();
  ASSERT_TRUE(Run());
  EXPECT_EQ(AudioLog(), (std::vector<std::string>{
                            kStartup, "Applied v1: 22741 (4096 bytes) + 22742 (5000 bytes) -> stage audio 44/45."}));
  const struct {
    uint32_t id;
    uint32_t stage;
    const char* path;
    uint32_t size;
  } banks[] = {{kBank44, 44, kBankFile44, 4096}, {kBank45, 45, kBankFile45, 5000}};
  for (const auto& bank : banks) {
    EXPECT_EQ(HostText(ReadHostU32(AssetAt(bank.id))), bank.path) << bank.id;
    EXPECT_EQ(ReadHostU32(AssetAt(bank.id) + 4), 43u) << bank.id;
    EXPECT_EQ(HostText(ReadHostU32(AssetAt(bank.id) + 8)), "NO_LINK") << bank.id;
    EXPECT_EQ(ReadHostU32(AssetAt(bank.id) + 12), 0xFFFFFFFFu) << bank.id;
    EXPECT_EQ(ReadHostU32(FlagAt(bank.id)), bank.size) << bank.id;
    EXPECT_EQ(ReadHostU32(FlagAt(bank.id) + 4), 0u) << bank.id;
    EXPECT_EQ(ReadHostU32(AudioAt(bank.stage)), bank.id) << bank.id;
  }
}

TEST_F(CrimsonAudioRun, OnlyEnabledOneRunsThePart) {
  Prepare();
  const Bytes before = SnapshotCrimson();
  for (const char* value : {"2", "0", "-1"}) {
    std::string text = "[CrimsonAudio]\r\nEnabled=";
    text += value;
    text += "\r\n";
    WriteSettings(kCrimsonAudioIni, text);
    EXPECT_FALSE(Run()) << value;
    EXPECT_EQ(AudioLog(), (std::vector<std::string>{kStartup, "Disabled by configuration."})) << value;
    EXPECT_EQ(SnapshotCrimson(), before) << value;
  }
  WriteSettings(kCrimsonAudioIni, "[CrimsonAudio]\r\nEnabled=1\r\n");
  EXPECT_TRUE(Run());
}

TEST_F(CrimsonAudioRun, WithoutTheCrimsonPartThePartRefusesAfterItsWait) {
  const Bytes before = SnapshotCrimson();
  EXPECT_FALSE(Run());
  EXPECT_EQ(AudioLog(), (std::vector<std::string>{
                            kStartup, "Refused: Tarn-Crimson.asi not applied (stage audio table not silenced)."}));
  EXPECT_EQ(SnapshotCrimson(), before);
}

TEST_F(CrimsonAudioRun, AShortOrMissingBankIsRefusedByItsPath) {
  Prepare();
  game.Write(kBankFile45, std::string(4095, 'y'));
  const Bytes before = SnapshotCrimson();
  EXPECT_FALSE(Run());
  EXPECT_EQ(AudioLog(),
            (std::vector<std::string>{kStartup, "Refused: missing file maps\\BrindleCrimson\\CRM2-audio-22742.xws."}));
  EXPECT_EQ(SnapshotCrimson(), before);
  std::filesystem::remove(game.Path() / std::string(kBankFile44));
  EXPECT_FALSE(Run());
  EXPECT_EQ(AudioLog().back(), "Refused: missing file maps\\BrindleCrimson\\CRM-audio-22741.xws.");
  EXPECT_EQ(SnapshotCrimson(), before);
}

TEST_F(CrimsonAudioRun, ABankResourceNotAsTheGameKeepsItIsRefusedById) {
  Prepare();
  WriteHostU32(AssetAt(kBank45) + 4, 44);
  const Bytes before = SnapshotCrimson();
  EXPECT_FALSE(Run());
  EXPECT_EQ(AudioLog(), (std::vector<std::string>{kStartup, "Refused: resource 22742 differs."}));
  EXPECT_EQ(SnapshotCrimson(), before);
}

// The fifth field (bank 22742's size entry) was changed by someone else after the
// fields were planned: the four written before it are put back, so that stage 44 stays
// silent rather than keeping half of its bank.
TEST_F(CrimsonAudioRun, AFailingFieldPutsBackEveryFieldWrittenBeforeIt) {
  Prepare();
  const std::optional<AudioRecords> records = BuildAudioRecords(vesk::HostAt(0), {4096, 5000});
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)[4].target, dztest::HostAddress(FlagAt(kBank45)));
  WriteHostU32(FlagAt(kBank45), 7);
  const Bytes before = SnapshotCrimson();
  EXPECT_FALSE(CommitAudioRecords(*records));
  EXPECT_EQ(SnapshotCrimson(), before);
  EXPECT_EQ(ReadHostU32(AudioAt(44)), 65535u);
}

}  // namespace
}  // namespace crimsontest
