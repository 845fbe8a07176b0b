// Whole installs that land: one stage's queued records and code block as golden bytes,
// an install without console stages, the choice of stages, the AZUCHI2 floor host and
// the stage-load jump before and after Crimson.
#include <windows.h>

#include <string>

#include "tests/maps_install/install_fixture.h"

namespace installtest {
namespace {

// Host stage ids: TITAN is 28 and AZUCHI2 is 32. 65535 marks an empty resource column or audio
// entry.
constexpr uint32_t kTitan = 28;
constexpr uint32_t kAzuchi2 = 32;
constexpr uint32_t kNoResource = 65535;
constexpr char kTitanOnly[] = "[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n";

// Empty bodies whose addresses act as hook targets, so a queued jump or table slot can be checked
// against a known address.
void StartOverride() {}
void RelayBody() {}
void FloorFactory() {}
void FloorHeightAnswer() {}
void FloorNormalAnswer() {}

// Truncates to 32 bits for comparison with the host words in records.
uint32_t AddressOf(void (*function)()) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); }

// Reads a NUL-terminated string at a host address, such as a resource path.
std::string TextAt(uint32_t address) { return reinterpret_cast<const char*>(vesk::HostPointer(address)); }

// Length is an ASSERT, so the byte comparisons never read past a record of the wrong size.
void ExpectRecord(const QueueRecord& record, uint32_t offset, const Bytes& expected, const Bytes& replacement) {
  SCOPED_TRACE(testing::Message() << std::hex << "record at host offset 0x" << offset);
  EXPECT_EQ(record.target, HostAddress(offset));
  ASSERT_EQ(record.length, replacement.size());
  EXPECT_EQ(Bytes(record.expected, record.expected + record.length), expected);
  EXPECT_EQ(Bytes(record.replacement, record.replacement + record.length), replacement);
}

// memcpy reads an unaligned 32-bit word without a pointer cast.
uint32_t WordOf(const uint8_t* bytes, size_t word) {
  uint32_t value;
  std::memcpy(&value, bytes + 4 * word, sizeof value);
  return value;
}

// A free resource taken for a file: {path, type, "NO_LINK", -1} and {size, 0}.
void ExpectResource(const QueueRecord& entry, const QueueRecord& size, uint32_t id, const std::string& path,
                    uint32_t type, uint32_t bytes) {
  // An asset entry is 16 bytes per id and a flag entry 8, so id 14859 sits at GameAssetTable +
  // 237744.
  SCOPED_TRACE(path);
  const fake::InstallerHostLayout layout = fake::InstallerLayout();
  EXPECT_EQ(entry.target, HostAddress(fake::GameAssetTable + 16 * id));
  ASSERT_EQ(entry.length, 16u);
  EXPECT_EQ(Bytes(entry.expected, entry.expected + 16), U32Bytes({0, 0, layout.stageDebugText, 0xFFFFFFFF}));
  EXPECT_EQ(TextAt(WordOf(entry.replacement, 0)), path);
  EXPECT_EQ(WordOf(entry.replacement, 1), type);
  EXPECT_EQ(TextAt(WordOf(entry.replacement, 2)), "NO_LINK");
  EXPECT_EQ(WordOf(entry.replacement, 3), 0xFFFFFFFFu);
  ExpectRecord(size, fake::GameFlagTable + 8 * id, U32Bytes({0, 0}), U32Bytes({bytes, 0}));
}

// Overwrites bytes of the expected block image starting at offset.
void Put(Bytes& block, uint32_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), block.begin() + offset);
}

