// The FIREWORKS initialiser on a synthetic FIREWORKS host (stage 18) with recording host
// functions, the part's settings, game folder and log: the spectator-sync component
// moving to the new host, the effect actors and rows a previous load left, the effects
// state, the ambience bank file, the water contract and calls, the "MOT_" animations,
// the hidden ball and the summary.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "maps/extra_stages/init/fireworks_bank.h"
#include "maps/extra_stages/init/fireworks_init.h"
#include "maps/extra_stages/init/fireworks_water.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "tests/maps_runtime/init_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Runs InitFireworksHost through RunInit on a host laid with 114 nodes and stage id 18 at host
// +0x08, with nodes 1 to 113 named through the FIREWORKSNames table. It reads back the log lines,
// the recorded host calls and the process-wide state the init touches: the sync record, effects
// rows, coconut state, ambience banks and water slots. SetUp empties that state and writes the
// stock water code, and Stand routes the two planted water functions and the ambience releaser
// into host.calls and released_. The tests follow the init's parts: sync component, leftovers of a
// previous load, ambience bank, water, MOT_ animations, then the hidden ball and the summary.
constexpr uint32_t kStage = 18;
constexpr uint32_t kNamesAt = 0x1DB2000;
constexpr uint32_t kOtherComponentsAt = 0x1DB8000;
constexpr uint32_t kActorsAt = 0x1DC0000;
constexpr uint32_t kOtherHost = 0x5150;
// Relative to the game folder; a file of any size but kBankBytes is refused.
constexpr char kBankFile[] = "maps/PS4Stages/FIREWORKS/FIREWORKS_EFF.TMC";
constexpr uint32_t kBankBytes = 506496;
// SHA-256 of 506,496 zero bytes, worked out apart from the product.
constexpr char kZerosDigest[] = "3b22e92db2b829585874d63fe7a12caa0d77bdfeb0b9ab91e4e3f7e89f0dd294";

// Host addresses where the two water functions are written.
constexpr uint32_t kWaterSetup = 0x3E6820;
constexpr uint32_t kWaterVariant = 0x3E68C0;

// Static targets for the host's water calls and the ambience releaser; WaterSetup records the slot
// and then the block's eight floats as bit patterns, so 0.2f and the others compare exactly.
struct Stand {
  static void WaterSetup(uintptr_t block, uintptr_t slot) {
    // The slot is cut to 32 bits so it compares with the plain slot number.
    std::vector<uintptr_t> args = {slot & 0xFFFFFFFF};
    const auto* floats = reinterpret_cast<const float*>(block);
    for (int i = 0; i < 8; ++i) args.push_back(FloatBits(floats[i]));
    calls->push_back({kWaterSetup, 0, args});
  }
  static void WaterVariant(uintptr_t variant) { calls->push_back({kWaterVariant, 0, {variant & 0xFFFFFFFF}}); }
  static void Release(uint32_t state) { released->push_back(state); }
  static inline std::vector<HostCall>* calls = nullptr;
  static inline std::vector<uint32_t>* released = nullptr;
};

// A stand-in that opens with the host's own prologue (55 8B EC 6A FF) so that the
// contract reads as stock: push rbp; mov ebp, esp; push -1; add rsp, 8; pop rbp, then
// mov rax, imm64; jmp rax.
std::vector<uint8_t> PrologueStub(const void* function) {
  std::vector<uint8_t> code = {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x48, 0x83, 0xC4, 0x08, 0x5D, 0x48, 0xB8};
  const uint64_t target = reinterpret_cast<uintptr_t>(function);
  // The function's address goes in low byte first as the 64-bit immediate, followed by the two
  // jump bytes.
  for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(target >> (8 * i)));
  code.push_back(0xFF);
  code.push_back(0xE0);
  return code;
}

// Low byte first, as the host stores its words.
std::vector<uint8_t> WordBytes(uint32_t word) {
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
          static_cast<uint8_t>(word >> 24)};
}

