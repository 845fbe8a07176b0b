// The scene registration in whole installs: which rows register, the relocated tables
// read back from the block, the queued operand, bound and count changes, the refusals
// with their lines, the TITAN character scenes and running out of free ids.
#include "maps/extra_stages/installer/plan/stage_plan.h"
#include "tests/maps_scenes/scene_fixture.h"

namespace scenetest {
namespace {

// Reads one host word at offset bytes into the block.
uint32_t BlockWord(uint32_t block, uint32_t offset) { return vesk::LoadHostU32(vesk::HostPointer(block + offset)); }

std::vector<uint32_t> BlockWords(uint32_t block, uint32_t offset, size_t count) {
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = BlockWord(block, offset + 4 * static_cast<uint32_t>(i));
  return words;
}

// Rows 0 (AZUCHI1), 3 (AZUCHI2) and 42..77 (FIREWORKS) pass; TITAN's files fail, so its
// character rows are skipped and rows 4 and 5 are refused.
class GoldenSceneRun : public SceneRun {
 protected:
  // The passing set is 0x517..0x53A (36 ids) plus 0x4ED and 0x4F0, which gives the 38 scenes
  // checked below.
  void SetUp() override {
    SceneRun::SetUp();
    Settings(kAllStages);
    g_passingScenes = IdRange(0x4ED + 42, 0x53A);
    g_passingScenes.insert({0x4ED, 0x4F0});
    ASSERT_EQ(Install(), InstallerState::Installed);
    block_ = SceneRelocationBlock();
    ASSERT_NE(block_, 0u);
  }
  uint32_t block_ = 0;
};

TEST_F(GoldenSceneRun, RegistersTheRowsWhoseStageAndFilePassAndLogsEach) {
  std::vector<uint32_t> expected = {0x4ED, 0x4F0};
  for (uint32_t id = 0x517; id <= 0x53A; ++id) expected.push_back(id);
  EXPECT_EQ(RegisteredIds(), expected);
  EXPECT_EQ(RegisteredSceneCount(), 38u);
  // 1261 + 80 new ids gives bound 1341, so the highest id is 1340 = 0x53C.
  EXPECT_TRUE(Logged("Scenes: 38 scenes, id tables relocated (ids up to 0x53c, 38 definitions added)."));
  // 0x4EE and 0x4F1 are TITAN's rows 1 and 4, whose files fail.
  EXPECT_TRUE(Logged("Scenes: maps\\PS4Stages\\SCENES\\SCN_4EE.bin missing or hash differs."));
  EXPECT_TRUE(Logged("Scenes: maps\\PS4Stages\\SCENES\\SCN_4F1.bin missing or hash differs."));
  EXPECT_EQ(LoggedCount("TITAN: character Power Blow scenes disabled because continuation 4F2 or native B3 table is "
                        "unavailable."),
            1u);
  const uint32_t first = SceneRegistry()[0].resourceId;
  EXPECT_TRUE(Logged("Scene PS4 0x0 -> id 0x4ed (AZUCHI1, host 23, resource " + std::to_string(first) + ")."));
  // Consecutive free ids, each with its resource and size entries in the host.
  uint32_t next = first;
  for (size_t row = 0; row < kConsoleSceneRows; ++row) {
    if (!SceneRegistry()[row].registered) continue;
    const uint32_t id = SceneRegistry()[row].resourceId;
    EXPECT_EQ(id, next++) << row;
    // Each entry's words are a pointer to the scene path, 47, a pointer to "NO_LINK", and
    // 0xFFFFFFFF.
    const uint32_t entry = TarnMaps::AssetEntryAt(id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vesk::HostPointer(vesk::test::ReadHostU32(entry)))),
              ScenePath(0x4ED + static_cast<uint32_t>(row)));
    EXPECT_EQ(vesk::test::ReadHostU32(entry + 4), 47u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vesk::HostPointer(vesk::test::ReadHostU32(entry + 8)))),
              "NO_LINK");
    EXPECT_EQ(vesk::test::ReadHostU32(entry + 12), 0xFFFFFFFFu);
  }
}

// Each host table is copied byte for byte to its block offset.
TEST_F(GoldenSceneRun, TheBlockHoldsTheEightTablesCopied) {
  for (size_t t = 0; t < kHostTables.size(); ++t) {
    EXPECT_EQ(ReadAt(block_ + kBlockOffsets[t], kHostTables[t].bytes), ReadAt(HostAddress(kHostTables[t].offset), kHostTables[t].bytes))
        << t;
  }
}

