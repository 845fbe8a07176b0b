// The TITAN initialiser on a synthetic TITAN host with recording host functions, the
// part's settings and log: the common opening and closing, the native PHYD sound
// remap, the console sounds, the barrels, the driver's globals, the sync component's
// slot, the root reset and the titan's idle.
#include <algorithm>
#include <sstream>
#include <string>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/host_install.h"
#include "maps/extra_stages/init/host_init.h"
#include "maps/extra_stages/init/titan_init.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "tests/maps_runtime/init_fixture.h"
#include "tests/maps_stages/stages_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host address at which SetPosition is planted; the root reset's move is recorded under it with
// the node as self.
constexpr uint32_t kSetPosition = 0x59B260;
// Native binding list laid by PutList, made of 24-byte entries with the record pointer at +0x0C.
constexpr uint32_t kListAt = 0x1DB0000;
// Records are five words laid 20 bytes apart; their names sit 0x80 apart from kNamesAt.
constexpr uint32_t kRecordsAt = 0x1DB1000;
constexpr uint32_t kNamesAt = 0x1DB2000;
// An entry value that is not a laid record; the cases expect it left as it is.
constexpr uint32_t kUnmapped = 0x8000;
constexpr uint32_t kBank = 60;  // 0x3C: a bank that changes a 0x4031xxxx event
constexpr uint32_t kOtherHost = 0x5150;

// Records the four floats at position as bit patterns; calls is set in SetUp and nulled in
// TearDown.
struct Stand {
  static void SetPosition(uintptr_t node, uintptr_t position) {
    const auto* p = reinterpret_cast<const float*>(position);
    calls->push_back({kSetPosition, node, {FloatBits(p[0]), FloatBits(p[1]), FloatBits(p[2]), FloatBits(p[3])}});
  }
  static inline std::vector<HostCall>* calls = nullptr;
};

class TitanInitTest : public HostInitTest {
 protected:
  // The ops, PHYD row and console binding tables are zeroed so each case sees only what it lays,
  // and the bank is set to kBank so remaps go to stage 60.
  void SetUp() override {
    SetUpHost(67);
    Stand::calls = &host.calls;
    vesk::test::stages::PlantHostFunction(kSetPosition, reinterpret_cast<const void*>(&Stand::SetPosition));
    std::fill(TableBytes(StageTable::TITANOps).begin(), TableBytes(StageTable::TITANOps).end(), 0);
    std::fill(TableBytes(StageTable::TitanPhysicalSoundSpecs).begin(),
              TableBytes(StageTable::TitanPhysicalSoundSpecs).end(), 0);
    std::fill(TableBytes(StageTable::ConsoleTITANBindingSpecs).begin(),
              TableBytes(StageTable::ConsoleTITANBindingSpecs).end(), 0);
    TitanSync() = {};
    TitanHost() = 0;
    TitanSoundBindings() = {};
    SetTitanSoundBank(kBank);
  }
  // The default bank goes back so that later tests do not see kBank.
  void TearDown() override {
    TitanSync() = {};
    TitanHost() = 0;
    SetTitanSoundBank(kDefaultTitanSoundBank);
    Stand::calls = nullptr;
    HostInitTest::TearDown();
  }

  std::vector<std::string> Run() { return RunInit(&InitTitanHost); }

  // ---- native bindings: PHYD row i {name, w0, w2, sound, w4}, records, the list