class FireworksInitTest : public HostInitTest {
 protected:
  void SetUp() override {
    SetUpHost(114);
    WriteHostU32(kHostAt + 0x08, kStage);
    std::fill(TableBytes(StageTable::FIREWORKSOps).begin(), TableBytes(StageTable::FIREWORKSOps).end(), 0);
    // Every node gets a name without the MOT_ prefix, so only nodes a test renames count as
    // animated.
    for (uint32_t node = 1; node <= 113; ++node) Name(node, "NML_prop");
    FireworksSync() = {};
    FireworksEffectsRows().clear();
    Coconuts() = {};
    FireworksAmbientBanks().clear();
    FireworksWaterSlots().clear();
    Stand::calls = &host.calls;
    Stand::released = &released_;
    // Banks dropped by the init hand their state to Stand::Release, which fills released_.
    AmbientStateReleaser() = &Stand::Release;
    ResetBallDiagForTest();
    // Without the stock code the water part skips its setup.
    WriteStockWater();
  }
  void TearDown() override {
    FireworksSync() = {};
    FireworksEffectsRows().clear();
    FireworksAmbientBanks().clear();
    FireworksWaterSlots().clear();
    AmbientStateReleaser() = nullptr;
    SetEffectFileDigestForTest(nullptr);
    Stand::calls = nullptr;
    Stand::released = nullptr;
    HostInitTest::TearDown();
  }
  std::vector<std::string> Run() { return RunInit(&InitFireworksHost); }

  // Node i carries name i - 1.
  static void Name(uint32_t node, const std::string& name) {
    // Names sit 0x20 bytes apart, so one must fit in 32 bytes with its terminator; the table keeps
    // its address at 4 * (node - 1).
    const uint32_t at = kNamesAt + 0x20 * node;
    std::memcpy(vesk::test::Host(at), name.c_str(), name.size() + 1);
    const uint32_t address = Address(at);
    std::memcpy(TableBytes(StageTable::FIREWORKSNames).data() + 4 * (node - 1), &address, 4);
  }

  // The host's water code as the stock game holds it, with the two functions planted.
  static void WriteStockWater() {
    using vesk::test::WriteHostCode;
    WriteHostCode(kWaterSetup, PrologueStub(reinterpret_cast<const void*>(&Stand::WaterSetup)));
    WriteHostCode(kWaterVariant, PrologueStub(reinterpret_cast<const void*>(&Stand::WaterVariant)));
    // The sites the water part compares byte for byte; AnyDifferenceSkipsTheWater flips one byte
    // at each in turn.
    WriteHostCode(0x3E6873, {0x8B, 0x45, 0x0C, 0x8B, 0x4D, 0x08, 0xF3, 0x0F, 0x7E, 0x01, 0xC1, 0xE0, 0x05});
    WriteHostCode(0x3E6881, WordBytes(Address(0x1084FD8)));
    WriteHostCode(0x3E692A, {0x8B, 0x4D, 0x08, 0x89, 0x0D});
    WriteHostCode(0x3E692F, WordBytes(Address(0x1085018)));
  }

  // The component's address as the 32-bit word a slot holds.
  uint32_t ComponentValue() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&FireworksSync().component)); }

  std::vector<uint32_t> released_;
};

// ---- the spectator-sync component

