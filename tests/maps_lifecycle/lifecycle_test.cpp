#include <algorithm>
#include <cstring>

#include "maps/extra_stages/host/host_install.h"
#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/init/fireworks_water.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/lifecycle/host_lifecycle.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "tests/maps_driver/driver_fixture.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

namespace fn {
inline constexpr uint32_t DojoRelease = 0x287210;
inline constexpr uint32_t SolidRelease = 0xF9170;
inline constexpr uint32_t AllocSiteA = 0x59EC00;
inline constexpr uint32_t WaterSetup = 0x3E6820;
inline constexpr uint32_t WaterVariant = 0x3E68C0;
}  // namespace fn

constexpr uint32_t kTag = 0x54495441;
constexpr uint32_t kTagAt = 0x14C;
constexpr uint32_t kStateBitsAt = 0x168;
constexpr uint32_t kComponentSlot = kSlotsAt;
const char kClampLine[] = "ES_VeskES_NoPredict: compteur d'hotes negatif (init non compte).";

std::vector<HostCall>* g_calls = nullptr;
bool g_dropSlotOnReceive = false;

struct Stand {
  static void DojoRelease(uintptr_t host) { g_calls->push_back({fn::DojoRelease, host, {}}); }
  static void SolidRelease(uintptr_t solids) { g_calls->push_back({fn::SolidRelease, solids, {}}); }
  static void AllocSiteA(uintptr_t component) {
    g_calls->push_back({fn::AllocSiteA, component, {}});
    if (g_dropSlotOnReceive) vesk::test::WriteHostU32(kComponentSlot, 0);
  }
  static void WaterSetup(uintptr_t, uintptr_t) {}
  static void WaterVariant(uintptr_t variant) { g_calls->push_back({fn::WaterVariant, 0, {variant & 0xFFFFFFFF}}); }
};

// A stand-in that opens with the host's own prologue (55 8B EC 6A FF), so that the
// water contract reads as stock, then jumps to the test's function.
std::vector<uint8_t> PrologueStub(const void* function) {
  std::vector<uint8_t> code = {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x48, 0x83, 0xC4, 0x08, 0x5D, 0x48, 0xB8};
  const uint64_t target = reinterpret_cast<uintptr_t>(function);
  for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(target >> (8 * i)));
  code.push_back(0xFF);
  code.push_back(0xE0);
  return code;
}

std::vector<uint8_t> WordBytes(uint32_t word) {
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
          static_cast<uint8_t>(word >> 24)};
}

class LifecycleTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    g_calls = &host.calls;
    g_dropSlotOnReceive = false;
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(fn::DojoRelease, reinterpret_cast<const void*>(&Stand::DojoRelease));
    PlantHostFunction(fn::SolidRelease, reinterpret_cast<const void*>(&Stand::SolidRelease));
    PlantHostFunction(fn::AllocSiteA, reinterpret_cast<const void*>(&Stand::AllocSiteA));
    WriteStockWater();
    // The rows of this host own real heap blocks, as the initialisers leave them.
    HostRows().clear();
    HostRows().push_back({Titan(), AllocateBodies(8), 8, 0, kBallStart});
    Azuchi1BodyBlocks().clear();
    Azuchi1BreakRecords().clear();
    Azuchi1FallRecords().clear();
    FireworksWaterSlots().clear();
    liveBefore_ = LiveHostCount();
    Calls();
    NewLog();
  }
  void TearDown() override {
    while (LiveHostCount() > liveBefore_) LiveHostRemoved();
    FireworksWaterSlots().clear();
    Azuchi1BreakRecords().clear();
    Azuchi1FallRecords().clear();
    g_calls = nullptr;
    DriverTest::TearDown();
  }

  static void WriteStockWater() {
    using vesk::test::WriteHostCode;
    WriteHostCode(fn::WaterSetup, PrologueStub(reinterpret_cast<const void*>(&Stand::WaterSetup)));
    WriteHostCode(fn::WaterVariant, PrologueStub(reinterpret_cast<const void*>(&Stand::WaterVariant)));
    WriteHostCode(0x3E6873, {0x8B, 0x45, 0x0C, 0x8B, 0x4D, 0x08, 0xF3, 0x0F, 0x7E, 0x01, 0xC1, 0xE0, 0x05});
    WriteHostCode(0x3E6881, WordBytes(Address(0x1084FD8)));
    WriteHostCode(0x3E692A, {0x8B, 0x4D, 0x08, 0x89, 0x0D});
    WriteHostCode(0x3E692F, WordBytes(Address(0x1085018)));
  }

  void Tag() {
    vesk::test::WriteHostU32(kHostAt + kTagAt, kTag);
    LiveHostAdded();
  }
  static bool HasRow(uint32_t host) { return FindHostRow(host) != nullptr; }
  std::vector<HostCall> Releases() { return JournalOf({fn::SolidRelease, fn::DojoRelease, fn::WaterVariant}); }

  int32_t liveBefore_ = 0;
};

