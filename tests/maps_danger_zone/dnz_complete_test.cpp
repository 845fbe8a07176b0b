// The DNZ-Complete part on the fake host, on top of the DangerZone part's profile 7:
// stage 43 on its own slot with its sound mix, the shape of the availability jump, each
// refusal with the host left as it was, and the ten records as one transaction.
#include "maps/danger_zone/dnz_complete.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "maps/danger_zone/danger_zone.h"
#include "tests/maps_danger_zone/dz_fixture.h"

namespace dztest {
namespace {

using namespace TarnMaps::DangerZone;
using vesk::test::Host;
using vesk::test::ReadHost;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

constexpr char kLog[] = "Tarn-DNZ-Complete.log";
constexpr char kStartup[] = "Startup: DNZ slot + mono audio.";
constexpr char kApplied[] = "Applied: Dojo restored, DNZ solo slot43, audio22738.";
constexpr uint32_t kListOperand = 0x7280C9;
constexpr uint32_t kSite = 0x724D50;

std::string OwnPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

std::vector<uint32_t> Row(uint32_t stage) {
  std::vector<uint32_t> row(13);
  for (uint32_t i = 0; i < 13; ++i) row[i] = ReadHostU32(fake::GameStageRows + fake::kStageRowBytes * stage + 4 * i);
  return row;
}

uint32_t Rel32Target(uint32_t at, const Bytes& bytes, size_t opcodeAt) {
  int32_t rel = 0;
  std::memcpy(&rel, bytes.data() + opcodeAt + 1, 4);
  return static_cast<uint32_t>(at + opcodeAt + 5 + rel);
}

class DnzCompleteRun : public DangerZoneHost {
 protected:
  // The pack, the four banks and the DangerZone part's profile 7.
  void ApplyProfile7() {
    WritePack();
    WriteMixes();
    ASSERT_TRUE(TarnMaps::DangerZone::RunDangerZone(Folder(), OwnPath()));
  }
  bool Run() {
    std::error_code ignored;
    std::filesystem::remove(game.Path() / "Tarn-Logs" / kLog, ignored);
    return RunDnzComplete(Folder());
  }
  std::vector<std::string> Log() const { return LogLines(kLog); }
};

TEST_F(DnzCompleteRun, Profile7ThenDnzCompleteGiveStage43ItsOwnSlotAndSoundBank) {
  ApplyProfile7();
  ASSERT_TRUE(Run());  // no settings file: the built-in "Original"
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, "Mix: Original (Tarn PS4 bank 22738)", kApplied}));

  EXPECT_EQ(Row(27), (std::vector<uint32_t>(std::begin(fake::kDojoRow), std::end(fake::kDojoRow))));
  EXPECT_EQ(Row(43), (std::vector<uint32_t>(kProfile7Row.begin(), kProfile7Row.end())));
  EXPECT_EQ(ReadHostU32(fake::GameStageControllers + 4 * 27), HostAddress(fake::kDojoControllerOffset));
  EXPECT_EQ(ReadHostU32(fake::GameStageControllers + 4 * 43), HostAddress(fake::kDangerZoneControllerOffset));

  // The stage select: 26 entries ending with 43, counted and laid out for 26 tiles.
  const uint32_t list = ReadHostU32(kListOperand);
  std::vector<uint32_t> expectedList(std::begin(fake::kStockMenu), std::end(fake::kStockMenu));
  expectedList.push_back(43);
  const auto* entries = reinterpret_cast<const uint32_t*>(vesk::HostPointer(list));
  EXPECT_EQ(std::vector<uint32_t>(entries, entries + 26), expectedList);
  EXPECT_EQ(ReadHost(0x7280C1, 3), (Bytes{0x83, 0xFE, 26}));
  EXPECT_EQ(ReadHost(0x7280C6, 3), (Bytes{0x8B, 0x14, 0xB5}));
  EXPECT_EQ(ReadHost(0x72AA7C, 7), (Bytes{0x83, 0xE7, 0xF0, 0x48, 0x83, 0xC7, 26}));
  const auto* stock = reinterpret_cast<const uint8_t*>(fake::kStockMenu);
  EXPECT_EQ(ReadHost(fake::GameStockStageList, 100), Bytes(stock, stock + 100));  // the host's own list stays

  // Resource 22738 on the mix's file, as a payload entry.
  EXPECT_EQ(HostText(ReadHostU32(fake::GameAssetTable + 16 * 22738)), kPackMixes[2].path);
  EXPECT_EQ(ReadHostU32(fake::GameAssetTable + 16 * 22738 + 4), 43u);
  EXPECT_EQ(HostText(ReadHostU32(fake::GameAssetTable + 16 * 22738 + 8)), "NO_LINK");
  EXPECT_EQ(ReadHostU32(fake::GameAssetTable + 16 * 22738 + 12), 0xFFFFFFFFu);
  EXPECT_EQ(ReadHostU32(fake::GameFlagTable + 8 * 22738), MixBytes(2).size());
  EXPECT_EQ(ReadHostU32(fake::GameFlagTable + 8 * 22738 + 4), 0u);
  EXPECT_EQ(ReadHostU32(fake::GameStageAudioTable + 4 * 43), 22738u);

  // The jump at the availability function and its stub, the shape the Crimson part
  // recognises: E9 and two NOPs at the site; at the target 83 7C 24 04 2B, 75 03,
  // B0 01, C3, the stock prologue 55 8B EC 56 8B 75 08, and E9 to the site + 7.
  const uint32_t site = HostAddress(kSite);
  const Bytes jump = ReadHost(kSite, 7);
  ASSERT_EQ(jump[0], 0xE9);
  EXPECT_EQ(jump[5], 0x90);
  EXPECT_EQ(jump[6], 0x90);
  const uint32_t stubAt = Rel32Target(site, jump, 0);
  EXPECT_EQ(stubAt, list + 128);  // the list's page, at 128
  const auto* stubBytes = reinterpret_cast<const uint8_t*>(vesk::HostPointer(stubAt));
  const Bytes stub(stubBytes, stubBytes + 22);
  const Bytes shape = {0x83, 0x7C, 0x24, 0x04, 0x2B, 0x75, 0x03, 0xB0, 0x01,
                       0xC3, 0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08, 0xE9};
  EXPECT_EQ(Bytes(stub.begin(), stub.begin() + 18), shape);
  EXPECT_EQ(Rel32Target(stubAt, stub, 17), site + 7);
  MEMORY_BASIC_INFORMATION page{};
  ASSERT_NE(VirtualQuery(stubBytes, &page, sizeof page), 0u);
  EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
}