  void PutRow(uint32_t i, const std::string& name, uint32_t w0, uint32_t sound) {
    // The name is kept in the fixture so its c_str stays valid through Run; the row stores that
    // pointer cut to 32 bits.
    rowNames_[i] = name;
    // Row layout is {name, w0, 2, sound, 4}, 20 bytes per row.
    const uint32_t words[5] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rowNames_[i].c_str())), w0, 2,
                               sound, 4};
    std::memcpy(TableBytes(StageTable::TitanPhysicalSoundSpecs).data() + 20 * i, words, sizeof words);
  }
  static uint32_t PutRecord(uint32_t r, const std::string& name, uint32_t w0, uint32_t sound) {
    const uint32_t nameAt = kNamesAt + 0x80 * r;
    std::memcpy(vesk::test::Host(nameAt), name.c_str(), name.size() + 1);
    // A record puts w0 first and the name second, the reverse of a row; a record whose name
    // differs from the row's is not matched, as the "barrels" case shows.
    const uint32_t words[5] = {w0, Address(nameAt), 2, sound, 4};
    std::memcpy(vesk::test::Host(kRecordsAt + 20 * r), words, sizeof words);
    return Address(kRecordsAt + 20 * r);
  }
  // The start goes at +0x124 and the one-past-end at +0x128, so five records end 120 bytes after
  // the start; byte +0x120 holds the binder stage, here kBank.
  static void PutList(const std::vector<uint32_t>& records) {
    for (size_t e = 0; e < records.size(); ++e) WriteHostU32(kListAt + 24 * e + 0x0C, records[e]);
    WriteHostU32(kHostAt + 0x124, Address(kListAt));
    WriteHostU32(kHostAt + 0x128, Address(kListAt) + 24 * static_cast<uint32_t>(records.size()));
    vesk::test::Host(kHostAt + 0x120)[0] = kBank;
  }
  static uint32_t EntryRecord(uint32_t e) { return ReadHostU32(kListAt + 24 * e + 0x0C); }
  // Address of the row's copy in TitanSoundBindings; a redirected entry points here instead of at
  // its record.
  static uint32_t BindingCopy(uint32_t row) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&TitanSoundBindings()[row]));
  }

  std::string rowNames_[22];
};


// ---- the common opening and closing

TEST_F(TitanInitTest, OpeningMakesTheHostLiveAndRunsTheOps) {
  // Two ops: show node 5 (a = 1) and an enable of node 6; a third names a missing node.
  const InitOp ops[3] = {{1, 5, 1, 0, 0, 0, 0.0f}, {7, 6, 1, 0, 0, 0, 0.0f}, {1, 100, 1, 0, 0, 0, 0.0f}};
  // Op words are copied raw into the TITANOps table; with 67 nodes, node 100 is out of range, so
  // the summary counts one show and one enable.
  std::memcpy(TableBytes(StageTable::TITANOps).data(), ops, sizeof ops);
  RemoveNode(30);
  // With TITAN_Solid=0 the summary ends without a solid-objects text.
  Settings("TITAN_Solid=0\r\nTITAN_Sounds=0\r\n");
  const std::vector<std::string> lines = Run();

  // Words +0x130 and +0x134 both hold the address of +0x130 and +0x138 is zero, so the solids head
  // links to itself and is empty; it is then passed, with the node array's address, to the solid
  // init.
  EXPECT_EQ(HostWord(0x130), Address(kHostAt + 0x130));
  EXPECT_EQ(HostWord(0x134), Address(kHostAt + 0x130));
  EXPECT_EQ(HostWord(0x138), 0u);
  EXPECT_EQ(HostWord(0x14C), kTag);
  EXPECT_EQ(HostWord(0x168), 0u);
  EXPECT_EQ(HostWord(0x16C), 0u);
  const std::vector<HostCall> solidInit = CallsOf(kSolidInit);
  ASSERT_EQ(solidInit.size(), 1u);
  EXPECT_EQ(solidInit[0].args, (std::vector<uintptr_t>{Solids(), Address(kHostAt + 0x2C)}));
  // Nodes 1..66 laid, node 30 removed: 65 of 67.
  EXPECT_TRUE(Has(lines,
                  "TITAN init: 65/67 PS4 nodes bound, manager on, ops show 1 coll 0 sleep 0 wake 0 flags 0 clear 0 "
                  "enable 1 anim 0, titan idle off."))
      << (lines.empty() ? "" : lines.back());
}