// ---- the class entries

TEST_F(LifecycleTest, EveryKindGetsTheTeardownAndUpdateSlots) {
  const HostClassEntries& entries = BuiltHostClassEntries();
  EXPECT_EQ(entries.teardown, reinterpret_cast<const void*>(&HostTeardown));
  EXPECT_EQ(entries.update, reinterpret_cast<const void*>(&HostUpdate));
}

// ---- teardown

TEST_F(LifecycleTest, TaggedTitanHostIsTakenBackBeforeTheNativeRelease) {
  Tag();
  Azuchi1BreakRecords()[Titan()] = {};
  Azuchi1FallRecords()[Titan()] = {};
  const uint32_t other = LayBareHost(0, kTitanStage, true);
  Azuchi1FallRecords()[other] = {};
  TitanWagonSide().exchange(1);
  TitanWagonTimer() = 40;
  TearDownHost(HostObject());
  // The solid list released before the host's own release, nothing else of the host.
  EXPECT_EQ(Releases(), (std::vector<HostCall>{{fn::SolidRelease, Solids(), {}}, {fn::DojoRelease, Titan(), {}}}));
  EXPECT_EQ(HostWord(kTagAt), 0u);
  EXPECT_EQ(LiveHostCount(), liveBefore_);
  EXPECT_EQ(TitanHost(), 0u);
  EXPECT_EQ(TitanWagonSide().load(), -1);
  EXPECT_EQ(TitanWagonTimer(), -1);
  EXPECT_FALSE(HasRow(Titan()));
  EXPECT_EQ(Azuchi1BreakRecords().count(Titan()), 0u);
  EXPECT_EQ(Azuchi1FallRecords().count(Titan()), 0u);
  EXPECT_EQ(Azuchi1FallRecords().count(other), 1u);  // another host's record stays
}

TEST_F(LifecycleTest, UntaggedHostIsNotCountedButLosesItsRowsAndRecords) {
  vesk::test::WriteHostU32(kHostAt + kTagAt, 0);
  Azuchi1BreakRecords()[Titan()] = {};
  TearDownHost(HostObject());
  EXPECT_EQ(Releases(), (std::vector<HostCall>{{fn::DojoRelease, Titan(), {}}}));
  EXPECT_EQ(LiveHostCount(), liveBefore_);
  EXPECT_FALSE(HasRow(Titan()));
  EXPECT_EQ(Azuchi1BreakRecords().count(Titan()), 0u);
  const std::vector<std::string> log = NewLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), kClampLine), 0);
}

TEST_F(LifecycleTest, CountAlreadyZeroStaysZeroWithOneLine) {
  while (LiveHostCount() > 0) LiveHostRemoved();
  NewLog();
  vesk::test::WriteHostU32(kHostAt + kTagAt, kTag);  // tagged, never counted
  TearDownHost(HostObject());
  EXPECT_EQ(LiveHostCount(), 0);
  const std::vector<std::string> log = NewLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), kClampLine), 1);
  liveBefore_ = 0;
}

TEST_F(LifecycleTest, LastFireworksHostLeavingTheWaterResetsItsVariantOnce) {
  struct Case {
    std::map<uint32_t, uint32_t> slots;
    bool reset;
  };
  const uint32_t other = Address(kOtherHostsAt);
  const Case cases[] = {
      {{{Titan(), 0}}, true},               // the last one
      {{{Titan(), 0}, {other, 1}}, false},  // another host still in them
      {{{other, 1}}, false},                // never in them
  };
  for (const Case& c : cases) {
    FireworksWaterSlots() = c.slots;
    HostRows().push_back({Titan(), AllocateBodies(1), 1, 0, kBallStart});
    NewLog();
    TearDownHost(HostObject());
    const std::vector<HostCall> water = JournalOf({fn::WaterVariant});
    EXPECT_EQ(water.size(), c.reset ? 1u : 0u);
    if (c.reset) EXPECT_EQ(water[0].args, std::vector<uintptr_t>{0});
    const std::vector<std::string> log = NewLog();
    const bool lined = std::find(log.begin(), log.end(), "FIREWORKS water: shader variant reset at stage teardown.") !=
                       log.end();
    EXPECT_EQ(lined, c.reset);
    EXPECT_EQ(FireworksWaterSlots().count(Titan()), 0u);
  }
}