TEST_F(FireworksInitTest, SyncComponentGoesIntoTheFreeSlotWithFreshCounters) {
  // Nonzero counters, to show that taking the slot resets them.
  FireworksSyncState& record = FireworksSync();
  record.launches = 3;
  record.finishes = 2;
  record.pending = 1;
  record.spectatorLaunches = 4;
  record.spectatorFinishes = 5;
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(Has(lines, "FIREWORKS spectator sync: on."));
  EXPECT_EQ(Component(2), ComponentValue());
  EXPECT_EQ(record.owner, Address(kHostAt));
  EXPECT_EQ(record.registeredHost, Address(kHostAt));
  // Entry 2 of the components array, 8 bytes in.
  EXPECT_EQ(record.slot, Address(kComponentsAt + 8));
  EXPECT_EQ(record.value, ComponentValue());
  EXPECT_EQ(record.componentFlags[0], 1);
  EXPECT_EQ(record.componentFlags[1], 1);
  EXPECT_EQ(record.component.record, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&record)));
  EXPECT_EQ(record.callbacks.read, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&FireworksSyncRead)));
  EXPECT_EQ(record.callbacks.apply, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&FireworksSyncApply)));
  EXPECT_EQ(record.launches + record.finishes + record.pending, 0u);
  EXPECT_EQ(record.spectatorLaunches + record.spectatorFinishes, 0u);
  EXPECT_TRUE(FireworksSyncRegistered(record));
}

TEST_F(FireworksInitTest, ASecondLoadTakesTheComponentFromThePreviousHost) {
  Run();
  // The component as an earlier host left it: in that host's slot.
  FireworksSyncState& record = FireworksSync();
  // Moves the component into another host's array: its entry 2 holds the value, this host's entry
  // is emptied, and the record names the other host and slot.
  std::memset(vesk::test::Host(kOtherComponentsAt), 0, 16);
  WriteHostU32(kOtherComponentsAt + 8, ComponentValue());
  WriteHostU32(kComponentsAt + 8, 0);
  record.owner = record.registeredHost = kOtherHost;
  record.slot = Address(kOtherComponentsAt + 8);
  const std::vector<std::string> lines = Run();
  // The previous host's slot is freed as the component moves.
  EXPECT_EQ(ReadHostU32(kOtherComponentsAt + 8), 0u);
  EXPECT_EQ(Component(2), ComponentValue());
  EXPECT_EQ(record.owner, Address(kHostAt));
  EXPECT_TRUE(Has(lines, "FIREWORKS spectator sync: on."));

  // The same host loaded again: its own slot is freed first, then taken again.
  EXPECT_TRUE(Has(Run(), "FIREWORKS spectator sync: on."));
  EXPECT_EQ(Component(2), ComponentValue());
}

TEST_F(FireworksInitTest, ABusyOrMissingSlotIsRefused) {
  struct Case {
    const char* what;
    uint32_t held, index;
  };
  // A held word in entry 2, or a sync index of 4 past a four-entry array.
  const Case cases[] = {{"busy", 0x777, 2}, {"index outside", 0, 4}};
  for (const Case& c : cases) {
    FireworksSync() = {};
    Components(4);
    WriteHostU32(kComponentsAt + 8, c.held);
    WriteHostU32(kSyncSlotIndex, c.index);
    const std::vector<std::string> lines = Run();
    EXPECT_TRUE(Has(lines, "FIREWORKS spectator sync: refused (component slot busy or missing).")) << c.what;
    EXPECT_EQ(Component(2), c.held) << c.what;
    EXPECT_EQ(FireworksSync().owner, 0u) << c.what;
  }
}

TEST_F(FireworksInitTest, AHostWithoutItsBodyRowGetsNoComponent) {
  // Without node 99 the FIREWORKS body row is not built, and the sync component is not placed
  // either.
  RemoveNode(99);
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(HostRows().empty());
  EXPECT_FALSE(HasPrefix(lines, "FIREWORKS spectator sync"));
  EXPECT_EQ(Component(2), 0u);
}

// ---- what a previous load left, and the effects state

