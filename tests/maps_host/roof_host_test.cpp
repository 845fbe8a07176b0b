// The AZUCHI2 roof host built by whole installs on the fake host holding the Dojo class
// and a native stage-interface table of 97 slots: its private table slot by slot, the
// constructor copy naming it, the script commands it queues, and each refusal or
// disabled feature with its line and the native left in place.
#include <functional>
#include <map>
#include <string>

#include "maps/extra_stages/azuchi2/roof_host.h"
#include "maps/extra_stages/host/host_install.h"
#include "tests/maps_host/host_golden.h"
#include "tests/maps_install/install_fixture.h"

namespace hosttest {
namespace {

using namespace installtest;
using hostgolden::H;
using hostgolden::WordAt;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host stage id of AZUCHI2; Controller() reads its word in the controller array, at
// GameStageControllers + 4 * 32.
constexpr uint32_t kAzuchi2Id = 32;
// Host offset of the native interface table. WriteNativeTable puts the word before it at kTable -
// 4 and a zero word right after the last slot.
constexpr uint32_t kTable = 0x9AF4BC;
// Block offset of the roof host record passed to InitAzuchi2Host. A built host returns, and
// installs as the controller, the record's address + 0x280.
constexpr uint32_t kRecordAt = 0x2000;
// This record offset, 0x15F, is where the record must name the private table instead of kTable.
constexpr uint32_t kReferenceAt = 0x100 + 0x5F;  // the fake constructor's table operand
// Script command words are 4 bytes each, so entry 0xFA lies at 0xD0E048 + 0x3E8 = 0xD0E430, and
// entry 0xED at 0xD0E048 + 0x3B4 = 0xD0E3FC.
constexpr uint32_t kScalarCommand = 0xD0E048 + 4 * 0xFA;
constexpr uint32_t kEmptyCommand = 0xD0E048 + 4 * 0xED;
// Enables AZUCHI2 and the roof with FIREWORKS off. Tiles, fall and sounds stay off unless a test
// appends their keys.
constexpr char kRoofOn[] = "[Stages]\r\nFIREWORKS=0\r\nAZUCHI2=1\r\n[Gimmicks]\r\nAZUCHI2_Roof=1\r\n";
// A built roof host logs this exact text; the tests match it whole.
constexpr char kBuiltLine[] =
    "AZUCHI2: dedicated PS4 roof host, 445 names, native height/normal ray, walls + roof centre, landing slot 87.";

// One distinct function per entry, so every slot tells which entry it got.
template <int N>
void Entry() {}
template <int N>
const void* E() {
  return reinterpret_cast<const void*>(&Entry<N>);
}
// The same address as E<N>, truncated to 32 bits, so it can be compared with the words read back
// from the table and the record.
template <int N>
uint32_t A() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Entry<N>));
}

// Each N is the table slot the entry is expected to fill, so floor lands in slot 9 and landing in
// slot 87. Update (1) and teardown (2) appear as record class slots 6 and 2. sceneImpact (250) and
// wallCommand (237) go to the two script command words, not to table slots.
Azuchi2Entries FullEntries() {
  Azuchi2Entries e;
  e.update = E<1>(), e.teardown = E<2>(), e.floor = E<9>(), e.floorNormal = E<10>(), e.contact = E<18>();
  e.centre = E<23>(), e.groundBelow = E<65>(), e.fallStart = E<74>(), e.surface = E<77>();
  e.nearestAnchor = E<82>(), e.landing = E<87>(), e.fallLanding = E<92>(), e.sceneImpact = E<250>();
  e.wallCommand = E<237>(), e.angularQuery = E<86>(), e.level = E<6>(), e.levelTable = E<7>();
  e.tileSlot = E<30>(), e.torchCount = E<40>(), e.torchVolume = E<41>();
  return e;
}

// SetUp resets this to FullEntries; a test clears one field to check that the host is refused.
Azuchi2Entries g_entries;
// All ones until TestStep runs. Afterwards 0 means refused, and record + 0x280 means built.
uint32_t g_result = 0xFFFFFFFF;
// Stands in the initAzuchi2Host hook. It passes the record at block offset 0x2000 and the plain
// clone's region at 0x800, and keeps the result for the assertions.
uint32_t TestStep(InstallContext& context) {
  g_result = InitAzuchi2Host(context.hostBase, context.block.At(kRecordAt), context.block.At(0x800), *context.queue,
                             g_entries);
  return g_result;
}