// TITAN alone, tiles on, with the start-position override and the petal relay body
// present: every record in queue order, then every byte of the block.
TEST_F(InstallRun, OneStageQueuesItsRecordsAndFillsTheBlockAsGolden) {
  Settings(kTitanOnly);
  // Both hooks are set so the start-position jump and the relay body are queued and written.
  g_hooks.consoleStartPosition = reinterpret_cast<const void*>(&StartOverride);
  g_hooks.petalCleanupRelay = reinterpret_cast<const void*>(&RelayBody);
  ASSERT_EQ(Install(), InstallerState::Installed);
  const uint32_t block = InstalledCodeBlock();
  ASSERT_NE(block, 0u);
  const fake::InstallerHostLayout layout = fake::InstallerLayout();
  const auto records = InstallPatchQueue().Records();
  // 50 records: 2 jumps, 32 for 16 files, row, controller and audio, 4 Crimson camera records and
  // 2 row edits, then the cleanup jump, stage list, 3 menu bytes, and the name and availability
  // jumps.
  ASSERT_EQ(records.size(), 50u);

  size_t r = 0;
  // 7 prologue bytes become a 5-byte jump to block + 0xD00 plus 2 NOPs.
  ExpectRecord(records[r++], 0x724C60, {0x55, 0x8B, 0xEC, 0x80, 0x7D, 0x0C, 0x00},
               JumpBytes(HostAddress(0x724C60), block + 0xD00, 7));
  ExpectRecord(records[r++], 0x135000, {0x55, 0x8B, 0xEC, 0x8B, 0x41},
               JumpBytes(HostAddress(0x135000), AddressOf(&StartOverride), 5));
  const char* endings[16] = {".TMC",  ".TMCL",       "_EFF.TMC",     "_EFF.TMCL",        ".CHARDATPC", ".CLIP",
                             ".PHYD", ".UNDD",       ".SCENEPC",     ".COL10",           ".CAM",       ".PHYBIND",
                             ".XWS",  "_EXTRA0.TMC", "_EXTRA0.TMCL", "_EXTRA0.CHARDATPC"};
  const uint32_t types[16] = {27, 28, 39, 40, 30, 38, 36, 37, 31, 0, 4, 46, 43, 27, 28, 30};
  const uint32_t sizes[16] = {59485568, 84521856, 989936, 14314496, 85376,   27136,   12128,   17120,
                              4096,     20928,    816,    828,      4235264, 1469840, 2986880, 359632};
  // File ids are taken in order from 14859, with an entry record and a size record per file.
  for (uint32_t file = 0; file < 16; ++file) {
    ExpectResource(records[r], records[r + 1], 14859 + file,
                   std::string("maps\\PS4Stages\\TITAN\\TITAN") + endings[file], types[file], sizes[file]);
    r += 2;
  }
  // Row 3 of the stock console ids gives the 60-byte row, 15 words, that TITAN's row is expected
  // to hold.
  const auto& stock = fake::kStockConsoleIds[3];
  Bytes stockRow(reinterpret_cast<const uint8_t*>(stock.row), reinterpret_cast<const uint8_t*>(stock.row) + 60);
  // Words 0..12: the file ids at their slots (column 4 stays empty), then one extras record.
  ExpectRecord(records[r++], fake::GameStageRows + 60 * kTitan, stockRow,
               U32Bytes({14859, 14860, 14861, 14862, kNoResource, 14863, 14864, 14865, 14866, 14867, 14868, 14869,
                         14870, 1, block + 0x100}));
  ExpectRecord(records[r++], fake::GameStageControllers + 4 * kTitan, U32Bytes({0}),
               U32Bytes({block + kPlainFactoryAt}));
  // The .XWS file, id 14871, becomes TITAN's audio entry, replacing 65535.
  ExpectRecord(records[r++], fake::GameStageAudioTable + 4 * kTitan, U32Bytes({kNoResource}), U32Bytes({14871}));
  // The two Crimson cameras take the next free ids after TITAN's 16 files.
  ExpectResource(records[r], records[r + 1], 14875, "maps\\PS4Stages\\CRIMSON\\CRIMSON.CAM", 4, 784);
  ExpectResource(records[r + 2], records[r + 3], 14876, "maps\\PS4Stages\\CRIMSON\\CRIMSON2.CAM", 4, 784);
  r += 4;
  // Word 11 of rows 44 and 45, at byte +44, moves from the shared 14596 to each row's own camera.
  ExpectRecord(records[r++], fake::GameStageRows + 60 * 44 + 44, U32Bytes({14596}), U32Bytes({14875}));
  ExpectRecord(records[r++], fake::GameStageRows + 60 * 45 + 44, U32Bytes({14596}), U32Bytes({14876}));
  // The six bytes at 0x3F3620 that the relay displaces: two opcode bytes and the host address of
  // 0xEC0000.
  Bytes cleanup = {0x8B, 0x15};
  const Bytes cleanupOperand = U32Bytes({HostAddress(0xEC0000)});
  cleanup.insert(cleanup.end(), cleanupOperand.begin(), cleanupOperand.end());
  // Six displaced bytes take a 5-byte jump plus one NOP.
  ExpectRecord(records[r++], 0x3F3620, cleanup, JumpBytes(HostAddress(0x3F3620), block + 0xC80, 6));
  // The stage list now points at the block's copy, which holds 108 bytes: 27 four-byte entries.
  ExpectRecord(records[r++], 0x7280C9, U32Bytes({layout.stageList}), U32Bytes({block}));
  // Expected and replacement are equal, so applying these records leaves the bytes unchanged.
  ExpectRecord(records[r++], 0x7280C3, {27}, {27});
  ExpectRecord(records[r++], 0x72AA82, {27}, {27});
  ExpectRecord(records[r++], 0x72AA7E, {0xEF}, {0xEF});
  // The existing jump to the name stub is redirected to block + 0x200, which jumps on to the stub,
  // keeping the chain.
  ExpectRecord(records[r++], 0x7250F0, JumpBytes(HostAddress(0x7250F0), layout.nameStub, 5),
               JumpBytes(HostAddress(0x7250F0), block + 0x200, 5));
  ExpectRecord(records[r++], 0x724D50, JumpBytes(HostAddress(0x724D50), layout.availabilityStub, 5),
               JumpBytes(HostAddress(0x724D50), block + 0x400, 5));
  EXPECT_EQ(r, records.size());
  // After the install each target holds its replacement bytes.
  for (const QueueRecord& record : records) {
    EXPECT_EQ(ReadAt(record.target, record.length), Bytes(record.replacement, record.replacement + record.length));
  }

  // Every byte the test does not Put must still be zero in the 0x3000-byte block.
  Bytes expected(0x3000, 0);
  Put(expected, 0x000,
      Bytes(reinterpret_cast<const uint8_t*>(fake::kCrimsonMenu),
            reinterpret_cast<const uint8_t*>(fake::kCrimsonMenu) + 108));
  // The three _EXTRA0 file ids, 14872 to 14874, that the row's last word points to, ended by a
  // zero.
  Put(expected, 0x100, U32Bytes({14872, 14873, 14874, 0}));
  Put(expected, 0x200, JumpBytes(block + 0x200, layout.nameStub, 5));
  Put(expected, 0x400, JumpBytes(block + 0x400, layout.availabilityStub, 5));
  Put(expected, kPlainFactoryAt, {kFactoryMark});
  // pushad; call the relay body; popad; the displaced load; jmp back behind it.
  Put(expected, 0xC80, {0x60});
  Put(expected, 0xC81, {0xE8});
  // The call displacement is counted from the end of the call's 5 bytes, at 0xC86.
  Put(expected, 0xC82, U32Bytes({AddressOf(&RelayBody) - (block + 0xC86)}));
  Put(expected, 0xC86, {0x61});
  Put(expected, 0xC87, cleanup);
  // 0x3F3626 is 0x3F3620 + 6, just behind the displaced load.
  Put(expected, 0xC8D, JumpBytes(block + 0xC8D, HostAddress(0x3F3626), 5));
  // The level-count function's own first 7 bytes, then the jump back behind them.
  Put(expected, 0xD00, {0x55, 0x8B, 0xEC, 0x80, 0x7D, 0x0C, 0x00});
  // 0x724C67 is 0x724C60 + 7, just behind the copied prologue.
  Put(expected, 0xD07, JumpBytes(block + 0xD07, HostAddress(0x724C67), 5));
  const Bytes actual = ReadAt(block, 0x3000);
  for (size_t at = 0; at < expected.size(); ++at) {
    ASSERT_EQ(actual[at], expected[at]) << "block offset 0x" << std::hex << at;
  }
  // Once filled, the block is left executable and read-only.
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(vesk::HostPointer(block)), &info, sizeof info), 0u);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));

  EXPECT_EQ(HostReadyBytes()[kTitan], 1);
  EXPECT_EQ(ExtraStagesHostReady(kTitan), 1);
  EXPECT_EQ(StageIdOf(ConsoleStage::Titan), kTitan);
  // FIREWORKS is off, so it has no host id and reports 65535.
  EXPECT_EQ(StageIdOf(ConsoleStage::Fireworks), kNoResource);
  EXPECT_EQ(TitanSoundBank(), kTitan);
  // Start points come from the pack even for stages that are off.
  const StartRecord fireworksStart = ConsoleStartPoints()[0];
  EXPECT_EQ(fireworksStart.id, 0x7F00u);
  EXPECT_FLOAT_EQ(fireworksStart.x, -6.625f);
  EXPECT_FLOAT_EQ(fireworksStart.z, -10.931f);
  EXPECT_EQ(fireworksStart.angle, 0x5E93u);
  EXPECT_EQ(ConsoleStartPoints()[3].angle, 0x8000u);
  EXPECT_TRUE(Logged("TITAN: PS4 sounds 0x4031xxxx -> stage bank 28."));
  EXPECT_TRUE(Logged("Start positions: PS4 console start points hooked (?)."));
  EXPECT_TRUE(Logged("Stage TITAN -> host id 28 (16 files, extras 1)."));
  EXPECT_TRUE(Logged("Crimson: PS4 camera tables for rows 44/45."));
  EXPECT_TRUE(Logged("AZUCHI2 petal field: relais de nettoyage ? pose."));
  EXPECT_EQ(LastLogText(),
            "Applied v2.5o23-water1-spec2 (original Fireworks water shader setup): 1 stage(s), menu 27 entries, pool "
            "chain unchanged.");
}