// With no body-shape function the body head at +0x13C points to itself, its count is 0, and word
// +0x148 is 9, the value TitanSync keeps as bodyWord.
TEST_F(TitanInitTest, BodyListWithoutItsBlocksIsEmptyWithWordNine) {
  SetBodyInitShapeForTest(0);  // no body block can be built
  Settings("TITAN_Init=0\r\n");
  const std::vector<std::string> lines = Run();
  EXPECT_EQ(HostWord(0x13C), Address(kHostAt + 0x13C));
  EXPECT_EQ(HostWord(0x140), Address(kHostAt + 0x13C));
  EXPECT_EQ(HostWord(0x144), 0u);
  EXPECT_EQ(HostWord(0x148), 9u);
  EXPECT_EQ(TitanSync().bodyWord, 9u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "TITAN init: 66/67 PS4 nodes bound, manager on, ops show 0 coll 0 sleep 0 wake 0 flags 0 clear 0 enable "
            "0 anim 0 (init ops off), titan idle off, solid objects on.");
}

// Only slots 1..127 are laid: a count of 67 gives 66/67, 1023 gives 127/1023, 1024 gives 0/0, and
// a null array pointer also gives 0/0.
TEST_F(TitanInitTest, NodeTally) {
  struct Case {
    uint32_t count;
    bool array;
    const char* bound;
  };
  const Case cases[] = {{67, true, "66/67"}, {1023, true, "127/1023"}, {1024, true, "0/0"}, {67, false, "0/0"}};
  for (const Case& c : cases) {
    SetNodeCount(c.count);
    // Array words past the laid slots, up to 1024 entries, are zeroed so that high counts read
    // empty slots.
    std::memset(vesk::test::Host(kNodeArrayAt + 4 * kNodeSlots), 0, 4 * (1024 - kNodeSlots));
    if (!c.array) WriteHostU32(kHostAt + 0x2C, 0);
    const std::vector<std::string> lines = Run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(std::string("TITAN init: ") + c.bound + " PS4", 0), 0u) << lines.back();
    // Puts the array pointer back for the next case.
    WriteHostU32(kHostAt + 0x2C, Address(kNodeArrayAt));
  }
}

// Two runs on one host raise the live count by one, not two.
TEST_F(TitanInitTest, RunTwiceOnOneHostCountsItOnce) {
  Run();
  Run();
  EXPECT_EQ(LiveHostCount(), liveBefore_ + 1);
  EXPECT_GE(LiveHostPeak(), liveBefore_ + 1);
  EXPECT_EQ(VeskES_NoPredict(), 1);
}

// Components lays the component array, held is what slot 1 already holds, and index is the solid
// slot. Only a zero slot below the entry count receives Solids(); index 4 of 4 entries gives no
// slot, as a null array does.
TEST_F(TitanInitTest, SolidBlock) {
  struct Case {
    const char* what;
    const char* settings;
    uint32_t entries, index, held;
    const char* text;
  };
  const Case cases[] = {
      {"free", "", 4, 1, 0, ", solid objects on"},
      {"busy", "", 4, 1, 0x777, ", solid objects: slot busy"},
      {"index at the end", "", 4, 4, 0, ", solid objects: no slot"},
      {"no array", "", 0, 1, 0, ", solid objects: no slot"},
      {"switch off", "TITAN_Solid=0\r\n", 4, 1, 0, ""},
  };
  for (const Case& c : cases) {
    Settings(c.settings);
    Components(c.entries);
    if (c.entries == 0) WriteHostU32(kHostAt + 0x10, 0);
    WriteHostU32(kComponentsAt + 4, c.held);
    WriteHostU32(kSolidSlotIndex, c.index);
    // The sync component is kept at slot 3, away from the solid slot.
    WriteHostU32(kSyncSlotIndex, 3);
    const std::vector<std::string> lines = Run();
    ASSERT_FALSE(lines.empty());
    const std::string tail = std::string(", titan idle off") + c.text + ".";
    EXPECT_EQ(lines.back().substr(lines.back().size() - tail.size()), tail) << c.what;
    const bool written = std::string(c.text) == ", solid objects on";
    EXPECT_EQ(Component(1), written ? Solids() : c.held) << c.what;
  }
}