// The natives the roof host expects, everything else a distinct place in the code range.
const std::map<uint32_t, uint32_t> kNatives = {
    {5, 0xF7D90},   {6, 0x840C40},  {7, 0xF7DA0},   {9, 0x273A60},  {10, 0x273A70},  {14, 0x2871A0},
    {18, 0xF7E00},  {30, 0x3CFEA0}, {40, 0x840C40}, {41, 0x3CFEA0}, {86, 0x105A50},  {92, 0x827490},
    {96, 0x840C40},
};
// Slots outside kNatives get 0x100000 + 0x10 * slot, e.g. slot 97 gets 0x100610. Every slot is
// distinct, so a copy from the wrong slot shows up.
uint32_t NativeSlot(uint32_t slot) {
  const auto found = kNatives.find(slot);
  return found != kNatives.end() ? found->second : 0x100000 + 0x10 * slot;
}

// The zero word at index count ends the table; a count of 92 gets the host refused, while 256 is
// copied.
void WriteNativeTable(uint32_t count) {
  WriteHostU32(kTable - 4, H(0xC52F00));
  for (uint32_t slot = 0; slot < count; ++slot) WriteHostU32(kTable + 4 * slot, H(NativeSlot(slot)));
  WriteHostU32(kTable + 4 * count, 0);
}

// The bytes at these host offsets are compared by the roof host's checks. The cases below change
// single bytes here to make a check fail.
void WriteCode(uint32_t offset, std::initializer_list<uint8_t> bytes) {
  uint8_t* at = vesk::test::Host(offset);
  for (uint8_t byte : bytes) *at++ = byte;
}

class RoofHostRun : public InstallRun {
 protected:
  // The base SetUp has already reset g_hooks. The clone hook is set again here, replacing the
  // fixture's FakePlainHost with ClonePlainHost. The private table is cleared so one case's slots
  // cannot carry into the next. Settings comes last because tests rewrite it.
  void SetUp() override {
    InstallRun::SetUp();
    fake::WriteDojoClass();
    WriteNativeTable(97);
    // Slot 5 is answered with this address once its bytes match; a test changes byte 0x5F5C21 and
    // expects slot 5 to keep its native value.
    WriteCode(0x5F5C20, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x10, 0x00});
    // This is the code slot 86's native points at; changing it keeps slot 86 native.
    WriteCode(0x105A50, {0x32, 0xC0, 0xC2, 0x14, 0x00});
    // This is the code slot 92's native points at; changing it refuses the whole roof host.
    WriteCode(0x827490, {0xC2, 0x08, 0x00});
    // The native values of both script commands. The roof host replaces them only when they are
    // exactly these values.
    WriteHostU32(kScalarCommand, H(0x325E20));
    WriteHostU32(kEmptyCommand, H(0x325DF0));
    g_hooks.clonePlainHost = &ClonePlainHost;
    g_hooks.initAzuchi2Host = &TestStep;
    g_entries = FullEntries();
    g_result = 0xFFFFFFFF;
    Azuchi2InterfaceTable() = {};
    Settings(kRoofOn);
  }

  // The record's host address inside the installed code block.
  uint32_t Record() const { return InstalledCodeBlock() + kRecordAt; }
  static uint32_t Controller() { return ReadHostU32(fake::GameStageControllers + 4 * kAzuchi2Id); }
  static uint32_t TableSlot(uint32_t slot) { return Azuchi2InterfaceTable().slots[slot]; }
  // Host address of the private table's slot array, which the record's constructor copy must hold.
  static uint32_t TableAddress() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Azuchi2InterfaceTable().slots)); }
  // Only lines containing "roof host", or starting with "AZUCHI2 " followed by a space, count.
  // Lines starting with "AZUCHI2:" are not matched by the prefix test.
  bool NoRoofLine() const {
    for (const std::string& text : LogTexts()) {
      if (text.find("roof host") != std::string::npos || text.find("AZUCHI2 ") == 0) return false;
    }
    return true;
  }
};