TEST_F(FireworksInitTest, TheHostsEffectActorsAndRowsAreRemoved) {
  // Two actors in the game's list: each link's +8 points at the actor at link + 12, whose first
  // word is the light-actor class table and whose +0x48 names its host; linkA belongs to this
  // host, linkB to another.
  ASSERT_TRUE(PrepareClassTable(LightActorClass(), kBreakSlots));
  const uint32_t table = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&LightActorClass()));
  std::memset(vesk::test::Host(kActorsAt), 0, 0x200);
  const uint32_t linkA = kActorsAt, linkB = kActorsAt + 0x100;
  WriteHostU32(console::GameActorList, Address(linkA));
  WriteHostU32(linkA, Address(linkB));
  WriteHostU32(linkA + 8, Address(linkA + 12));
  WriteHostU32(linkA + 12, table);
  WriteHostU32(linkA + 12 + 0x48, Address(kHostAt));
  WriteHostU32(linkB + 8, Address(linkB + 12));
  WriteHostU32(linkB + 12, table);
  WriteHostU32(linkB + 12 + 0x48, kOtherHost);
  FireworksEffectsRows() = {FreshEffectsRow(Address(kHostAt)), FreshEffectsRow(kOtherHost)};
  Run();
  // The list head now skips linkA.
  EXPECT_EQ(ReadHostU32(console::GameActorList), Address(linkB));
  const std::vector<HostCall> stops = CallsOf(console::GameEmitterStop);
  ASSERT_EQ(stops.size(), 6u);
  // This host's actor stops its six emitters at the kBreakEmitters offsets, is destructed once and
  // its link freed.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(stops[i].self, Address(linkA + 12) + kBreakEmitters[i]);
  const std::vector<HostCall> destructs = CallsOf(console::GameEffectDestruct);
  ASSERT_EQ(destructs.size(), 1u);
  EXPECT_EQ(destructs[0].self, Address(linkA + 12));
  const std::vector<HostCall> frees = CallsOf(console::GameFree);
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].args[0], Address(linkA));
  ASSERT_EQ(FireworksEffectsRows().size(), 1u);
  EXPECT_EQ(FireworksEffectsRows()[0].host, kOtherHost);
}

TEST_F(FireworksInitTest, EffectsOnStage18StartARowAndTakeTheCoconuts) {
  Settings("FIREWORKS_Effects=1\r\n");
  // Coconut state owned by another host with nonzero fields, all to be reset.
  Coconuts() = {kOtherHost, 1, 1, 1, 1, 70.0f, 9, 1, 0, {1, 2, 3}, {1.0f, 2.0f, 3.0f}, 0x99, 1, 1};
  Run();
  // A second load replaces this host's row instead of adding one.
  Run();  // a second load keeps one row
  ASSERT_EQ(FireworksEffectsRows().size(), 1u);
  const FireworksEffectsRow row = FireworksEffectsRows()[0];
  EXPECT_EQ(row.host, Address(kHostAt));
  // A fresh row: countdown 5, origin -1, every flag and front 0.
  EXPECT_EQ(row.waveCountdown, 5);
  EXPECT_EQ(row.waveOrigin, -1);
  EXPECT_EQ(row.waveActive + row.toggle + row.appliedToggle + row.created, 0);
  EXPECT_EQ(row.leftFront | row.rightFront | row.burstWindow | row.toggleIndex, 0);
  const CoconutState& c = Coconuts();
  EXPECT_EQ(c.owner, Address(kHostAt));
  EXPECT_EQ(c.palm, -1);
  EXPECT_EQ(c.targetPlayer, -1);
  EXPECT_EQ(c.nodesHidden + c.dropArmed + c.falling + c.landRequest + c.stunGiven + c.stunCuePlayed, 0);
  EXPECT_EQ(c.dropTimer, 0.0f);
  EXPECT_EQ(c.fallFrames + c.landed[0] + c.landed[1] + c.landed[2] + c.fallingNode, 0u);
  EXPECT_EQ(c.target[0] + c.target[1] + c.target[2], 0.0f);

  // Another stage id: no row, the coconuts left alone.
  FireworksEffectsRows().clear();
  Coconuts().owner = kOtherHost;
  // Stage 17: the effects part leaves the rows and the coconuts alone.
  WriteHostU32(kHostAt + 0x08, 17);
  Run();
  EXPECT_TRUE(FireworksEffectsRows().empty());
  EXPECT_EQ(Coconuts().owner, kOtherHost);
}