// The all-max run builds a line longer than 239 characters, which comes back as its first 239. A
// run with ops off shows "(init ops off)" and, with empty tails, ends right after the counters.
TEST_F(TitanInitTest, SummaryIsCutAt239Characters) {
  HostInitRun run;
  run.opsRan = true;
  run.bound = run.total = 0xFFFFFFFF;
  std::fill(std::begin(run.counters), std::end(run.counters), 0xFFFFFFFFu);
  const std::string full =
      "FIREWORKS init: 4294967295/4294967295 PS4 nodes bound, manager on, ops show 4294967295 coll 4294967295 sleep "
      "4294967295 wake 4294967295 flags 4294967295 clear 4294967295 enable 4294967295 anim 4294967295, titan idle "
      "off, solid objects: slot busy.";
  ASSERT_GT(full.size(), 239u);
  EXPECT_EQ(HostInitSummary(HostKind::Fireworks, run, ", titan idle off", ", solid objects: slot busy"),
            full.substr(0, 239));
  run.opsRan = false;
  run.bound = 3;
  run.total = 4;
  std::fill(std::begin(run.counters), std::end(run.counters), 0u);
  EXPECT_EQ(HostInitSummary(HostKind::Azuchi1, run, "", ""),
            "AZUCHI1 init: 3/4 PS4 nodes bound, manager on, ops show 0 coll 0 sleep 0 wake 0 flags 0 clear 0 enable 0 "
            "anim 0 (init ops off).");
}

TEST_F(TitanInitTest, TheBuiltClassEntriesHoldTheTitanInitialiser) {
  EXPECT_EQ(BuiltHostClassEntries().initialisers[static_cast<size_t>(HostKind::Titan)],
            reinterpret_cast<const void*>(&InitTitanHost));
}

// ---- console audio and the native PHYD sounds

TEST_F(TitanInitTest, ConsoleAudioOnTakesTheConsoleRecordsButNoRemapAndNoDonor) {
  // With console audio on, the list entry is redirected to the console binding records and the
  // PHYD copy is left untouched, so its w0 stays 0. The host becomes the TITAN console audio host
  // and no donor is taken.
  Settings("Console_Audio=1\r\n");
  // The same native record matches a console pattern (stage 28) and a PHYD row.
  const uint32_t record = PutRecord(0, "wheel", 11, 0x40310007);
  PutRow(0, "wheel", 11, 0x40310007);
  const uint32_t console[5] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rowNames_[0].c_str())), 11, 2,
                               0x40310007, 4};
  std::memcpy(TableBytes(StageTable::ConsoleTITANBindingSpecs).data(), console, sizeof console);
  PutList({record});
  // Binder stage and bank are both 28, so the record matches the console pattern as well as the
  // PHYD row.
  vesk::test::Host(kHostAt + 0x120)[0] = 28;
  SetTitanSoundBank(28);
  const std::vector<std::string> lines = Run();
  EXPECT_EQ(EntryRecord(0), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
                                TableBytes(StageTable::ConsoleTITANBindingRecords).data())));
  EXPECT_EQ(TitanSoundBindings()[0].w0, 0u);
  EXPECT_EQ(ConsoleAudioHost(AudioProfile::Titan), Address(kHostAt));
  EXPECT_EQ(TitanDonor().host, 0u);
  EXPECT_FALSE(HasPrefix(lines, "TITAN sounds:"));
  EXPECT_FALSE(HasPrefix(lines, "TITAN: "));
}