// For new index k the id is 1261 + k. Rows 1 and 41 fail and rows 78 and 79 have no scene, so
// those stay empty. Row 42 takes the next resource after row 3's. For k = 3: table 4 holds 1270,
// and the record holds 1404 and 1405, pointing into the 96-byte scene record at 0x11474 + 288.
TEST_F(GoldenSceneRun, TheTablesAreExtendedForEveryNewIdAndEachRegisteredScene) {
  const uint32_t r0 = SceneRegistry()[0].resourceId;
  const uint32_t r3 = SceneRegistry()[3].resourceId;
  struct Slot {
    uint32_t k;
    uint32_t resource;  // 65535: not registered
  };
  for (const Slot& slot : {Slot{0, r0}, Slot{1, 65535}, Slot{3, r3}, Slot{41, 65535}, Slot{42, r3 + 1},
                           Slot{77, r3 + 36}, Slot{78, 65535}, Slot{79, 65535}}) {
    const uint32_t k = slot.k;
    const uint32_t id = 1261 + k;
    const bool registered = slot.resource != 65535;
    EXPECT_EQ(BlockWord(block_, 4 * id), slot.resource) << k;
    EXPECT_EQ(BlockWord(block_, 0x14F4 + 4 * id), 65535u) << k;
    EXPECT_EQ(BlockWord(block_, 0x29E8 + 4 * id), 0xFFFFFFFFu) << k;
    EXPECT_EQ(BlockWord(block_, 0x3EDC + 4 * id), 0xFFFFFFFFu) << k;
    EXPECT_EQ(BlockWord(block_, 0x53D0 + 4 * id), 1264 + 2 * k) << k;
    const std::vector<uint32_t> record = BlockWords(block_, 0x68C4 + 10112 + 16 * k, 4);
    if (!registered) {
      EXPECT_EQ(record, std::vector<uint32_t>(4, 0xFFFFFFFF)) << k;
      continue;
    }
    EXPECT_EQ(record, (std::vector<uint32_t>{1398 + 2 * k, 0xFFFFFFFF, 1399 + 2 * k, 0xFFFFFFFF})) << k;
    // 0x11474 = 0xAD9C + 24456 + 1872 (78 definitions of 24 bytes). The 96-byte scene records
    // start there, and table 6's two new words point at their two 48-byte halves.
    const uint32_t sceneRecord = block_ + 0x11474 + 96 * k;
    EXPECT_EQ(BlockWord(block_, 0x9544 + 4 * (1398 + 2 * k)), sceneRecord) << k;
    EXPECT_EQ(BlockWord(block_, 0x9544 + 4 * (1399 + 2 * k)), sceneRecord + 48) << k;
    const std::vector<uint32_t> half = {slot.resource, 0, 0, 0, 65535, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF};
    EXPECT_EQ(BlockWords(block_, 0x11474 + 96 * k, 12), half) << k;
    EXPECT_EQ(BlockWords(block_, 0x11474 + 96 * k + 48, 12), half) << k;
  }
}

TEST_F(GoldenSceneRun, TheDefinitionsAreAppendedInIdOrderWithTheStagesHostId) {
  // The first appended definition starts right after the copied 24456 bytes.
  const uint32_t appended = 0xAD9C + 24456;
  // The first word is 0xFFFF0000 | id and the third is stage << 16. Stage scenes carry flags 0x201
  // and FIREWORKS rows carry 0x41.
  EXPECT_EQ(BlockWords(block_, appended, 6), (std::vector<uint32_t>{0xFFFF04ED, 0xFFFF00FF, kAzuchi1 << 16, 255, 0, 0x201}));
  EXPECT_EQ(BlockWords(block_, appended + 24, 6),
            (std::vector<uint32_t>{0xFFFF04F0, 0xFFFF00FF, kAzuchi2 << 16, 255, 0, 0x201}));
  EXPECT_EQ(BlockWords(block_, appended + 48, 6),
            (std::vector<uint32_t>{0xFFFF0517, 0xFFFF00FF, kFireworks << 16, 255, 0, 0x41}));
  EXPECT_EQ(BlockWords(block_, appended + 24 * 37, 6),
            (std::vector<uint32_t>{0xFFFF053A, 0xFFFF00FF, kFireworks << 16, 255, 0, 0x41}));
  // Only 38 definitions were appended, so the 39th slot is still zero.
  EXPECT_EQ(BlockWords(block_, appended + 24 * 38, 6), std::vector<uint32_t>(6, 0));
}