TEST_F(DnzCompleteRun, EachMixLogsItsLinesAndLinksItsOwnBank) {
  const std::vector<std::vector<std::string>> lines = {
      {"Mix: Optimized", "Explosion pairs exchanged: cue3/4 and cue5/6."},
      {"Mix: Compatible"},
      {"Mix: Original (Tarn PS4 bank 22738)"},
      {"Mix: Ambience", "Ambience: 12 reconstructed cues; optimized explosions unchanged."},
  };
  for (size_t i = 0; i < 4; ++i) {
    SetUp();
    ApplyProfile7();
    WriteSettings(kDnzCompleteIni, std::string("[DangerZoneSound]\r\nMix=") + kPackMixes[i].setting + "\r\n");
    ASSERT_TRUE(Run()) << i;
    std::vector<std::string> expected = {kStartup};
    expected.insert(expected.end(), lines[i].begin(), lines[i].end());
    expected.push_back(kApplied);
    EXPECT_EQ(Log(), expected) << i;
    EXPECT_EQ(HostText(ReadHostU32(fake::GameAssetTable + 16 * 22738)), kPackMixes[i].path) << i;
    EXPECT_EQ(ReadHostU32(fake::GameFlagTable + 8 * 22738), MixBytes(i).size()) << i;
  }
}

// A file that exists but lacks the key takes the mix an absent file gives, "Original".
TEST_F(DnzCompleteRun, ASettingsFileWithoutTheKeyTakesTheOriginalMix) {
  ApplyProfile7();
  WriteSettings(kDnzCompleteIni, "[DangerZoneSound]\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Log()[1], "Mix: Original (Tarn PS4 bank 22738)");
}

TEST_F(DnzCompleteRun, AnUnknownMixOrABankThatDiffersChangesNothing) {
  ApplyProfile7();
  const Bytes before = SnapshotHost();
  for (const char* mix : {"original", "OPTIMIZED", ""}) {
    WriteSettings(kDnzCompleteIni, std::string("[DangerZoneSound]\r\nMix=") + mix + "\r\n");
    EXPECT_FALSE(Run()) << mix;
    EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, "Refused: unknown audio mix."})) << mix;
  }
  WriteSettings(kDnzCompleteIni, "[DangerZoneSound]\r\nMix=Compatible\r\n");
  game.Write(kPackMixes[1].path, MixBytes(1).substr(1));
  EXPECT_FALSE(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, "Mix: Compatible",
                                             "Refused: executable metadata or audio file differs."}));
  EXPECT_EQ(SnapshotHost(), before);
}