// Both "barrel" records are redirected to row 3's copy and counted; "barrels" does not match, and
// kUnmapped and the null entry stay as they are.
TEST_F(TitanInitTest, TwoBindingsOfOneRowAreBothRedirectedAndCounted) {
  PutRow(3, "barrel", 7, 0x40310007);
  const uint32_t a = PutRecord(0, "barrel", 7, 0x40310007);
  const uint32_t b = PutRecord(1, "barrel", 7, 0x40310007);
  const uint32_t other = PutRecord(2, "barrels", 7, 0x40310007);
  PutList({a, other, b, kUnmapped, 0});
  const std::vector<std::string> lines = Run();
  EXPECT_EQ(EntryRecord(0), BindingCopy(3));
  EXPECT_EQ(EntryRecord(1), other);
  EXPECT_EQ(EntryRecord(2), BindingCopy(3));
  EXPECT_EQ(EntryRecord(3), kUnmapped);
  EXPECT_EQ(EntryRecord(4), 0u);
  const NativeBindingRecord& copy = TitanSoundBindings()[3];
  EXPECT_EQ(copy.w0, 7u);
  EXPECT_EQ(copy.name, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rowNames_[3].c_str())));
  EXPECT_EQ(copy.w2, 2u);
  // The copy's sound is remapped with bank 60 (0x3C): 0x40310007 becomes 0x403C0007.
  EXPECT_EQ(copy.w3, 0x403C0007u);
  EXPECT_EQ(copy.w4, 4u);
  EXPECT_TRUE(Has(lines, "TITAN: 2 native PHYD audio bindings remapped to PC stage 60."));
}

// A 0x4032 sound is not remapped, yet its entry is still redirected to the copy and counted.
TEST_F(TitanInitTest, OtherBanksEventsAreKept) {
  PutRow(5, "gate", 9, 0x40320005);
  PutList({PutRecord(0, "gate", 9, 0x40320005)});
  const std::vector<std::string> lines = Run();
  EXPECT_EQ(EntryRecord(0), BindingCopy(5));
  EXPECT_EQ(TitanSoundBindings()[5].w3, 0x40320005u);
  EXPECT_TRUE(Has(lines, "TITAN: 1 native PHYD audio bindings remapped to PC stage 60."));
}

// Binder stage kBank + 1 with default settings, or binder stage kBank with the sounds off: either
// way the entry keeps its record and no remap line is logged.
TEST_F(TitanInitTest, NoRemapForAnotherBinderStageOrWithTheSoundsOff) {
  PutRow(0, "wheel", 11, 0x40310007);
  const uint32_t record = PutRecord(0, "wheel", 11, 0x40310007);
  for (const char* settings : {"", "TITAN_Sounds=0\r\n"}) {
    Settings(settings);
    PutList({record});
    if (settings[0] == '\0') vesk::test::Host(kHostAt + 0x120)[0] = kBank + 1;
    const std::vector<std::string> lines = Run();
    EXPECT_EQ(EntryRecord(0), record) << settings;
    EXPECT_FALSE(HasPrefix(lines, "TITAN: ")) << settings;
  }
}

// Traced from the cases, only a sound whose top 16 bits are 0x4031 gets bits 16..23 replaced by
// the bank, so 0x4031FFFF with bank 0 becomes 0x4000FFFF. 0x40310000 with bank 49 (0x31) comes out
// unchanged.
TEST_F(TitanInitTest, RemapRule) {
  struct Case {
    uint32_t sound, bank, remapped;
  };
  const Case cases[] = {{0x40310007, 60, 0x403C0007}, {0x4031FFFF, 0, 0x4000FFFF}, {0x40320005, 60, 0x40320005},
                        {0xC0310001, 60, 0xC0310001}, {0x00310001, 60, 0x00310001}, {0x40310000, 49, 0x40310000}};
  for (const Case& c : cases) EXPECT_EQ(RemapTitanSound(c.sound, c.bank), c.remapped) << std::hex << c.sound;
}

