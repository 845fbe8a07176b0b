// The console start positions over the host's start-position data and a lookup table
// written by the test, and the floor-adjusted Dojo host's slots and factory.
#include <cstring>
#include <string>
#include <vector>

#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/slots/floor_and_start.h"
#include "tests/maps_azuchi1/azuchi1_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

// The host word that SetUp points at the start-position data and TearDown sets back to 0; while it
// is 0, MappedStartId answers -1 for any stage, as the last mapped-id test shows.
constexpr uint32_t kStartPositionsPtr = 0xD05268;
constexpr uint32_t kStartDataAt = 0x1DBA000;   // the host's start-position data
constexpr uint32_t kStartTableAt = 0x1DBB000;  // the lookup's own table (this)
// Both blocks keep their records from this offset on, with the begin address at +0x4C and the end
// address at +0x50 of the block; the lookup and MappedStartId walk the records between the two.
constexpr uint32_t kRecordsAt = 0x100;

// Each test starts with console start positions on, FIREWORKS, AZUCHI1, AZUCHI2 and TITAN at stage
// ids 60, kAzuchi1Stage, 61 and 62, only kAzuchi1Stage ready, three host records and three own
// records.
class StartTest : public Azuchi1Test {
 protected:
  void SetUp() override {
    Azuchi1Test::SetUp();
    Settings("CONSOLE_StartPositions=1\r\n");
    FillConsoleStartPoints();
    SetStageId(ConsoleStage::Fireworks, 60);
    SetStageId(ConsoleStage::Azuchi1, kAzuchi1Stage);
    SetStageId(ConsoleStage::Azuchi2, 61);
    SetStageId(ConsoleStage::Titan, 62);
    // Every ready byte is cleared before kAzuchi1Stage is set, so AZUCHI2's id 61 counts as not
    // ready, which the fallthrough test relies on.
    std::fill(HostReadyBytes().begin(), HostReadyBytes().end(), uint8_t{0});
    HostReadyBytes()[kAzuchi1Stage] = 1;
    // The host's records {stage byte, start id}: (12, 3), (40, 7), (40, 9).
    std::memset(vesk::test::Host(kStartDataAt), 0, 0x200);
    // The host's start-position pointer is aimed at the data block, whose records the loop below
    // writes 20 bytes apart.
    WriteHostU32(kStartPositionsPtr, Address(kStartDataAt));
    const uint32_t hostRecords[3][2] = {{12, 3}, {kAzuchi1Stage, 7}, {kAzuchi1Stage, 9}};
    for (uint32_t k = 0; k < 3; ++k) {
      // Record k sits at 0x100 + 20 * k, with its stage byte at +4 and its 16-bit start id at +6;
      // record 1, for instance, is at kStartDataAt + 0x114 with stage kAzuchi1Stage and id 7.
      uint8_t* record = vesk::test::Host(kStartDataAt + kRecordsAt + 20 * k);
      record[4] = static_cast<uint8_t>(hostRecords[k][0]);
      const auto id = static_cast<uint16_t>(hostRecords[k][1]);
      std::memcpy(record + 6, &id, 2);
    }
    // 60 bytes end the host records after exactly three whole records.
    HostRecordsEnd(3 * 20);
    // The table's own 18-byte records of ids 5, 9 and 0.
    std::memset(vesk::test::Host(kStartTableAt), 0, 0x200);
    const uint32_t ownIds[3] = {5, 9, 0};
    // Own records are 18 bytes apart with their id in the first word, so ids 5, 9 and 0 sit at
    // +0x100, +0x112 and +0x124.
    for (uint32_t k = 0; k < 3; ++k) WriteHostU32(kStartTableAt + kRecordsAt + 18 * k, ownIds[k]);
    // Only the begin word of the own table is written here; OwnRecordsEnd moves the end word
    // alone, so a test can cut the last record short.
    WriteHostU32(kStartTableAt + 0x4C, Address(kStartTableAt + kRecordsAt));
    OwnRecordsEnd(3 * 18);
  }
  void TearDown() override {
    // Clearing the installed stages and the start-position pointer keeps later fixtures from
    // seeing this fixture's stages and records.
    ResetInstalledStages();
    WriteHostU32(kStartPositionsPtr, 0);
    Azuchi1Test::TearDown();
  }
  // Writes both the begin and end words of the host data; an end that is not a multiple of 20
  // leaves a partial last record, e.g. 20 + 19 keeps record 0 whole and record 1 one byte short.
  static void HostRecordsEnd(uint32_t bytes) {
    WriteHostU32(kStartDataAt + 0x4C, Address(kStartDataAt + kRecordsAt));
    WriteHostU32(kStartDataAt + 0x50, Address(kStartDataAt + kRecordsAt + bytes));
  }
  static void OwnRecordsEnd(uint32_t bytes) { WriteHostU32(kStartTableAt + 0x50, Address(kStartTableAt + kRecordsAt + bytes)); }
  // The address of own record k, which is what the lookup answers when it falls through to the
  // table.
  static uint32_t Own(uint32_t k) { return Address(kStartTableAt + kRecordsAt + 18 * k); }
  // The table's base is passed as the lookup's this, so its +0x4C and +0x50 words bound the own
  // records searched.
  static uint32_t Lookup(uint32_t id) { return ConsoleStartPosition(Address(kStartTableAt), id); }
};