// Without AZUCHI2_Roof the hook returns 0 and leaves the 0x400 record bytes zero.
TEST_F(RoofHostRun, RoofOffReturnsZeroWritesNothingAndLogsNothing) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nAZUCHI2=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(g_result, 0u);
  EXPECT_EQ(ReadAt(Record(), 0x400), Bytes(0x400, 0));
  EXPECT_NE(Controller(), Record() + 0x280);
  EXPECT_TRUE(NoRoofLine());
}

// The private table: the word before the native one, every counted slot, the roof's
// answers where the text puts them; the constructor copy names it; class slots 2 and 6.
TEST_F(RoofHostRun, TheRoofHostNamesItsPrivateTableWithEveryAnswerInItsSlot) {
  // Tiles, fall and sounds on, so slots 30 and 96 and both script commands take the roof's values.
  Settings(std::string(kRoofOn) + "AZUCHI2_Tiles=1\r\nAZUCHI2_Fall=1\r\nAZUCHI2_Sounds=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(g_result, Record() + 0x280);
  EXPECT_EQ(Controller(), Record() + 0x280);
  const Bytes record = ReadAt(Record(), 0x400);
  // The constructor copy in the record names the private table, not kTable.
  EXPECT_EQ(WordAt(record, kReferenceAt), TableAddress());
  // Class slot words start at record offset 4; slot 2 holds teardown and slot 6 holds update.
  EXPECT_EQ(WordAt(record, 4 + 4 * 2), A<2>());
  EXPECT_EQ(WordAt(record, 4 + 4 * 6), A<1>());
  EXPECT_EQ(WordAt(record, 0x1AF), 0x0E8375BEu);  // end node id; the first at 0x1A8
  EXPECT_EQ(WordAt(record, 0x1A8), 0x0E837401u);

  // Slots 5, 14 and 96 take host code addresses; the remaining listed slots take the entry with
  // the same number.
  const std::map<uint32_t, uint32_t> answers = {
      {5, H(0x5F5C20)}, {6, A<6>()},   {7, A<7>()},   {9, A<9>()},   {10, A<10>()}, {14, H(0xF7DF0)},
      {18, A<18>()},    {23, A<23>()}, {30, A<30>()}, {40, A<40>()}, {41, A<41>()}, {65, A<65>()},
      {74, A<74>()},    {77, A<77>()}, {82, A<82>()}, {86, A<86>()}, {87, A<87>()}, {92, A<92>()},
      {96, H(0x25C0A0)},
  };
  EXPECT_EQ(Azuchi2InterfaceTable().wordBefore, H(0xC52F00));
  // Any slot not listed must equal the native copy.
  for (uint32_t slot = 0; slot < 97; ++slot) {
    const auto answer = answers.find(slot);
    EXPECT_EQ(TableSlot(slot), answer != answers.end() ? answer->second : H(NativeSlot(slot))) << slot;
  }
  // The zero terminator is copied too, at index 97.
  EXPECT_EQ(TableSlot(97), 0u);
  EXPECT_EQ(ReadHostU32(kScalarCommand), A<250>());
  EXPECT_EQ(ReadHostU32(kEmptyCommand), A<237>());
  // The replaced script commands' natives are kept for later use.
  EXPECT_EQ(NativeScalarCommand(), H(0x325E20));
  EXPECT_EQ(NativeEmptyCommand(), H(0x325DF0));
  EXPECT_TRUE(Logged(kBuiltLine));
}

// With only the roof key, slot 30, slot 96 and both commands stay native.
TEST_F(RoofHostRun, WithoutTilesAndFallTheScriptCommandsStayNative) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(TableSlot(30), H(0x3CFEA0));
  EXPECT_EQ(TableSlot(96), H(0x840C40));
  EXPECT_EQ(ReadHostU32(kScalarCommand), H(0x325E20));
  EXPECT_EQ(ReadHostU32(kEmptyCommand), H(0x325DF0));
}

