// The Crimson part on the fake host, after the five Danger Zone parts: stage 44 on the
// stage select behind Danger Zone, 28 resources on the pack's files, both stages on the
// Dojo's stage table and silent, the three jumps in the shapes the extra-stage part
// recognises; each refusal with the host left as it was, and the 67 records as one
// transaction.
#include "maps/crimson/crimson.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "maps/crimson/crimson_pools.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "tests/maps_crimson/crimson_fixture.h"

namespace crimsontest {
namespace {

using namespace TarnMaps::Crimson;
using dztest::HostAddress;
using dztest::HostText;
using vesk::test::Host;
using vesk::test::ReadHost;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

constexpr char kStartup[] = "Startup: Crimson initial offline-validated test build.";
constexpr char kApplied[] =
    "Applied v2: Crimson44 solo slot, CRM/CRM2, 28 assets, isolated 64/192 MiB pools. PC preview; dedicated audio "
    "disabled.";
constexpr char kRefused[] = "Refused: incompatible tables or another patch. No slot installed.";

uint32_t JumpTarget(uint32_t offset) {
  const Bytes jump = ReadHost(offset, 5);
  int32_t rel = 0;
  std::memcpy(&rel, jump.data() + 1, 4);
  return static_cast<uint32_t>(HostAddress(offset) + 5 + rel);
}

std::vector<uint32_t> Row(uint32_t stage) {
  std::vector<uint32_t> row(13);
  for (uint32_t i = 0; i < 13; ++i) row[i] = ReadHostU32(RowAt(stage) + 4 * i);
  return row;
}

class CrimsonRun : public CrimsonHost {
 protected:
  bool Run() {
    RemoveLog(kCrimsonLog);
    return RunCrimson(Folder());
  }
};

TEST_F(CrimsonRun, AfterTheDangerZonePartsStage44JoinsTheMenuOnThePacksFiles) {
  ApplyDangerZoneParts();
  WriteCrimsonPack();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Log(kCrimsonLog), (std::vector<std::string>{kStartup, kApplied}));
  const uintptr_t base = vesk::HostAt(0);

  // The stage select: 27 entries, the host's 25, Danger Zone, then the Crimson.
  const uint32_t list = ReadHostU32(kListOperand);
  std::vector<uint32_t> expected(std::begin(fake::kStockMenu), std::end(fake::kStockMenu));
  expected.push_back(43);
  expected.push_back(44);
  const auto* entries = reinterpret_cast<const uint32_t*>(vesk::HostPointer(list));
  EXPECT_EQ(std::vector<uint32_t>(entries, entries + 27), expected);
  EXPECT_EQ(ReadHost(0x7280C1, 3), (Bytes{0x83, 0xFE, 27}));
  EXPECT_EQ(ReadHost(kTileLimitA, 1), Bytes{0xEF});
  EXPECT_EQ(ReadHost(kTileLimitB, 1), Bytes{27});

  // The 28 resources on the pack's files, as payload entries.
  for (size_t i = 0; i < 28; ++i) {
    const CrimsonFile& file = kCrimsonFiles[i];
    EXPECT_EQ(HostText(ReadHostU32(AssetAt(file.id))), std::string(kPackFolder) + file.name) << file.id;
    EXPECT_EQ(ReadHostU32(AssetAt(file.id) + 4), file.type) << file.id;
    EXPECT_EQ(HostText(ReadHostU32(AssetAt(file.id) + 8)), "NO_LINK") << file.id;
    EXPECT_EQ(ReadHostU32(AssetAt(file.id) + 12), 0xFFFFFFFFu) << file.id;
    EXPECT_EQ(ReadHostU32(FlagAt(file.id)), PackBytes(i).size()) << file.id;
    EXPECT_EQ(ReadHostU32(FlagAt(file.id) + 4), 0u) << file.id;
  }
  // Column 11 takes the Dojo's stage table and nothing else of the rows changes.
  std::vector<uint32_t> row44(std::begin(kStockRow44), std::end(kStockRow44));
  std::vector<uint32_t> row45(std::begin(kStockRow45), std::end(kStockRow45));
  row44[11] = row45[11] = 14596;
  EXPECT_EQ(Row(44), row44);
  EXPECT_EQ(Row(45), row45);
  EXPECT_EQ(ReadHostU32(AudioAt(44)), 65535u);
  EXPECT_EQ(ReadHostU32(AudioAt(45)), 65535u);

  // The three jumps lead into the list's page: the name stub at 128, the availability
  // stub at 192 (DNZ-Complete's two NOPs stay behind the new jump), the stage-load stub
  // at 256 behind E9 and one NOP.
  EXPECT_EQ(JumpTarget(kNameSite), list + 128);
  EXPECT_EQ(JumpTarget(kAvailabilitySite), list + 192);
  EXPECT_EQ(ReadHost(kAvailabilitySite + 5, 2), (Bytes{0x90, 0x90}));
  EXPECT_EQ(JumpTarget(kStageLoadSite), list + 256);
  EXPECT_EQ(ReadHost(kStageLoadSite + 5, 1), Bytes{0x90});
  const auto* stub = reinterpret_cast<const uint8_t*>(vesk::HostPointer(list + 128));
  EXPECT_EQ(Bytes(stub, stub + 5), (Bytes{0x83, 0x7C, 0x24, 0x04, 0x2C}));
  uint32_t text = 0;
  std::memcpy(&text, stub + 8, 4);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(vesk::HostPointer(text))), L"THE CRIMSON");
  MEMORY_BASIC_INFORMATION page{};
  ASSERT_NE(VirtualQuery(stub, &page, sizeof page), 0u);
  EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));

  // What the extra-stage part waits for and reads.
  EXPECT_TRUE(TarnMaps::ExtraStages::DependenciesApplied(base, true));
  TarnMaps::ExtraStages::MenuList menu{};
  EXPECT_EQ(TarnMaps::ExtraStages::ReadCrimsonMenu(base, &menu), TarnMaps::ExtraStages::MenuStatus::Ok);
  const TarnMaps::ExtraStages::StageLoadSite site = TarnMaps::ExtraStages::ReadStageLoadSite(base);
  EXPECT_EQ(site.status, TarnMaps::ExtraStages::StageLoadStatus::Crimson);
  EXPECT_EQ(site.crimsonPoolHook, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CrimsonPoolHook)));
  EXPECT_TRUE(TarnMaps::ExtraStages::CrimsonCameraRowsStock(base));
}