// With every [Stages] key 0 the install still lands: the gateway chains with the Crimson
// answers and the level-count relay, and no stage ready.
TEST_F(InstallRun, NoStageEnabledStillSucceedsWithEveryReadyByteZero) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nAZUCHI1=0\r\nAZUCHI2=0\r\nTITAN=0\r\n");
  // This calls InstallExtraStages directly instead of going through the fixture's hooks.
  EXPECT_EQ(Run(&InstallExtraStages), InstallerState::Installed);
  EXPECT_EQ(ExtraStagesState(), 1);
  for (uint32_t id = 0; id < kHostStageIds; ++id) EXPECT_EQ(ExtraStagesHostReady(id), 0) << id;
  const uint32_t block = InstalledCodeBlock();
  ASSERT_NE(block, 0u);
  EXPECT_EQ(ReadAt(HostAddress(0x7250F0), 5), JumpBytes(HostAddress(0x7250F0), block + 0x200, 5));
  EXPECT_EQ(ReadAt(HostAddress(0x724C60), 7), JumpBytes(HostAddress(0x724C60), block + 0xD00, 7));
  // The name chain: the two 13-byte Crimson answers, then the Danger Zone part's code.
  EXPECT_EQ(ReadAt(block + 0x200 + 26, 5), JumpBytes(block + 0x200 + 26, fake::InstallerLayout().nameStub, 5));
  // Only the gateway, Crimson and level-count records are queued; no stage records are.
  EXPECT_EQ(InstallPatchQueue().Count(), 7u);
  EXPECT_TRUE(Logged("Console stages disabled; preserving Crimson 1/2 support only."));
  EXPECT_TRUE(Logged("Crimson: camera rows not in the expected state, left unchanged."));
  EXPECT_EQ(LastLogText(),
            "Applied v2.5o23-water1-spec2 (original Fireworks water shader setup): 0 stage(s), menu 27 entries, pool "
            "chain unchanged.");
}

