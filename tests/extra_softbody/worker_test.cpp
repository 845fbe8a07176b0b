// The worker's steps on the fake host: the option table, the console presets, the floor
// jumps and the redirected call, read back from the host's bytes and the module's lines.
#include <cstring>

#include "common/code/x86_code.h"
#include "tests/extra_softbody/softbody_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra::SoftBody;

// Turns off contact logging and both floor presses; without bones or PS4 the hook then has nothing
// to do.
constexpr char kNoHook[] = "[SoftBody]\r\nLogContact=0\r\nFloorPressAllCostumes=0\r\nFloorPressAllModes=0\r\n";
// The six bytes each floor jump becomes once replaced.
const std::vector<uint8_t> kNop6 = {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00};

// The console swing records start at host record 5: 0xCBD7A0 + 5 * 68 = 0xCBD8F4. The 340 bytes
// cover records 5..9, and kSwingEnd is 0xCBDA48, the first byte past record 9.
constexpr uint32_t kSwingStart = 0xCBD8F4;
constexpr uint32_t kSwingEnd = kSwingStart + 340;
// The option table, 32 floats or 128 bytes, whose digest is the module's first check.
constexpr uint32_t kTableStart = 0xCBD720;

// A protection change that the system refuses for one host range, as for a page that
// cannot be made writable.
uintptr_t gRefusedFrom = 0;
uintptr_t gRefusedTo = 0;
// Fails when [address, address + n) overlaps [gRefusedFrom, gRefusedTo) and passes any other range
// to VirtualProtect.
BOOL WINAPI RefusingProtect(LPVOID address, SIZE_T n, DWORD protect, PDWORD old) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if (at < gRefusedTo && at + n > gRefusedFrom) return FALSE;
  return VirtualProtect(address, n, protect, old);
}

// Stays installed until SetUp or TearDown puts the default back.
void RefuseWrites(uint32_t fromOffset, uint32_t toOffset) {
  gRefusedFrom = reinterpret_cast<uintptr_t>(Host(fromOffset));
  gRefusedTo = reinterpret_cast<uintptr_t>(Host(toOffset));
  SetProtectForTests(RefusingProtect);
}

// Multiplies t8..t31, three groups of eight, by the factor of their column j, leaving t0..t7 as
// they are.
std::array<float, 32> Scaled(std::array<float, 32> t, const std::array<float, 8>& m) {
  for (int g = 0; g < 3; ++g)
    for (int j = 0; j < 8; ++j) t[8 + 8 * g + j] *= m[j];
  return t;
}

using SoftBodyWorker = SoftBodyTest;

// In the last case, Field0=3 and Swing=2 both act on column 0, giving 6. Field3=0 zeroes column 3.
// Field6=4 with Deform=0.5 gives 2 in column 6. The line reports column 0 and columns 5..7.
TEST_F(SoftBodyWorker, TheFactorsScaleTheThreeGroupsColumnByColumnAndLeaveT0ToT7) {
  const struct {
    const char* keys;
    std::array<float, 8> m;
    const char* line;
  } cases[] = {
      {"", {1, 1, 1, 1, 1, 1, 1, 1}, "table modifiee : swing x1.00, deformation x1.00/1.00/1.00"},
      {"Deform=0.5\r\n", {1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f}, "table modifiee : swing x1.00, deformation x0.50/0.50/0.50"},
      {"Swing=2\r\n", {2, 1, 1, 1, 1, 1, 1, 1}, "table modifiee : swing x2.00, deformation x1.00/1.00/1.00"},
      {"Field0=3\r\nSwing=2\r\nField6=4\r\nDeform=0.5\r\nField3=0\r\n",
       {6, 1, 1, 0, 1, 0.5f, 2, 0.5f},
       "table modifiee : swing x6.00, deformation x0.50/2.00/0.50"},
  };
  for (const auto& c : cases) {
    // Runs SetUp again so each case starts from stock host bytes and an empty log.
    SetUp();
    Run(std::string(kNoHook) + c.keys);
    const std::array<float, 32> host = HostOptionTable();
    EXPECT_EQ(host, Scaled(StockOptionTable(), c.m)) << c.keys;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(host[i], static_cast<float>(i + 1)) << c.keys;
    EXPECT_EQ(SoftLines(), std::vector<std::string>{c.line}) << c.keys;
  }
}