// The stage scenes' definitions carry no character and the flags 0x201; a Power Blow
// row's flags are 0x41 or 0x43 (its camera-recipe bit set either way), its character a
// host character index or, while it is not recorded, none (255).
TEST(ConsoleSceneRowTable, EachRowCarriesTheFlagsAndCharacterOfItsKind) {
  // Rows 0..5 are the stage scenes and every later row is a Power Blow row.
  const auto rows = ConsoleSceneRows();
  for (size_t row = 0; row < rows.size(); ++row) {
    const uint32_t character = rows[row].definition[3], flags = rows[row].definition[5];
    if (row < 6) {
      EXPECT_EQ(character, 255u) << row;
      EXPECT_EQ(flags, 0x201u) << row;
      continue;
    }
    EXPECT_TRUE(flags == 0x41 || flags == 0x43) << row << " " << flags;
    EXPECT_LE(character, 255u) << row;
  }
}

TEST_F(GoldenSceneRun, TheHostCodeReachesTheCopiesWithTheWiderBounds) {
  for (size_t t = 0; t < kHostTables.size(); ++t) {
    for (uint32_t operand : kHostTables[t].operands) {
      EXPECT_EQ(vesk::test::ReadHostU32(operand), block_ + kBlockOffsets[t]) << std::hex << operand;
    }
  }
  // 1059 + 80 = 1139 at each id bound, and 1261 + 80 = 1341 for the scene bound.
  for (uint32_t site : kIdBoundSites) EXPECT_EQ(vesk::test::ReadHostU32(site), 1139u) << std::hex << site;
  EXPECT_EQ(vesk::test::ReadHostU32(kSceneBound), 1341u);
  EXPECT_EQ(vesk::test::ReadHostU32(kDefinitionCount), 1019u + 38);
  // 1019 + 38 = 1057 definitions, taking 24 × 1057 = 25368 bytes.
  EXPECT_EQ(vesk::test::ReadHostU32(kDefinitionSize), 24u * (1019 + 38));
  // The driver sees the registered scenes with their stages.
  ASSERT_EQ(RegisteredScenes().size(), 38u);
  EXPECT_EQ(RegisteredScenes()[0].scene, 0x4EDu);
  EXPECT_EQ(RegisteredScenes()[0].stage, kAzuchi1);
  // Index 2 is the first FIREWORKS scene, after the two stage scenes 0x4ED and 0x4F0.
  EXPECT_EQ(RegisteredScenes()[2].scene, 0x517u);
  EXPECT_EQ(RegisteredScenes()[2].stage, kFireworks);
}

// A site the relocation touches that is not stock turns the scenes off, queuing nothing.
class ChangedSiteRun : public SceneRun, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ChangedSiteRun, AnotherModsChangeTurnsTheScenesOff) {
  // Adds 1 to the site's stock word so it no longer matches.
  vesk::test::WriteHostU32(GetParam(), vesk::test::ReadHostU32(GetParam()) + 1);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("Scenes: scene id tables or their accessors differ (another mod?), scenes off."));
  EXPECT_EQ(RegisteredSceneCount(), 0u);
  EXPECT_TRUE(RegisteredIds().empty());
  // A sample of sites from each group: none of them gets a record.
  for (uint32_t site : {kSceneBound, kIdBoundSites[0], 0x321FD7u, kDefinitionCount, CommandEntry(5)}) {
    EXPECT_EQ(RecordAt(site), nullptr) << std::hex << site;
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, ChangedSiteRun,
                         ::testing::Values(0x332C0Du, 0x321FCEu, 0x331CB3u, 0x366671u, kSceneBound, kDefinitionCount,
                                           kDefinitionSize));

// Record 1018 of the definitions not 416, or entry 1260 of the pair table negative.
struct ContentChange {
  // A host word to overwrite and the value to put there.
  uint32_t offset;
  uint32_t value;
};
class ChangedContentRun : public SceneRun, public ::testing::WithParamInterface<ContentChange> {};

TEST_P(ChangedContentRun, ChangedTableContentTurnsTheScenesOff) {
  vesk::test::WriteHostU32(GetParam().offset, GetParam().value);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("Scenes: scene tables content differs, scenes off."));
  EXPECT_EQ(RecordAt(kSceneBound), nullptr);
  EXPECT_EQ(RegisteredSceneCount(), 0u);
}