// ---- update

TEST_F(LifecycleTest, HostWithoutTheLiveTitanComponentOnlyRunsTheDriver) {
  const uint32_t other = LayBareHost(0, kAzuchi1Stage, true);
  UpdateHost(other, 0.5f);
  EXPECT_EQ(JournalOf({fn::AllocSiteA, driver_fn::DojoUpdate, driver_fn::AllocSiteB}),
            (std::vector<HostCall>{{driver_fn::DojoUpdate, other, {FloatBits(0.5f)}}}));
  UpdateHost(Titan(), 0.5f);  // TITAN, but its component is not in its slot
  EXPECT_EQ(JournalOf({fn::AllocSiteA, driver_fn::DojoUpdate, driver_fn::AllocSiteB}),
            (std::vector<HostCall>{{driver_fn::DojoUpdate, Titan(), {FloatBits(0.5f)}}}));
}

TEST_F(LifecycleTest, ComponentLosingItsSlotInTheReceiveStepSkipsTheFrame) {
  MakeTitanComponentLive();
  g_dropSlotOnReceive = true;
  TitanSync().events[0] = 1;
  UpdateHost(Titan(), 1.0f);
  const std::vector<HostCall> calls = JournalOf({fn::AllocSiteA, driver_fn::DojoUpdate, driver_fn::AllocSiteB});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, fn::AllocSiteA);
  EXPECT_EQ(calls[0].self, reinterpret_cast<uintptr_t>(&TitanSync().component));
}

TEST_F(LifecycleTest, HoldByteSetsTheHeldByteAndStops) {
  MakeTitanComponentLive();
  auto* component = reinterpret_cast<uint8_t*>(&TitanSync().component);
  component[0x18] = 1;
  UpdateHost(Titan(), 1.0f);
  EXPECT_EQ(component[0x09], 1);
  EXPECT_EQ(JournalOf({driver_fn::DojoUpdate, driver_fn::AllocSiteB}).size(), 0u);
}

TEST_F(LifecycleTest, OneShotSoundActsOnceAndIsCleared) {
  Settings("TITAN_Events=1\r\n");
  vesk::test::WriteHostU32(kHostAt + kTagAt, kTag);
  MakeTitanComponentLive();
  TitanSync().events[5] = 1;  // nodes 73 .. 76: the bank's sound 8
  UpdateHost(Titan(), 1.0f);
  const uint32_t sound = Event(0x40000008);
  const std::vector<HostCall> first = JournalOf({driver_fn::NodeSoundStop, driver_fn::NodeSound, driver_fn::AllocSiteB});
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], (HostCall{driver_fn::NodeSoundStop, 0, {sound, Node(73), 0}}));
  EXPECT_EQ(first[1], (HostCall{driver_fn::NodeSound, 0, {sound, Node(73), 1, 0}}));
  EXPECT_EQ(first[2].function, driver_fn::AllocSiteB);
  EXPECT_EQ(TitanSync().events[5], 0);
  UpdateHost(Titan(), 1.0f);
  EXPECT_EQ(JournalOf({driver_fn::NodeSoundStop, driver_fn::NodeSound}).size(), 0u);
}

TEST_F(LifecycleTest, WagonCountdownEndingGivesBothCollisions) {
  MakeTitanComponentLive();
  TitanSyncState& record = TitanSync();
  record.wagonPlaced = 1;
  record.wagonCountdown = 1.0f;
  record.node66Collision = 1;
  record.node40Rule = 0;
  UpdateHost(Titan(), 0.75f);
  EXPECT_EQ(JournalOf({host_fn::Collision}).size(), 0u);
  EXPECT_EQ(record.wagonPlaced, 1);
  UpdateHost(Titan(), 0.25f);  // reaches 0
  EXPECT_EQ(JournalOf({host_fn::Collision}),
            (std::vector<HostCall>{{host_fn::Collision, 0, {Solids(), Node(66), 1}},
                                   {host_fn::Collision, 0, {Solids(), Node(40), 0}}}));
  EXPECT_EQ(record.wagonPlaced, 0);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