TEST_F(SoftBodyWorker, AChangedTableEndsTheModuleBeforeAnythingIsWritten) {
  // The first digest differs by one bit. The module stops at its first check, and neither the
  // table, the floor jumps nor the call is written even though the ini asks for all of them.
  SetDigestsForTests({Fnv64(Host(0xCBD720), 128) ^ 1, Fnv64(Host(0xCBD8F4), 340)});
  Run("[SoftBody]\r\nSwing=2\r\nPS4Soft=1\r\n[Bone:L_Bust]\r\n");
  EXPECT_EQ(SoftLines(), std::vector<std::string>{"table d options inattendue : arret"});
  EXPECT_EQ(HostOptionTable(), StockOptionTable());
  EXPECT_EQ(ReadHost(0xC3135, 6), (std::vector<uint8_t>{0x0F, 0x84, 0x75, 0x10, 0x00, 0x00}));
  EXPECT_EQ(ReadHost(0xC3694, 6), (std::vector<uint8_t>{0x0F, 0x84, 0x16, 0x0B, 0x00, 0x00}));
  EXPECT_EQ(ReadHost(kActorUpdateCall, 5), (std::vector<uint8_t>{0xE8, 0xB0, 0x42, 0xB4, 0xFF}));
}

// With no digests at all, the table check fails the same way.
TEST_F(SoftBodyWorker, WithoutItsDigestsTheModuleStopsAtTheTableCheck) {
  SetDigestsForTests({});
  Run("[SoftBody]\r\n");
  EXPECT_EQ(SoftLines(), std::vector<std::string>{"table d options inattendue : arret"});
  EXPECT_EQ(HostOptionTable(), StockOptionTable());
}

// A no-op already at 0xC3135 where the stock jump is expected ends the module before any write, so
// the table and the other jump stay stock.
TEST_F(SoftBodyWorker, BustPressesNoOperationOnTheCostumeJumpEndsTheWait) {
  WriteHost(0xC3135, kNop6);
  Run("[SoftBody]\r\nSwing=2\r\n");
  EXPECT_EQ(SoftLines(), std::vector<std::string>{"code du jeu non reconnu (version differente ?) : arret"});
  EXPECT_EQ(HostOptionTable(), StockOptionTable());
  EXPECT_EQ(ReadHost(0xC3694, 6), (std::vector<uint8_t>{0x0F, 0x84, 0x16, 0x0B, 0x00, 0x00}));
}

// Four cases: no file, an options block of 44 bytes instead of 48, a swing block of 364 instead of
// 360, and no swing block. Each turns PS4 off with one line while the table, the costume floor
// press and the hook still proceed. Contact logging is still on, which gives "contacts 1".
TEST_F(SoftBodyWorker, MissingOrMisshapenConsoleDataTurnsThePs4FlagOffAndTheRestProceeds) {
  std::vector<kvsdtest::Block> shortOptions = ConsoleBlocks();
  shortOptions[1].data.resize(44);
  std::vector<kvsdtest::Block> longSwing = ConsoleBlocks();
  longSwing[2].data.resize(364);
  std::vector<kvsdtest::Block> noSwing = ConsoleBlocks();
  noSwing.pop_back();
  using Blocks = std::vector<kvsdtest::Block>;
  // nullptr stands for no console file written.
  for (const Blocks* blocks : std::initializer_list<const Blocks*>{nullptr, &shortOptions, &longSwing, &noSwing}) {
    SetUp();
    if (blocks != nullptr) WriteConsoleFile(*blocks);
    Run("[SoftBody]\r\nPS4Soft=1\r\nFloorPressAllModes=0\r\n");
    EXPECT_EQ(SoftLines(), (std::vector<std::string>{
                               "donnees PS4 absentes (SoftEngineVelo.kvsd) : mode PS4 desactive",
                               "table modifiee : swing x1.00, deformation x1.00/1.00/1.00",
                               "ecrasement au sol pour tous les costumes : active",
                               "crochet poitrine (rebond 0 os, PS4 0, contacts 1) : actif",
                           }));
    EXPECT_EQ(HostSwingRecords(), StockSwingRecords());
    EXPECT_EQ(HostOptionTable(), StockOptionTable());
  }
}