// ---- the ambience bank

TEST_F(FireworksInitTest, BankFileRules) {
  struct Case {
    const char* what;
    int64_t bytes;  // -1: no file
    const char* digest;
    const char* line;  // nullptr: kept
  };
  const Case cases[] = {
      {"missing", -1, kZerosDigest, "Fireworks ambient: bank unavailable."},
      {"one byte short", kBankBytes - 1, kZerosDigest, "Fireworks ambient: bank size/read refused."},
      {"one byte long", kBankBytes + 1, kZerosDigest, "Fireworks ambient: bank size/read refused."},
      {"digest not recorded", kBankBytes, nullptr, "Fireworks ambient: bank identity refused."},
      {"known digest", kBankBytes, kZerosDigest, nullptr},
  };
  // The bank part runs only with this switch on.
  Settings("FIREWORKS_AmbientResearch=1\r\n");
  const std::filesystem::path file = game_.Path() / kBankFile;
  for (const Case& c : cases) {
    FireworksAmbientBanks().clear();
    std::filesystem::remove(file);
    if (c.bytes >= 0) game_.Write(kBankFile, std::string(static_cast<size_t>(c.bytes), '\0'));
    // nullptr leaves no digest recorded, which refuses any bank.
    SetEffectFileDigestForTest(c.digest);
    const std::vector<std::string> lines = Run();
    if (c.line != nullptr) {
      EXPECT_TRUE(Has(lines, c.line)) << c.what;
      EXPECT_TRUE(FireworksAmbientBanks().empty()) << c.what;
      continue;
    }
    EXPECT_FALSE(HasPrefix(lines, "Fireworks ambient")) << c.what;
    ASSERT_EQ(FireworksAmbientBanks().size(), 1u) << c.what;
    const FireworksAmbientBank& bank = FireworksAmbientBanks()[0];
    EXPECT_EQ(bank.host, Address(kHostAt));
    EXPECT_EQ(bank.state, 0u);
    // The whole file is kept as the bank's bytes, with state 0.
    EXPECT_EQ(bank.bytes, std::vector<uint8_t>(kBankBytes, 0));
  }
}

TEST_F(FireworksInitTest, TheDigestCheckWantsTheExactSize) {
  SetEffectFileDigestForTest(kZerosDigest);
  const std::vector<uint8_t> zeros(kBankBytes + 1, 0);
  // Only the given length is hashed, so the extra trailing byte does not matter.
  EXPECT_TRUE(CheckEffectFileDigest(zeros.data(), kBankBytes));
  EXPECT_FALSE(CheckEffectFileDigest(zeros.data(), kBankBytes - 1));
  EXPECT_FALSE(CheckEffectFileDigest(zeros.data(), kBankBytes + 1));
  EXPECT_FALSE(CheckEffectFileDigest(nullptr, kBankBytes));
  std::vector<uint8_t> other(zeros.begin(), zeros.end() - 1);
  // One byte changed in the middle changes the digest.
  other[kBankBytes / 2] = 1;
  EXPECT_FALSE(CheckEffectFileDigest(other.data(), kBankBytes));
  SetEffectFileDigestForTest(nullptr);
  EXPECT_FALSE(CheckEffectFileDigest(zeros.data(), kBankBytes));  // the build's digest is not recorded
}

TEST_F(FireworksInitTest, TheHostsEarlierBanksAreDroppedWithTheirAmbience) {
  // Two banks of this host, states 0x1234 and 0, and one of another host.
  FireworksAmbientBanks().push_back({Address(kHostAt), 0x1234, {1, 2}});
  FireworksAmbientBanks().push_back({kOtherHost, 0x5678, {3}});
  FireworksAmbientBanks().push_back({Address(kHostAt), 0, {4}});
  Run();
  // Both of this host's banks are dropped, but only the nonzero state reaches the releaser.
  EXPECT_EQ(released_, std::vector<uint32_t>{0x1234});
  ASSERT_EQ(FireworksAmbientBanks().size(), 1u);
  EXPECT_EQ(FireworksAmbientBanks()[0].host, kOtherHost);
}