// With 92 slots the host is refused. With 256 slots it is built, and slots beyond 96 are copied
// native.
TEST_F(RoofHostRun, NinetyTwoSlotsAreRefusedAndTwoHundredFiftyFiveCopiedAsTwoHundredFiftyFive) {
  WriteNativeTable(92);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(g_result, 0u);
  EXPECT_NE(Controller(), Record() + 0x280);
  EXPECT_TRUE(Logged("AZUCHI2: native roof host refused, Dojo interface differs."));

  // SetUp runs again so the second install starts from a fresh host and fresh hooks.
  SetUp();
  WriteNativeTable(256);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(g_result, Record() + 0x280);
  EXPECT_EQ(TableSlot(254), H(NativeSlot(254)));
  EXPECT_EQ(TableSlot(97), H(NativeSlot(97)));
}

// These slots are required. Moving one by 4 bytes, or changing slot 92's code, refuses the whole
// host instead of keeping a native.
TEST_F(RoofHostRun, EachDifferingStockSlotRefusesTheRoofHost) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"slot 92 elsewhere", [] { WriteHostU32(kTable + 4 * 92, H(0x827494)); }},
      {"slot 92 no bare return", [] { WriteCode(0x827490, {0xC2, 0x0C, 0x00}); }},
      {"slot 9", [] { WriteHostU32(kTable + 4 * 9, H(0x273A64)); }},
      {"slot 10", [] { WriteHostU32(kTable + 4 * 10, H(0x273A74)); }},
      {"slot 14", [] { WriteHostU32(kTable + 4 * 14, H(0x2871A4)); }},
      {"slot 18", [] { WriteHostU32(kTable + 4 * 18, H(0xF7E04)); }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    // Each case resets first, because a change stays in host memory.
    SetUp();
    change();
    ASSERT_EQ(Install(), InstallerState::Installed);
    EXPECT_EQ(g_result, 0u);
    EXPECT_TRUE(Logged("AZUCHI2: native roof host refused, Dojo interface differs."));
  }
}

// A second copy of kTable's address in the constructor, at +0xE0, makes the reference ambiguous,
// so the host is refused.
TEST_F(RoofHostRun, TwoReferencesToTheNativeTableRefuseTheRoofHost) {
  WriteHostU32(vesk::test::dojo::GameDojoCtor + 0xE0, H(kTable));
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(g_result, 0u);
  EXPECT_NE(Controller(), Record() + 0x280);
  EXPECT_TRUE(Logged("AZUCHI2: native roof host refused, interface reference differs."));
}

// Each checked slot over a differing native (or differing code there) keeps the native
// and logs its line; the rest of the host is built.
TEST_F(RoofHostRun, EachOptionalSlotOverADifferingNativeKeepsItWithItsLine) {
  // kept lists the slots that must keep the native value after the change; line is the expected
  // log text.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<uint32_t> kept;
    const char* line;
  };
  const Case cases[] = {
      {"slot 5", [] { WriteHostU32(kTable + 4 * 5, H(0xF7D94)); }, {5},
       "AZUCHI2 constant stage query disabled: native interface differs."},
      {"the constant query's code", [] { WriteCode(0x5F5C21, {0x00}); }, {5},
       "AZUCHI2 constant stage query disabled: native interface differs."},
      {"slot 86", [] { WriteHostU32(kTable + 4 * 86, H(0x105A54)); }, {86},
       "AZUCHI2 angular query disabled: native interface differs."},
      {"slot 86's code", [] { WriteCode(0x105A50, {0xB0, 0x01}); }, {86},
       "AZUCHI2 angular query disabled: native interface differs."},
      {"slot 6", [] { WriteHostU32(kTable + 4 * 6, H(0x840C44)); }, {6, 7},
       "AZUCHI2 phase/boundary queries disabled: native interface differs."},
      {"slot 7", [] { WriteHostU32(kTable + 4 * 7, H(0xF7DA4)); }, {6, 7},
       "AZUCHI2 phase/boundary queries disabled: native interface differs."},
      {"slot 30", [] { WriteHostU32(kTable + 4 * 30, H(0x3CFEA4)); }, {30},
       "AZUCHI2 tiles disabled: native contact interface differs."},
      {"slot 40", [] { WriteHostU32(kTable + 4 * 40, H(0x840C44)); }, {40, 41},
       "AZUCHI2 torch volumes disabled: native interaction interface differs."},
      {"slot 41", [] { WriteHostU32(kTable + 4 * 41, H(0x3CFEA4)); }, {40, 41},
       "AZUCHI2 torch volumes disabled: native interaction interface differs."},
      {"slot 96", [] { WriteHostU32(kTable + 4 * 96, H(0x840C44)); }, {96},
       "AZUCHI2 sounds disabled: native audio-container interface differs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Tiles and sounds are on so that slots 30 and 96 are checked. Fall stays off.
    Settings(std::string(kRoofOn) + "AZUCHI2_Tiles=1\r\nAZUCHI2_Sounds=1\r\n");
    c.change();
    ASSERT_EQ(Install(), InstallerState::Installed);
    EXPECT_EQ(g_result, Record() + 0x280);
    // The expected value is read back from kTable, so it is the value the case moved.
    for (uint32_t slot : c.kept) EXPECT_EQ(TableSlot(slot), ReadHostU32(kTable + 4 * slot)) << slot;
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(Logged(kBuiltLine));
    // The tiles turned off also leave the scalar command native.
    if (c.kept.front() == 30) {
      EXPECT_EQ(ReadHostU32(kScalarCommand), H(0x325E20));
    }
  }
}