// Each case resets console audio and presets pending to kOtherHost, so a pending value that is set
// or cleared shows up. TITAN's own installed donor takes the host and clears pending, AZUCHI2
// holding the donor defers it to this host, and the generic owner leaves both zero.
TEST_F(TitanInitTest, ConsoleSoundsOwnerDecidesInstallOrDeferral) {
  struct Case {
    const char* what;
    DonorOwner owner;
    bool titanInstalled;
    bool hostSet, pendingSet;
    const char* line;
  };
  const Case cases[] = {
      {"already TITAN's", DonorOwner::Titan, true, true, false,
       "TITAN sounds: PS4 chain on (bank 144, 44 sounds, 28 cues)."},
      {"held by AZUCHI2", DonorOwner::Azuchi2, false, false, true,
       "TITAN sounds: not installed (donor in use by another stage)."},
      {"held by the generic donor", DonorOwner::Generic, false, false, false,
       "TITAN sounds: not installed (donor in use by another stage)."},
  };
  for (const Case& c : cases) {
    ResetConsoleAudioForTest();
    SetDonorOwner(c.owner);
    TitanDonor().installed = c.titanInstalled;
    TitanDonor().pending = kOtherHost;
    const std::vector<std::string> lines = Run();
    EXPECT_EQ(TitanDonor().host, c.hostSet ? Address(kHostAt) : 0u) << c.what;
    EXPECT_EQ(TitanDonor().pending, c.pendingSet ? Address(kHostAt) : 0u) << c.what;
    EXPECT_TRUE(Has(lines, c.line)) << c.what;
    // Returns the donor to free and uninstalled before the next case.
    TitanDonor().installed = false;
    SetDonorOwner(DonorOwner::Free);
  }
}

// ---- the TITAN steps

TEST_F(TitanInitTest, BarrelFlagsOnTheBoundBarrels) {
  // With node 44 removed, exactly one flag clear and one flag set are made, both on node 42.
  Settings("TITAN_BarrelCombo=1\r\n");
  RemoveNode(44);
  Run();
  const std::vector<HostCall> cleared = CallsOf(host_fn::FlagsClear);
  const std::vector<HostCall> set = CallsOf(host_fn::FlagsSet);
  ASSERT_EQ(cleared.size(), 1u);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(cleared[0].args, (std::vector<uintptr_t>{Solids(), Node(42), 0x08020000, 0}));
  EXPECT_EQ(set[0].args, (std::vector<uintptr_t>{Solids(), Node(42), 0x00040000, 0}));
  Settings("");
  Run();
  EXPECT_TRUE(CallsOf(host_fn::FlagsClear).empty());
}

// Triggers naming the new host are cleared and the figure trigger is taken over with spawn 0. The
// wagon side and timer go to -1, and TitanHost names the new host.
TEST_F(TitanInitTest, DriverGlobalsNameTheNewHost) {
  TitanSceneTriggers& triggers = SceneTriggers();
  triggers.phase2Host = Address(kHostAt);
  triggers.idle = {Address(kHostAt), 0xF};
  triggers.figureHost = kOtherHost;
  triggers.figureSpawn = 1;
  TitanWagonSide() = 1;
  TitanWagonTimer() = 40;
  Run();
  EXPECT_EQ(triggers.phase2Host, 0u);
  EXPECT_EQ(triggers.idle.host, 0u);
  EXPECT_EQ(triggers.idle.pending, 0u);
  EXPECT_EQ(triggers.figureHost, Address(kHostAt));
  EXPECT_EQ(triggers.figureSpawn, 0);
  EXPECT_EQ(TitanWagonSide().load(), -1);
  EXPECT_EQ(TitanWagonTimer(), -1);
  EXPECT_EQ(TitanHost(), Address(kHostAt));

  // A second run, with phase 2 and idle naming another host, leaves both as they are.
  triggers.phase2Host = kOtherHost;
  triggers.idle = {kOtherHost, 3};
  Run();
  EXPECT_EQ(triggers.phase2Host, kOtherHost);
  EXPECT_EQ(triggers.idle.host, kOtherHost);
  EXPECT_EQ(triggers.idle.pending, 3u);
}