// 417 and 0 both differ from 416. 0xFFFFFFFF is −1 read as signed.
INSTANTIATE_TEST_SUITE_P(Content, ChangedContentRun,
                         ::testing::Values(ContentChange{kLastRecordStage, 417}, ContentChange{kLastRecordStage, 0},
                                           ContentChange{kLastPairEntry, 0xFFFFFFFF}));

TEST_F(SceneRun, ScenesOffRegisterNoIdAboveTheHostsAndHookNothing) {
  Settings(std::string(kAllStages) + "[Scenes]\r\nEnabled=0\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("Scenes: disabled in the ini."));
  EXPECT_TRUE(RegisteredIds().empty());
  EXPECT_TRUE(RegisteredScenes().empty());
  for (const QueueRecord& record : InstallPatchQueue().Records()) {
    EXPECT_NE(record.target, HostAddress(kSceneBound));
    EXPECT_NE(record.target, HostAddress(CommandEntry(5)));
    EXPECT_NE(record.target, HostAddress(kSlot87));
  }
  // The host bound keeps its stock 1261.
  EXPECT_EQ(vesk::test::ReadHostU32(kSceneBound), 1261u);
}

TEST_F(SceneRun, WithoutAValidContinuationSceneOnlyTheTitanStageScenesRegister) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n");
  // Removing 0x4F2 (row 5) fails its file. Only 0x4F1 registers, and the character rows are
  // skipped.
  g_passingScenes.erase(0x4F2);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(RegisteredIds(), std::vector<uint32_t>{0x4F1});
  EXPECT_EQ(LoggedCount("TITAN: character Power Blow scenes disabled because continuation 4F2 or native B3 table is "
                        "unavailable."),
            1u);
  EXPECT_TRUE(Logged("Scenes: maps\\PS4Stages\\SCENES\\SCN_4F2.bin missing or hash differs."));
}

TEST_F(SceneRun, AChangedContinuationTableKeepsBothTitanStageScenesOnly) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n");
  // The last stock word, 1201, becomes 1202. Both stage scenes still register, but the character
  // rows are dropped.
  vesk::test::WriteHostU32(kContinuationTable + 4 * 14, 1202);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(RegisteredIds(), (std::vector<uint32_t>{0x4F1, 0x4F2}));
  EXPECT_EQ(LoggedCount("TITAN: character Power Blow scenes disabled because continuation 4F2 or native B3 table is "
                        "unavailable."),
            1u);
}

TEST_F(SceneRun, WithTheContinuationInPlaceEveryTitanRowRegisters) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  // Rows 4..41 give 38 ids, from 0x4F1 to 0x4ED + 41 = 0x516.
  EXPECT_EQ(RegisteredIds(), Ids(IdRange(0x4F1, 0x4ED + 41)));
  EXPECT_TRUE(Logged("Scene PS4 0x524 -> id 0x4f2 (TITAN, host 28, resource " +
                     std::to_string(SceneRegistry()[5].resourceId) + ")."));
}

// Only five free ids are left after FIREWORKS's files and the two Crimson camera files:
// the sixth scene ends the loop and the five registered stay.
TEST_F(SceneRun, RunningOutOfFreeIdsKeepsTheScenesAlreadyRegistered) {
  const std::vector<uint32_t> free = FreeStageDebugIds(vesk::HostBase());
  // Entries past the first kept free ids have word 12 zeroed, leaving exactly five for scenes once
  // FIREWORKS's files and the two camera files are placed.
  const size_t kept = ConsoleStageRows()[0].fileCount + 2 + 5;
  ASSERT_GT(free.size(), kept);
  for (size_t i = kept; i < free.size(); ++i) vesk::test::WriteHostU32(TarnMaps::AssetEntryAt(free[i]) + 12, 0);
  ASSERT_EQ(Install(), InstallerState::Installed);
  // Under the default settings the first five FIREWORKS rows register: 0x517..0x51B.
  EXPECT_EQ(RegisteredIds(), Ids(IdRange(0x517, 0x51B)));
  EXPECT_EQ(LoggedCount("Scenes: no free resource id left."), 1u);
  EXPECT_TRUE(Logged("Scenes: 5 scenes, id tables relocated (ids up to 0x53c, 5 definitions added)."));
  // 1019 + 5 = 1024 definitions.
  EXPECT_EQ(vesk::test::ReadHostU32(kDefinitionCount), 1024u);
}

}  // namespace
}  // namespace scenetest