// Each stage that cannot be taken is skipped with its line; the others go on.
TEST_F(InstallRun, StagesThatCannotBeTakenAreSkippedAndTheOthersInstalled) {
  Settings("[Stages]\r\nFIREWORKS=1\r\nAZUCHI1=1\r\nAZUCHI2=1\r\nTITAN=1\r\n");
  // Only FIREWORKS's .XWS fails verification, which skips FIREWORKS.
  g_hooks.verifyFile = [](const ConsoleStageFile& file) {
    return std::string(file.path) != "maps\\PS4Stages\\FIREWORKS\\FIREWORKS.XWS";
  };
  // A non-zero controller marks AZUCHI1's host id as not stock.
  vesk::test::WriteHostU32(fake::GameStageControllers + 4 * 23, 1);                        // AZUCHI1's entry not stock
  // Putting id 32 in the stage list's first word makes AZUCHI2 count as already in the menu.
  vesk::test::WriteHostU32(fake::InstallerLayout().stageList - HostAddress(0), kAzuchi2);  // AZUCHI2 in the menu
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("Skipped FIREWORKS: payload missing or hash differs."));
  EXPECT_TRUE(Logged("Skipped AZUCHI1: host id 23 is not in its stock state."));
  EXPECT_TRUE(Logged("Skipped: host already in menu."));
  // The three skipped stages' ids keep ready byte 0; only TITAN's is set.
  for (uint32_t id : {18u, 23u, 32u}) EXPECT_EQ(HostReadyBytes()[id], 0) << id;
  EXPECT_EQ(HostReadyBytes()[kTitan], 1);
}

TEST_F(InstallRun, WithoutTheDojoHostClassNoConsoleStageIsInstalled) {
  Settings(kTitanOnly);
  // With no clone hook, console stages are not installed, but the install still completes.
  g_hooks.clonePlainHost = nullptr;
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("Console stages need the Dojo host class, which this build does not have."));
  EXPECT_EQ(HostReadyBytes()[kTitan], 0);
  EXPECT_EQ(vesk::test::ReadHostU32(fake::GameStageControllers + 4 * kTitan), 0u);
}