// DangerZone off, or on stage 13: the wait for profile 7 runs out (30 s in the game).
TEST_F(DnzCompleteRun, WithoutProfile7OnTheDojoThePartRefusesAfterItsWait) {
  WritePack();
  WriteMixes();
  for (const char* profile : {"0", "8"}) {
    SetUp();
    WriteSettings(kDangerZoneIni, std::string("[DangerZone]\r\nProfile=") + profile + "\r\n");
    RunDangerZone(Folder(), OwnPath());
    const Bytes before = SnapshotHost();
    EXPECT_FALSE(Run()) << profile;
    EXPECT_EQ(Log().back(), "Refused: base DangerZone profile7 not ready.") << profile;
    EXPECT_EQ(SnapshotHost(), before) << profile;
  }
}

// Every precondition that does not hold writes nothing, and the part says so.
TEST_F(DnzCompleteRun, EveryPreconditionMustHoldBeforeAnythingIsWritten) {
  auto byte = [](uint32_t offset, uint8_t value) { return [=] { Host(offset)[0] = value; }; };
  auto word = [](uint32_t offset, uint32_t value) { return [=] { WriteHostU32(offset, value); }; };
  const uint32_t bank = fake::GameAssetTable + 16 * 22738;
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"row 43 already moved", word(fake::GameStageRows + 60 * 43 + 4 * 11, 14596)},
      {"controller 43", word(fake::GameStageControllers + 4 * 43, HostAddress(0x2879A0))},
      {"stock list", word(fake::GameStockStageList + 4 * 24, 44)},
      {"count code", byte(0x7280C1, 0x81)},
      {"count", byte(0x7280C3, 27)},
      {"list code", byte(0x7280C8, 0xBD)},
      {"list operand", word(kListOperand, HostAddress(0x1F00100))},
      {"carousel", byte(0x72AA7E, 0xEF)},
      {"tile count", byte(0x72AA82, 27)},
      {"availability prologue", byte(kSite, 0xE9)},
      {"bank type", word(bank + 4, 44)},
      {"bank link", word(bank + 8, HostAddress(0x1F00200))},
      {"bank word", word(bank + 12, 0)},
      {"bank size", word(fake::GameFlagTable + 8 * 22738, 0x2AD001)},
      {"bank stored name",
       [] { reinterpret_cast<uint8_t*>(vesk::HostPointer(ReadHostU32(fake::GameAssetTable + 16 * 22738)))[5] ^= 1; }},
      {"audio entry 43", word(fake::GameStageAudioTable + 4 * 43, 22739)},
  };
  WritePack();
  WriteMixes();
  for (const auto& c : cases) {
    SetUp();
    ASSERT_TRUE(RunDangerZone(Folder(), OwnPath()));
    c.change();
    const Bytes before = SnapshotHost();
    EXPECT_FALSE(PreconditionsHold(vesk::HostAt(0))) << c.what;
    EXPECT_FALSE(Run()) << c.what;
    EXPECT_EQ(Log().back(), "Refused: game state differs or patch failed.") << c.what;
    EXPECT_EQ(SnapshotHost(), before) << c.what;
  }
}

// Record 6 (the carousel byte) was changed by someone else after the records were
// built: the five written before it are restored, the rest never written.
TEST_F(DnzCompleteRun, ARecordFailingAtSixOfTenLeavesAllTenTargetsAsTheyWere) {
  ApplyProfile7();
  const uintptr_t base = vesk::HostAt(0);
  ASSERT_TRUE(PreconditionsHold(base));
  void* page = PrepareDnzPage(base);
  ASSERT_NE(page, nullptr);
  const std::optional<DnzRecords> records =
      BuildDnzRecords(base, reinterpret_cast<uintptr_t>(page), *FindMix("Original"));
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)[5].target, HostAddress(0x72AA7E));
  Host(0x72AA7E)[0] = 0xEE;
  const Bytes before = SnapshotHost();
  const TarnMaps::PartLog log(FullPath("commit.log"));
  EXPECT_FALSE(CommitDnzRecords(*records, log));
  EXPECT_EQ(game.Read("commit.log"), "Patch failed; original bytes restored.\n");
  EXPECT_EQ(SnapshotHost(), before);
}

}  // namespace
}  // namespace dztest