TEST_F(StartTest, IdZeroAndTheMappedIdGetTheConsoleRecordAndSixteenAreLogged) {
  // Entry 1 of the console start points is the record expected for the AZUCHI1 stage.
  const uint32_t console = HostWordOf(&ConsoleStartPoints()[1]);
  // Id 0 and id 7, the stage's mapped id from host record (40, 7), both get the console record,
  // and each answer writes one log line with the asked and mapped ids.
  EXPECT_EQ(Lookup(0), console);
  EXPECT_EQ(Lookup(7), console);
  // The answer is a host word read back here as the console record itself; its id and word fields
  // are what FillConsoleStartPoints stored.
  const auto* record = reinterpret_cast<const StartRecord*>(uintptr_t{console});
  EXPECT_EQ(record->id, 0x7F01u);
  EXPECT_EQ(record->word, 0x4000u);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{
                          "AZUCHI1 start position: PS4 (0.00, 0.00) 0 deg (asked id 0, mapped 7).",
                          "AZUCHI1 start position: PS4 (0.00, 0.00) 0 deg (asked id 7, mapped 7).",
                      }));
  // TITAN's record and line, answers 3 to 16 logged, the 17th not.
  SetStageId(ConsoleStage::Titan, 33);
  // With TITAN moved to 33, 33 marked ready and the current stage 33, the console record becomes
  // entry 3; no host record has stage 33, so the log shows mapped -1.
  HostReadyBytes()[33] = 1;
  az.stage = 33;
  EXPECT_EQ(Lookup(0), HostWordOf(&ConsoleStartPoints()[3]));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN start position: PS4 (0.00, 0.00) 180 deg (asked id 0, mapped -1)."}));
  // The log limit counts answers across stages: two AZUCHI1 answers and one TITAN answer make
  // three, these thirteen bring the count to sixteen, and the next answer writes nothing.
  for (int answer = 4; answer <= 16; ++answer) EXPECT_EQ(Lookup(0), HostWordOf(&ConsoleStartPoints()[3]));
  EXPECT_EQ(NewLog().size(), 13u);
  EXPECT_EQ(Lookup(0), HostWordOf(&ConsoleStartPoints()[3]));
  EXPECT_TRUE(NewLog().empty());
}

TEST_F(StartTest, OtherIdsAndStagesFallThroughToTheTablesOwnRecords) {
  // Ids that are neither 0 nor the mapped id are matched against the own records: 5 is record 0.
  EXPECT_EQ(Lookup(5), Own(0));
  EXPECT_EQ(Lookup(9), Own(1));  // 9 is a start id of the stage, but not its first
  // No own record has id 4, so the answer is 0.
  EXPECT_EQ(Lookup(4), 0u);
  // With the stage not ready, id 0 no longer takes the console record and finds own record 2,
  // whose id is 0.
  HostReadyBytes()[kAzuchi1Stage] = 0;
  EXPECT_EQ(Lookup(0), Own(2));
  HostReadyBytes()[kAzuchi1Stage] = 1;
  az.stage = 61;  // AZUCHI2's id, not ready
  EXPECT_EQ(Lookup(0), Own(2));
  az.stage = kAzuchi1Stage;
  // With the setting off, id 0 falls through the same way.
  Settings("CONSOLE_StartPositions=0\r\n");
  EXPECT_EQ(Lookup(0), Own(2));
  // A partial last record is never read.
  OwnRecordsEnd(3 * 18 - 1);
  EXPECT_EQ(Lookup(0), 0u);
  EXPECT_EQ(Lookup(9), Own(1));
  // None of these answers was the console record, so nothing is logged.
  EXPECT_TRUE(NewLog().empty());
}

TEST_F(StartTest, TheMappedIdIsTheStagesFirstWholeHostRecord) {
  // MappedStartId gives the id of the first whole host record whose stage byte matches, or -1 when
  // none does.
  EXPECT_EQ(MappedStartId(12), 3);
  EXPECT_EQ(MappedStartId(kAzuchi1Stage), 7);
  EXPECT_EQ(MappedStartId(99), -1);
  // With 39 bytes, record 1 (stage 40, id 7) is one byte short and record 2 lies past the end, so
  // stage 40 maps to -1 although record 2 also names it.
  HostRecordsEnd(20 + 19);  // the second record cut short
  EXPECT_EQ(MappedStartId(12), 3);
  EXPECT_EQ(MappedStartId(kAzuchi1Stage), -1);
  WriteHostU32(kStartPositionsPtr, 0);
  EXPECT_EQ(MappedStartId(12), -1);
}