// ---- the water

TEST_F(FireworksInitTest, StockWaterCodeGetsTheStagesParameters) {
  for (const uint32_t slot : {0u, 1u}) {
    FireworksWaterSlots().clear();
    // Host +0x04 holds the water slot; slots 0 and 1 are accepted, 2 is not.
    WriteHostU32(kHostAt + 0x04, slot);
    const std::vector<std::string> lines = Run();
    const std::vector<HostCall> setup = CallsOf(kWaterSetup);
    ASSERT_EQ(setup.size(), 1u);
    // The slot, then the stage's eight floats in block order.
    EXPECT_EQ(setup[0].args, (std::vector<uintptr_t>{slot, FloatBits(0.2f), FloatBits(0.2f), FloatBits(0.2f),
                                                      FloatBits(0.2f), FloatBits(0.0f), FloatBits(17.0f),
                                                      FloatBits(0.3f), FloatBits(0.25f)}));
    const std::vector<HostCall> variant = CallsOf(kWaterVariant);
    ASSERT_EQ(variant.size(), 1u);
    EXPECT_EQ(variant[0].args, std::vector<uintptr_t>{1});
    // The slot is remembered per host address.
    EXPECT_EQ(FireworksWaterSlots().at(Address(kHostAt)), slot);
    EXPECT_TRUE(Has(lines, "FIREWORKS water: original PS4/Island parameters applied, slot " + std::to_string(slot) +
                               ", heightmap shader variant 1."));
  }
}

TEST_F(FireworksInitTest, AnyDifferenceSkipsTheWater) {
  // One byte of each site in turn, then a slot the host does not have.
  const uint32_t sites[] = {0x3E6820, 0x3E6824, 0x3E68C0, 0x3E6873, 0x3E687F, 0x3E6881, 0x3E6884,
                            0x3E692A, 0x3E692E, 0x3E692F, 0x3E6932, 0};
  for (const uint32_t site : sites) {
    WriteStockWater();
    WriteHostU32(kHostAt + 0x04, 0);
    if (site != 0) {
      // Flips the lowest bit of one byte at the site.
      const uint8_t flipped = static_cast<uint8_t>(vesk::test::ReadHost(site, 1)[0] ^ 0x01);
      vesk::test::WriteHostCode(site, {flipped});
    } else {
      WriteHostU32(kHostAt + 0x04, 2);
    }
    const std::vector<std::string> lines = Run();
    EXPECT_TRUE(CallsOf(kWaterSetup).empty()) << std::hex << site;
    EXPECT_TRUE(CallsOf(kWaterVariant).empty()) << std::hex << site;
    EXPECT_TRUE(FireworksWaterSlots().empty()) << std::hex << site;
    EXPECT_TRUE(Has(lines, "FIREWORKS water: native contract or stage slot differs; setup skipped.")) << site;
  }
}

TEST_F(FireworksInitTest, WaterOffOrAnotherStageLeavesItAlone) {
  // FIREWORKS_Water=0 turns the part off; stage 17 is outside it even with the default settings.
  Settings("FIREWORKS_Water=0\r\n");
  EXPECT_FALSE(HasPrefix(Run(), "FIREWORKS water"));
  Settings("");
  WriteHostU32(kHostAt + 0x08, 17);
  EXPECT_FALSE(HasPrefix(Run(), "FIREWORKS water"));
  EXPECT_TRUE(CallsOf(kWaterSetup).empty());
}

// ---- animations, the ball, the summary