TEST_F(CrimsonRun, AMissingPackFileStopsThePartBeforeTheHostIsRead) {
  ApplyDangerZoneParts();
  WriteCrimsonPack();
  game.Write(std::string(kPackFolder) + "CRIMSON2_EXTRA.CHARDATPC", PackBytes(27).substr(1));
  const Bytes before = SnapshotCrimson();
  EXPECT_FALSE(Run());
  EXPECT_EQ(Log(kCrimsonLog), (std::vector<std::string>{kStartup, "Refused: payload missing or hash differs."}));
  EXPECT_EQ(SnapshotCrimson(), before);
}

TEST_F(CrimsonRun, WithoutTheDangerZoneJumpsThePartRefusesAfterItsWait) {
  WriteCrimsonPack();
  const Bytes before = SnapshotCrimson();
  EXPECT_FALSE(Run());
  EXPECT_EQ(Log(kCrimsonLog), (std::vector<std::string>{kStartup, "Refused: DNZ prerequisite modules not ready."}));
  EXPECT_EQ(SnapshotCrimson(), before);
}

// Every precondition that does not hold writes nothing, and the part says so.
TEST_F(CrimsonRun, EveryPreconditionMustHoldBeforeAnythingIsWritten) {
  auto byte = [](uint32_t offset, uint8_t value) { return [=] { Host(offset)[0] = value; }; };
  auto word = [](uint32_t offset, uint32_t value) { return [=] { WriteHostU32(offset, value); }; };
  const struct {
    const char* what;
    std::function<void()> change;
    bool assetLine;
  } cases[] = {
      {"stage-load prologue", byte(kStageLoadSite + 5, 0x20), false},
      {"first resource type", word(AssetAt(22710) + 4, 28), true},
      {"last resource word", word(AssetAt(22737) + 12, 0), true},
      {"stored name", [] { Host(0x1F10000 + 0x40 * 5)[3] ^= 1; }, true},
      {"link text", [] { Host(0x1F10000)[0] = 'D'; }, true},
      {"flag word", word(FlagAt(22725), 110923989), true},
      {"row 44 already moved", word(RowAt(44) + 4 * 11, 14596), false},
      {"row 45", word(RowAt(45) + 4 * 12, 22739), false},
      {"controller 44", word(fake::GameStageControllers + 4 * 44, 0), false},
      {"controller 45", word(fake::GameStageControllers + 4 * 45, HostAddress(0xFA6F0)), false},
      {"count", byte(kCountByte, 27), false},
      {"carousel", byte(kTileLimitA, 0xEF), false},
      {"tile count", byte(0x72AA82, 25), false},
      {"list code", byte(0x7280C8, 0xBD), false},
      {"list back on the host's 25", word(kListOperand, HostAddress(fake::GameStockStageList)), false},
      {"audio 44", word(AudioAt(44), 65535), false},
      {"audio 45", word(AudioAt(45), 22741), false},
  };
  for (const auto& c : cases) {
    SetUp();
    ApplyDangerZoneParts();
    WriteCrimsonPack();
    c.change();
    const Bytes before = SnapshotCrimson();
    EXPECT_FALSE(Run()) << c.what;
    std::vector<std::string> lines = {kStartup};
    if (c.assetLine) lines.push_back("Refused: original asset differs.");
    lines.push_back(kRefused);
    EXPECT_EQ(Log(kCrimsonLog), lines) << c.what;
    EXPECT_EQ(SnapshotCrimson(), before) << c.what;
    TearDown();
  }
}

// Record 40 (resource 22726's size entry) was changed by someone else after the records
// were built: the 39 written before it are restored, the rest never written.
TEST_F(CrimsonRun, ARecordFailingAtFortyOfSixtySevenLeavesEveryTargetAsItWas) {
  ApplyDangerZoneParts();
  const uintptr_t base = vesk::HostAt(0);
  DnzTargets targets;
  const TarnMaps::PartLog log(FullPath("commit.log"));
  ASSERT_TRUE(PreconditionsHold(base, &targets, log));
  void* page = PrepareCrimsonPage(base, targets);
  ASSERT_NE(page, nullptr);
  const std::optional<CrimsonRecords> records = BuildCrimsonRecords(base, reinterpret_cast<uintptr_t>(page));
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)[39].target, HostAddress(FlagAt(22726)));
  EXPECT_EQ((*records)[66].target, HostAddress(kStageLoadSite));
  WriteHostU32(FlagAt(22726), 1);
  const Bytes before = SnapshotCrimson();
  EXPECT_FALSE(CommitCrimsonRecords(*records, log));
  EXPECT_EQ(game.Read("commit.log"), "Apply failed; owned changes rolled back. Restart before retrying.\n");
  EXPECT_EQ(SnapshotCrimson(), before);
}

}  // namespace
}  // namespace crimsontest