// ---- the floor-adjusted Dojo host

constexpr uint32_t kStageObjectAt = 0x1DBC000;
// PlainFactory stores its four arguments in g_factoryArgs and returns g_factoryAnswer; SetUp
// installs it as the floor state's previous controller, which FloorDojoFactory calls through.
uint32_t g_factoryAnswer = 0;
std::vector<uint32_t> g_factoryArgs;

uint32_t PlainFactory(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  g_factoryArgs = {a, b, c, d};
  return g_factoryAnswer;
}

// Each test starts with a cleared floor state of height 1.25 and PlainFactory as the controller
// the factory forwards to.
class FloorTest : public Azuchi1Test {
 protected:
  void SetUp() override {
    Azuchi1Test::SetUp();
    Azuchi2FloorState() = {};
    Azuchi2FloorState().height = 1.25f;
    Azuchi2FloorState().previousController = HostWordOf(reinterpret_cast<const void*>(&PlainFactory));
    g_factoryAnswer = 0;
    g_factoryArgs.clear();
  }
  void TearDown() override {
    Azuchi2FloorState() = {};
    Azuchi1Test::TearDown();
  }
};

TEST_F(FloorTest, TheFloorSlotsAnswerTheHeightAndCountTheirUse) {
  // The height slot answers the stored height whatever the position; of these hundred calls only
  // the first and the hundredth are logged.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(FloorHeightSlot(Interface(), 3.0f, 4.0f, 1), 1.25f);
  // The out buffer is filled with 0xEE first, so each of the four floats checked below must have
  // been written by the normal slot.
  std::memset(vesk::test::Host(kOutAt), 0xEE, 16);
  // The normal slot answers the height and writes the up normal (0, 1, 0, 0).
  EXPECT_EQ(FloorNormalSlot(Interface(), 3.0f, 4.0f, Out(), 0), 1.25f);
  EXPECT_EQ(OutFloat(0), 0.0f);
  EXPECT_EQ(OutFloat(4), 1.0f);
  EXPECT_EQ(OutFloat(8), 0.0f);
  EXPECT_EQ(OutFloat(12), 0.0f);
  // A null out pointer still gets the height; this second call of slot 10 writes no log line.
  EXPECT_EQ(FloorNormalSlot(Interface(), 3.0f, 4.0f, 0, 0), 1.25f);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"AZUCHI2: floor slot 9 asked 1 time(s), answer 1.250.",
                                                "AZUCHI2: floor slot 9 asked 100 time(s), answer 1.250.",
                                                "AZUCHI2: floor slot 10 asked 1 time(s), answer 1.250."}));
}

TEST_F(FloorTest, TheFactoryGivesANativeInterfaceTheFloorCopy) {
  // The object PlainFactory will return, with its interface word at +0x64.
  const uint32_t object = Address(kStageObjectAt);
  g_factoryAnswer = object;
  // An interface word of this value is swapped for the floor copy's slots.
  WriteHostU32(kStageObjectAt + 0x64, Address(0x9AF4BC));
  EXPECT_EQ(FloorDojoFactory(1, 2, 3, 4), object);
  EXPECT_EQ(g_factoryArgs, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(vesk::test::ReadHostU32(kStageObjectAt + 0x64), HostWordOf(Azuchi2FloorState().copy.slots));
  EXPECT_TRUE(NewLog().empty());
  // Any other interface word is kept, the object is still returned, and the mismatch is logged.
  WriteHostU32(kStageObjectAt + 0x64, 0x12345678);
  EXPECT_EQ(FloorDojoFactory(1, 2, 3, 4), object);
  EXPECT_EQ(vesk::test::ReadHostU32(kStageObjectAt + 0x64), 0x12345678u);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"AZUCHI2: unexpected interface vtable ?, floor left native."}));
  // A null object from the forwarded factory is returned as 0 without a log line.
  g_factoryAnswer = 0;
  EXPECT_EQ(FloorDojoFactory(1, 2, 3, 4), 0u);
  EXPECT_TRUE(NewLog().empty());
}

TEST_F(FloorTest, TheInstallHooksCarryTheFloorHostAndTheStartLookup) {
  // The built install hooks must point at exactly these entry points, since the installer places
  // what the hooks hold.
  const InstallHooks& hooks = BuiltInstallHooks();
  EXPECT_EQ(hooks.consoleStartPosition, reinterpret_cast<const void*>(&ConsoleStartPosition));
  EXPECT_EQ(hooks.floorHost.factory, reinterpret_cast<const void*>(&FloorDojoFactory));
  EXPECT_EQ(hooks.floorHost.heightSlot, reinterpret_cast<const void*>(&FloorHeightSlot));
  EXPECT_EQ(hooks.floorHost.normalSlot, reinterpret_cast<const void*>(&FloorNormalSlot));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