// The console file is well formed, but the swing digest is off by one. PS4 is turned off and the
// host records stay stock.
TEST_F(SoftBodyWorker, AChangedSwingTableTurnsThePs4FlagOff) {
  WriteConsoleFile(ConsoleBlocks());
  SetDigestsForTests({Fnv64(Host(0xCBD720), 128), Fnv64(Host(0xCBD8F4), 340) + 1});
  Run(std::string(kNoHook) + "PS4Soft=1\r\n");
  EXPECT_EQ(SoftLines(), (std::vector<std::string>{"table de balancement inattendue : mode PS4 desactive",
                                                   "table modifiee : swing x1.00, deformation x1.00/1.00/1.00"}));
  EXPECT_EQ(HostSwingRecords(), StockSwingRecords());
}

// Console records 0..4 land over host records 5..9 without their 0xEE tail, and the groups take
// the console options times the factors. For example, column 6 becomes (0.5 + 6) * 2 = 13.
TEST_F(SoftBodyWorker, ConsolePresetsGoOverRecordsFiveToNineAndTheGroupsTakeTheConsoleOptions) {
  WriteConsoleFile(ConsoleBlocks());
  // The 8 bytes just past record 9, saved before the run to show nothing was written there.
  const std::vector<uint8_t> after = ReadHost(0xCBDA48, 8);
  Run(std::string(kNoHook) + "PS4Soft=1\r\nDeform=2\r\n");
  std::vector<uint8_t> swing = StockSwingRecords();
  for (size_t r = 5; r < 10; ++r) std::fill(swing.begin() + 68 * r, swing.begin() + 68 * (r + 1), 0x60 + (r - 5));
  EXPECT_EQ(HostSwingRecords(), swing);
  EXPECT_EQ(ReadHost(0xCBDA48, 8), after) << "nothing past record 9";
  std::array<float, 32> table = StockOptionTable();
  for (int g = 0; g < 3; ++g)
    for (int j = 0; j < 8; ++j) table[8 + 8 * g + j] = (kConsoleOption0 + j) * (j >= 5 ? 2.0f : 1.0f);
  EXPECT_EQ(HostOptionTable(), table);
  EXPECT_EQ(SoftLines(), (std::vector<std::string>{"presets souples PS4 1.19 (5..9) ecrits, mode 4 PS4 actif",
                                                   "table modifiee : swing x1.00, deformation x2.00/2.00/2.00",
                                                   "crochet poitrine (rebond 0 os, PS4 1, contacts 0) : actif"}));
}