TEST_F(FireworksInitTest, MotNodesLoopAndAreCounted) {
  // Both switches on: MOT_ nodes play, and the ball's target animation plays on node 1.
  Settings("FIREWORKS_Anims=1\r\nFIREWORKS_BallTargetAnim=1\r\n");
  Name(1, "MOT_ball");
  Name(5, "MOT_flag");       // bound, its animation has a loop
  Name(6, "MOT_sail");       // bound, no animation object
  Name(7, "MOT_gone");       // not bound
  Name(102, "MOT_still");    // only disabled
  Name(113, "MOT_last");     // the last one looked at
  Name(8, "MOTX_near");      // not the prefix
  // A loop flag word at +0x118 of node 5's animation object; 0x2 becomes 0x6 once 0x4 is set.
  WriteHostU32(kAnimAt + kNodeBytes * 5 + 0x118, 0x2);
  DropAnim(6);
  RemoveNode(7);
  const std::vector<std::string> lines = Run();
  const std::vector<HostCall> enables = CallsOf(host_fn::Enable);
  // The ball node 1 and node 102 are disabled, nodes 5, 6 and 113 enabled; node 7 is unbound and
  // MOTX_near lacks the prefix, so neither gets a call.
  const std::vector<HostCall> expected = {
      {host_fn::Enable, Node(1), {0}}, {host_fn::Enable, Node(5), {1}},   {host_fn::Enable, Node(6), {1}},
      {host_fn::Enable, Node(102), {0}}, {host_fn::Enable, Node(113), {1}},
  };
  EXPECT_EQ(enables, expected);
  const std::vector<HostCall> anims = CallsOf(host_fn::AnimPlay);
  const std::vector<HostCall> expectedAnims = {
      {host_fn::AnimPlay, Anim(1), {0, 1, 0, 0}},
      {host_fn::AnimPlay, Anim(5), {1, 1, 0, 0}},
      {host_fn::AnimPlay, Anim(113), {1, 1, 0, 0}},
  };
  EXPECT_EQ(anims, expectedAnims);
  EXPECT_EQ(ReadHostU32(kAnimAt + kNodeBytes * 5 + 0x118), 0x6u);
  EXPECT_TRUE(Has(lines, "FIREWORKS: 3 animated objects looping."));

  // The ball without its animation object: only disabled; its target switch off.
  DropAnim(1);
  Run();
  EXPECT_EQ(CallsOf(host_fn::Enable)[0], (HostCall{host_fn::Enable, Node(1), {0}}));
  EXPECT_EQ(CallsOf(host_fn::AnimPlay).size(), 2u);

  // With no settings the part makes no Enable calls and writes no line.
  Settings("");
  const std::vector<std::string> off = Run();
  EXPECT_TRUE(CallsOf(host_fn::Enable).empty());
  EXPECT_FALSE(HasPrefix(off, "FIREWORKS: "));
}

TEST_F(FireworksInitTest, TheBallIsHiddenAndDiagnosedThenTheSummary) {
  const std::vector<std::string> lines = Run();
  // The ball node 1 is hidden with a single Show call passing 0.
  const std::vector<HostCall> shows = CallsOf(host_fn::Show);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].args, (std::vector<uintptr_t>{Render(1), 0, Display()}));
  EXPECT_TRUE(HasPrefix(lines, "FIREWORKS ball diag init-hidden: "));
  ASSERT_FALSE(lines.empty());
  // The summary is the last line; all 113 named nodes of 114 are bound.
  EXPECT_EQ(lines.back(),
            "FIREWORKS init: 113/114 PS4 nodes bound, manager on, ops show 0 coll 0 sleep 0 wake 0 flags 0 clear 0 "
            "enable 0 anim 0.");

  // Without a render object the ball is not shown or hidden, and still diagnosed.
  DropRender(1);
  const std::vector<std::string> again = Run();
  EXPECT_TRUE(CallsOf(host_fn::Show).empty());
  EXPECT_TRUE(HasPrefix(again, "FIREWORKS ball diag init-hidden: "));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