// Only the free case installs the sync component into slot 2 and names this host as owner.
// restartPending is 1 in every case.
TEST_F(TitanInitTest, SyncComponentInItsSlotOrSilentlyLeftOut) {
  struct Case {
    const char* what;
    uint32_t entries, index, held;
    bool noArray, installed;
  };
  const Case cases[] = {
      {"free", 4, 2, 0, false, true},           {"busy", 4, 2, 0x777, false, false},
      {"index outside", 4, 4, 0, false, false}, {"0x4004 bytes", 0x1001, 2, 0, false, false},
      {"no array", 4, 2, 0, true, false},
  };
  std::vector<std::string> freeLines;
  for (const Case& c : cases) {
    TitanSync() = {};
    Components(4);
    // Word +0x14 marks the array's end at start plus 4 per entry, so 0x1001 entries put it 0x4004
    // bytes past the start.
    WriteHostU32(kHostAt + 0x14, Address(kComponentsAt) + 4 * c.entries);
    if (c.noArray) WriteHostU32(kHostAt + 0x10, 0);
    WriteHostU32(kComponentsAt + 8, c.held);
    WriteHostU32(kSyncSlotIndex, c.index);
    WriteHostU32(kSolidSlotIndex, 1);
    std::vector<std::string> lines = Run();
    const uint32_t component = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&TitanSync().component));
    EXPECT_EQ(TitanSync().owner, c.installed ? Address(kHostAt) : 0u) << c.what;
    EXPECT_EQ(Component(2), c.installed ? component : c.held) << c.what;
    EXPECT_EQ(TitanSync().restartPending, 1) << c.what;
    // Silent: the same lines as the free slot, but for the solid text of a missing array.
    if (c.noArray) continue;
    if (freeLines.empty()) freeLines = lines;
    EXPECT_EQ(lines, freeLines) << c.what;
  }
}

// Node 58's position sits at +0x9C as four floats, and its animation flags sit at +0x118 of its
// animation object.
TEST_F(TitanInitTest, RootResetAndTitanIdle) {
  struct Case {
    const char* what;
    uint32_t count;
    const char* settings;
    uint32_t animFlags;
    bool reset, enabled;
    const char* text;
  };
  const Case cases[] = {
      {"58 nodes", 58, "", 2, false, false, ", titan idle off"},
      {"looping idle", 67, "", 2, true, true, ", titan idle on"},
      {"no loop", 67, "", 0, true, true, ", titan idle off"},
      {"titan off", 67, "TITAN_Titan=0\r\n", 2, true, false, ", titan idle off"},
      {"root reset off", 67, "TITAN_RootReset=0\r\n", 2, false, true, ", titan idle on"},
  };
  // A count of 58 puts node 58 out of range, so neither a move nor an enable happens;
  // TITAN_Titan=0 skips the enable and TITAN_RootReset=0 skips the move.
  for (const Case& c : cases) {
    Settings(c.settings);
    SetNodeCount(c.count);
    Components(4);
    const float position[4] = {1.25f, -2.5f, 3.0f, 7.0f};
    std::memcpy(vesk::test::Host(kNodesAt + kNodeBytes * 58 + 0x9C), position, sizeof position);
    WriteHostU32(kAnimAt + kNodeBytes * 58 + 0x118, c.animFlags);
    const std::vector<std::string> lines = Run();

    const std::vector<HostCall> moved = CallsOf(kSetPosition);
    EXPECT_EQ(moved.size(), c.reset ? 1u : 0u) << c.what;
    EXPECT_EQ(Has(lines, "TITAN root reset: (1.25, -2.50, 3.00) -> (0, 0, 0)."), c.reset) << c.what;
    if (c.reset && moved.size() == 1) {
      EXPECT_EQ(moved[0].self, Node(58));
      // The reset zeroes x, y and z and keeps the fourth float, 7.0.
      EXPECT_EQ(moved[0].args, (std::vector<uintptr_t>{0, 0, 0, FloatBits(7.0f)}));
    }
    std::vector<HostCall> enabled;
    for (const HostCall& call : CallsOf(host_fn::Enable)) {
      if (call.self == Node(58)) enabled.push_back(call);
    }
    EXPECT_EQ(enabled.size(), c.enabled ? 1u : 0u) << c.what;
    // An enabled looping idle turns flags 2 into 6; flags 0 stay 0, and the summary then reports
    // the idle off.
    EXPECT_EQ(ReadHostU32(kAnimAt + kNodeBytes * 58 + 0x118), c.enabled && c.animFlags == 2 ? 6u : c.animFlags)
        << c.what;
    ASSERT_FALSE(lines.empty());
    const std::string tail = std::string(c.text) + ", solid objects on.";
    EXPECT_EQ(lines.back().substr(lines.back().size() - tail.size()), tail) << c.what;
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