TEST_F(SoftBodyWorker, ASwingTableThatCannotBeWrittenKeepsTheHostsGroupsAndTurnsThePs4FlagOff) {
  WriteConsoleFile(ConsoleBlocks());
  // kSwingStart + 3 * 68 is the start of record 8, so the refusal covers records 8 and 9 only.
  RefuseWrites(kSwingStart + 3 * 68, kSwingEnd);  // records 8 and 9: 5 to 7 are written first
  Run(std::string(kNoHook) + "PS4Soft=1\r\nSwing=2\r\n");
  EXPECT_EQ(HostSwingRecords(), StockSwingRecords()) << "the records written are put back";
  // After the failed preset write, the groups keep the host's own values, scaled only by Swing=2.
  EXPECT_EQ(HostOptionTable(), Scaled(StockOptionTable(), {2, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(SoftLines(),
            (std::vector<std::string>{
                "presets souples PS4 non ecrits (table de balancement non modifiable) : mode PS4 desactive",
                "table modifiee : swing x2.00, deformation x1.00/1.00/1.00"}));
}

// A refused table logs one line and stays stock, while the costume floor press is still written.
TEST_F(SoftBodyWorker, AnOptionTableThatCannotBeWrittenIsReportedAndTheRestGoesOn) {
  RefuseWrites(kTableStart, kTableStart + 128);
  Run("[SoftBody]\r\nSwing=2\r\nFloorPressAllModes=0\r\nLogContact=0\r\n");
  EXPECT_EQ(HostOptionTable(), StockOptionTable());
  EXPECT_EQ(SoftLines(), (std::vector<std::string>{"table d options non modifiable (VirtualProtect) : rien modifie",
                                                   "ecrasement au sol pour tous les costumes : active"}));
  EXPECT_EQ(ReadHost(0xC3135, 6), kNop6);
}

// 0xC3694 already holds the no-op, which is not its stock bytes, so it is reported and left;
// 0xC3135 is stock and is replaced.
TEST_F(SoftBodyWorker, TheFloorJumpsBecomeNoOperationsOnlyOverTheirStockBytes) {
  WriteHost(0xC3694, kNop6);  // left by BustPress
  Run("[SoftBody]\r\nLogContact=0\r\n");
  EXPECT_EQ(ReadHost(0xC3135, 6), kNop6);
  EXPECT_EQ(ReadHost(0xC3694, 6), kNop6);
  EXPECT_EQ(SoftLines(), (std::vector<std::string>{
                             "table modifiee : swing x1.00, deformation x1.00/1.00/1.00",
                             "ecrasement au sol pour tous les costumes : active",
                             "ecrasement au sol dans tous les modes : octets inattendus a ?, rien modifie",
                         }));
}

// The call keeps its first byte, now targets BounceEntry, and SoftBodyActorUpdate holds the old
// target, host offset 0xC64D0. A call whose last byte differs is reported and left as found.
TEST_F(SoftBodyWorker, TheCallIsRedirectedToTheHookOnlyOverItsStockBytes) {
  Run("[SoftBody]\r\nFloorPressAllCostumes=0\r\nFloorPressAllModes=0\r\n");
  EXPECT_EQ(SoftLines().back(), "crochet poitrine (rebond 0 os, PS4 0, contacts 1) : actif");
  const std::vector<uint8_t> call = ReadHost(kActorUpdateCall, 5);
  EXPECT_EQ(call[0], 0xE8);
  EXPECT_EQ(DecodeRel32Target(reinterpret_cast<uintptr_t>(Host(kActorUpdateCall)), call.data()), BounceEntry());
  EXPECT_EQ(SoftBodyActorUpdate, reinterpret_cast<uintptr_t>(Host(0xC64D0)));

  SetUp();
  WriteHost(kActorUpdateCall, {0xE8, 0xB0, 0x42, 0xB4, 0xFE});
  Run("[SoftBody]\r\nFloorPressAllCostumes=0\r\nFloorPressAllModes=0\r\n");
  EXPECT_EQ(SoftLines().back(), "rebond : appel ? inattendu, rien modifie");
  EXPECT_EQ(ReadHost(kActorUpdateCall, 5), (std::vector<uint8_t>{0xE8, 0xB0, 0x42, 0xB4, 0xFE}));
}

// With no bones, no PS4 and no contact logging, the hook is not installed and the call keeps its
// stock bytes.
TEST_F(SoftBodyWorker, WithNothingForTheHookToDoTheCallStays) {
  Run(kNoHook);
  EXPECT_EQ(SoftLines(), std::vector<std::string>{"table modifiee : swing x1.00, deformation x1.00/1.00/1.00"});
  EXPECT_EQ(ReadHost(kActorUpdateCall, 5), (std::vector<uint8_t>{0xE8, 0xB0, 0x42, 0xB4, 0xFF}));
}

}  // namespace
}  // namespace vesk::test