// The two command words are moved by 4. Each stays as it is and logs its own line, while the rest
// of the host is still built.
TEST_F(RoofHostRun, AScriptCommandThatDiffersStaysWithItsLine) {
  Settings(std::string(kRoofOn) + "AZUCHI2_Tiles=1\r\nAZUCHI2_Fall=1\r\n");
  WriteHostU32(kScalarCommand, H(0x325E24));
  WriteHostU32(kEmptyCommand, H(0x325DF4));
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(ReadHostU32(kScalarCommand), H(0x325E24));
  EXPECT_EQ(ReadHostU32(kEmptyCommand), H(0x325DF4));
  EXPECT_TRUE(Logged("AZUCHI2 tile scene impacts disabled: scalar script opcode differs."));
  EXPECT_TRUE(Logged("AZUCHI2 wall message disabled: native empty script opcode differs."));
}

// One missing entry refuses the host before anything is written to the record.
TEST_F(RoofHostRun, AMissingEntryLeavesTheRoofHostOutWithItsLine) {
  g_entries.landing = nullptr;
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(g_result, 0u);
  EXPECT_EQ(ReadAt(Record(), 0x400), Bytes(0x400, 0));
  EXPECT_TRUE(Logged(
      "AZUCHI2: roof host needs its interface answers, update and teardown, which this build does not have."));
}

// The production hooks must wire the real step, not TestStep.
TEST_F(RoofHostRun, TheBuiltHooksInstallTheRoofHost) {
  EXPECT_EQ(BuiltInstallHooks().initAzuchi2Host, &InitAzuchi2HostStep);
}

// A full queue takes no more: the gate's change sets the overflow flag.
TEST_F(RoofHostRun, AGateOnAFullQueueSetsTheOverflowFlag) {
  // The key is read from the settings file the same way the install does. Without it,
  // GateTileImpacts would see tiles off.
  Settings(std::string(kRoofOn) + "AZUCHI2_Tiles=1\r\n");
  SetEsIniPath((game.Path() / stagetest::kSettings).string());
  ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI2_Tiles);
  PatchQueue queue;
  // Fills every slot with distinct one-byte records, so the queue has no room left.
  for (size_t i = 0; i < kPatchQueueCapacity; ++i) queue.QueueU8(H(0x1E00000 + static_cast<uint32_t>(i)), 0);
  ASSERT_FALSE(queue.Overflow());
  // Tiles are on, so the gate queues the scalar command change. It does not fit: the count stays
  // at capacity and the overflow flag is set.
  GateTileImpacts(vesk::HostBase(), queue, E<250>());
  EXPECT_TRUE(queue.Overflow());
  EXPECT_EQ(queue.Count(), kPatchQueueCapacity);
}

}  // namespace
}  // namespace hosttest