// The floor host hook gives, in order, the factory, the height answer and the normal answer.
class FloorRun : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    g_hooks.floorHost = {reinterpret_cast<const void*>(&FloorFactory),
                         reinterpret_cast<const void*>(&FloorHeightAnswer),
                         reinterpret_cast<const void*>(&FloorNormalAnswer)};
  }
  uint32_t Controller() const { return vesk::test::ReadHostU32(fake::GameStageControllers + 4 * kAzuchi2); }
};

// Floor 12.5 installs the floor factory over the plain one. The 12-slot copy replaces slots 9 and
// 10, keeps 8 and 11, and ends with a zero at 12.
TEST_F(FloorRun, AChosenFloorPutsAzuchiTwoOnTheFloorAdjustedDojoHost) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nAZUCHI2=1\r\n[Gimmicks]\r\nAZUCHI2_Floor=12.5\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(Controller(), AddressOf(&FloorFactory));
  const Azuchi2Floor& floor = Azuchi2FloorState();
  EXPECT_FLOAT_EQ(floor.height, 12.5f);
  EXPECT_EQ(floor.previousController, InstalledCodeBlock() + kPlainFactoryAt);
  EXPECT_EQ(floor.copy.wordBefore, HostAddress(0xC52F00));
  EXPECT_EQ(floor.copy.slots[8], HostAddress(0x100080));
  EXPECT_EQ(floor.copy.slots[9], AddressOf(&FloorHeightAnswer));
  EXPECT_EQ(floor.copy.slots[10], AddressOf(&FloorNormalAnswer));
  EXPECT_EQ(floor.copy.slots[11], HostAddress(0x1000B0));
  EXPECT_EQ(floor.copy.slots[12], 0u);
  EXPECT_TRUE(Logged("AZUCHI2: floor height 12.500 on slots 9/10 (12 slots)."));
}

// A floor of 50 is rejected, and a moved slot 9 is rejected too. Both leave the plain clone's
// factory as the controller.
TEST_F(FloorRun, AFloorOutOfRangeOrDojoSlotsThatDifferKeepThePlainClone) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nAZUCHI2=1\r\n[Gimmicks]\r\nAZUCHI2_Floor=50\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(Controller(), InstalledCodeBlock() + kPlainFactoryAt);

  SetUp();
  Settings("[Stages]\r\nFIREWORKS=0\r\nAZUCHI2=1\r\n[Gimmicks]\r\nAZUCHI2_Floor=3\r\n");
  vesk::test::WriteHostU32(fake::GameStageInterfaceVtbl + 4 * 9, HostAddress(0x273A64));
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(Controller(), InstalledCodeBlock() + kPlainFactoryAt);
  EXPECT_TRUE(Logged("AZUCHI2: Dojo floor slots not found (12 slots), floor left native."));
}

// Reports a pool chain as built so the stage-load jump is queued.
bool PoolChainBuilt(InstallContext&) { return true; }

// The stage-load jump leads to region 0x600 when a pool chain was built there: 5 bytes
// over the Crimson jump, 6 over the stock prologue.
TEST_F(InstallRun, TheStageLoadJumpKeepsTheCrimsonNopOrCoversTheStockPrologue) {
  Settings(kTitanOnly);
  g_hooks.poolChain = &PoolChainBuilt;
  ASSERT_EQ(Install(), InstallerState::Installed);
  uint32_t block = InstalledCodeBlock();
  Bytes jump = JumpBytes(HostAddress(0x436820), block + 0x600, 5);
  // With Crimson's jump at the site, 5 bytes are replaced and its sixth byte stays.
  jump.push_back(0x90);  // Crimson's own NOP stays
  EXPECT_EQ(ReadAt(HostAddress(0x436820), 6), jump);
  EXPECT_TRUE(LastLogText().ends_with("1 stage(s), menu 27 entries, pool chain before/after Crimson."));

  SetUp();
  Settings(kTitanOnly);
  g_hooks.poolChain = &PoolChainBuilt;
  // Writes a stock prologue before the install, so the jump covers all 6 bytes with one NOP pad.
  g_beforeInstall = [] { vesk::test::WriteHost(fake::GameStageLoadSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18}); };
  ASSERT_EQ(Install(), InstallerState::Installed);
  block = InstalledCodeBlock();
  EXPECT_EQ(ReadAt(HostAddress(0x436820), 6), JumpBytes(HostAddress(0x436820), block + 0x600, 6));
  EXPECT_TRUE(LastLogText().ends_with("pool chain stock."));
}

}  // namespace
}  // namespace installtest
