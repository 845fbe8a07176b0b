// The console-stage hosts' teardown and update on the fake host: the steps of a teardown
// in their order, what an untagged or uncounted host changes, the water slots; the
// TITAN update's receive step, broken flags, one-shots, wagon and send step. Expected
// calls are worked out from the steps, with the test's own reading of the host.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/ball_effect.h"
#include "maps/extra_stages/effects/break_effects.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/host/host_install.h"
#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/init/fireworks_bank.h"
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
// The test's actor blocks (0x400 each), the host's component array and the native
// owner of the body list with its class table (slot 27 frees the array).
constexpr uint32_t kActorsAt = 0x1DE0000;
constexpr uint32_t kActorBytes = 0x400;
constexpr uint32_t kComponentsAt = 0x1DEE000;
constexpr uint32_t kSolidSlotIndex = 0xF8E63C;
constexpr uint32_t kBodyOwnerAt = 0x1DEF000;
constexpr uint32_t kBodyOwnerClassAt = 0x1DEF100;
constexpr uint32_t kBodyArrayFree = 0x1DEF800;
constexpr uint32_t kBodiesBeginAt = 0x13C;
constexpr uint32_t kBodiesOwnerAt = 0x144;
// A mark of the test's own in the journal: the ambience state released.
constexpr uint32_t kAmbientRelease = 0xA3B1E;
const char kClampLine[] = "ES_VeskES_NoPredict: compteur d'hotes negatif (init non compte).";

std::vector<HostCall>* g_calls = nullptr;
bool g_dropSlotOnReceive = false;

// What the plug-in's own state was when the host saw each release: the order of the
// steps that make no host call.
struct Seen {
  uint32_t fireworksOwnerAtWater = 0;
  uint32_t fireworksOwnerAtAmbience = 0;
  uint32_t titanHostAtSolids = 0;
  bool titanSoundsAtSolids = false;
  uint32_t audioHostAtSolids = 0;
  uint32_t tagAtSolids = 0;
  uint32_t tagAtDojo = 0;
  bool rowAtDojo = false;
  int32_t liveAtDojo = 0;
};
Seen g_seen;

uint32_t TagOfTitan() { return vesk::test::ReadHostU32(kHostAt + kTagAt); }

struct Stand {
  static void DojoRelease(uintptr_t host) {
    g_seen.tagAtDojo = TagOfTitan();
    g_seen.rowAtDojo = FindHostRow(static_cast<uint32_t>(host)) != nullptr;
    g_seen.liveAtDojo = LiveHostCount();
    g_calls->push_back({fn::DojoRelease, host, {}});
  }
  static void SolidRelease(uintptr_t solids) {
    g_seen.titanHostAtSolids = TitanHost();
    g_seen.titanSoundsAtSolids = TitanDonor().installed;
    g_seen.audioHostAtSolids = ConsoleAudioHost(AudioProfile::Titan);
    g_seen.tagAtSolids = TagOfTitan();
    g_calls->push_back({fn::SolidRelease, solids, {}});
  }
  static void FreeBodyArray(uintptr_t owner, uintptr_t array) {
    g_calls->push_back({kBodyArrayFree, owner, {array & 0xFFFFFFFF}});
  }
  static void ReleaseAmbience(uint32_t state) {
    g_seen.fireworksOwnerAtAmbience = FireworksSync().owner;
    g_calls->push_back({kAmbientRelease, 0, {state}});
  }
  static void AllocSiteA(uintptr_t component) {
    g_calls->push_back({fn::AllocSiteA, component, {}});
    if (g_dropSlotOnReceive) vesk::test::WriteHostU32(kComponentSlot, 0);
  }
  static void WaterSetup(uintptr_t, uintptr_t) {}
  static void WaterVariant(uintptr_t variant) {
    g_seen.fireworksOwnerAtWater = FireworksSync().owner;
    g_calls->push_back({fn::WaterVariant, 0, {variant & 0xFFFFFFFF}});
  }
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

std::vector<std::string> Texts(const std::vector<HostCall>& calls) {
  std::vector<std::string> texts;
  for (const HostCall& call : calls) texts.push_back(console::Describe(call));
  return texts;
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
    PlantHostFunction(kBodyArrayFree, reinterpret_cast<const void*>(&Stand::FreeBodyArray));
    g_seen = {};
    releaser_ = AmbientStateReleaser();
    AmbientStateReleaser() = &Stand::ReleaseAmbience;
    vesk::test::WriteHostU32(console::GameActorList, 0);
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
    AmbientStateReleaser() = releaser_;
    FireworksAmbientBanks().clear();
    for (EffectClassTable* table : ActorTables()) *table = {};
    SetConsoleAudioHost(AudioProfile::Titan, 0);
    SetConsoleAudioHost(AudioProfile::Fireworks, 0);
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

  // Every class table a teardown walks, in its order, then the ball's and the first
  // scene kind's.
  static std::vector<EffectClassTable*> ActorTables() {
    return {&HitEffectClass(),         &TitanTextureClass(), &Azuchi1TextureClass(), &TitanAdditionalClass(),
            &TitanSingleModuleClass(), &TitanTrailClass(),   &Azuchi1AdditionalClass(), &LightActorClass(),
            &BallEffectClass(),        &SceneEffectClass(1)};
  }
  // Actor n: its link {next, back-reference, object} and the object after it, with its
  // class table and its owner at ownerAt. The link's address.
  static uint32_t Actor(uint32_t n, uint32_t table, uint32_t ownerAt, uint32_t owner) {
    const uint32_t link = kActorsAt + kActorBytes * n;
    std::memset(vesk::test::Host(link), 0, kActorBytes);
    vesk::test::WriteHostU32(link + 8, Address(link + 12));
    vesk::test::WriteHostU32(link + 12, table);
    vesk::test::WriteHostU32(link + 12 + ownerAt, owner);
    return Address(link);
  }
  static uint32_t Table(const EffectClassTable& table) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&table));
  }
  // Links the blocks in this order from GameActorList.
  static void List(const std::vector<uint32_t>& links) {
    uint32_t next = 0;
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      *reinterpret_cast<uint32_t*>(uintptr_t{*it}) = next;
      next = *it;
    }
    vesk::test::WriteHostU32(console::GameActorList, next);
  }
  static std::vector<uint32_t> Linked() {
    std::vector<uint32_t> links;
    for (uint32_t link = vesk::test::ReadHostU32(console::GameActorList); link != 0 && links.size() < 32;
         link = *reinterpret_cast<const uint32_t*>(uintptr_t{link})) {
      links.push_back(link);
    }
    return links;
  }
  // What ending one actor costs the host: its emitters stopped, the object destroyed
  // (the trail through the host's slot 0 with 0), the link freed.
  static void Ended(std::vector<HostCall>& calls, uint32_t link, std::vector<uint32_t> emitters, bool trail = false) {
    const uintptr_t object = uintptr_t{link} + 12;
    for (uint32_t offset : emitters) calls.push_back({console::GameEmitterStop, object + offset, {}});
    calls.push_back(trail ? HostCall{console::GameEffectSlot0, object, {0}} : HostCall{console::GameEffectDestruct, object, {}});
    calls.push_back({console::GameFree, 0, {link}});
  }

  int32_t liveBefore_ = 0;
  AmbientStateRelease releaser_ = nullptr;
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

// A tagged TITAN host that owns something of every kind the teardown takes back, in a
// list that also holds another host's actors and a native actor whose word +0x48
// happens to name the host: every step in its order, the others left linked.
TEST_F(LifecycleTest, TeardownTakesBackEverythingInItsOrder) {
  const uint32_t me = Titan();
  const uint32_t other = OtherHost(0);
  Tag();
  FireworksWaterSlots() = {{me, 0}};
  GiveFireworksComponent(me);
  FireworksSync().value = vesk::test::ReadHostU32(kSlotsAt + 4);
  FireworksAmbientBanks().push_back({me, 0x5A5A, {}});
  FireworksAmbientBanks().push_back({other, 0x6B6B, {}});
  MakeTitanComponentLive();
  TitanSync().value = vesk::test::ReadHostU32(kSlotsAt);
  SetConsoleAudioHost(AudioProfile::Titan, me);
  SetConsoleAudioHost(AudioProfile::Fireworks, other);
  TitanDonor().pending = me;
  TitanWagonSide().exchange(1);
  TitanWagonTimer() = 40;
  // The solid list in its component slot; the body list's array owned by a native object.
  vesk::test::WriteHostU32(kHostAt + 0x10, Address(kComponentsAt));
  vesk::test::WriteHostU32(kHostAt + 0x14, Address(kComponentsAt) + 16);
  std::memset(vesk::test::Host(kComponentsAt), 0, 16);
  vesk::test::WriteHostU32(kSolidSlotIndex, 1);
  vesk::test::WriteHostU32(kComponentsAt + 4, Solids());
  vesk::test::WriteHostU32(kBodyOwnerAt, Address(kBodyOwnerClassAt));
  vesk::test::WriteHostU32(kBodyOwnerClassAt + 4 * 27, Address(kBodyArrayFree));
  vesk::test::WriteHostU32(kHostAt + kBodiesOwnerAt, Address(kBodyOwnerAt));
  const uint32_t bodies = Address(kBodiesAt);
  vesk::test::WriteHostU32(kHostAt + kBodiesBeginAt, bodies);
  vesk::test::WriteHostU32(kHostAt + kBodiesBeginAt + 4, bodies + 2 * 24);
  Azuchi1BodyBlocks() = {{me, AllocateBodies(2)}};
  Azuchi1BreakRecords()[me] = {};
  Azuchi1FallRecords()[me] = {};
  Azuchi1FallRecords()[other] = {};

  for (EffectClassTable* table : ActorTables()) ASSERT_TRUE(PrepareClassTable(*table, kBreakSlots));
  const uint32_t light = Actor(0, Table(LightActorClass()), 0x48, me);
  const uint32_t otherHit = Actor(1, Table(HitEffectClass()), 0x48, other);
  const uint32_t trail = Actor(2, Table(TitanTrailClass()), 0x70, me);
  const uint32_t scene = Actor(3, Table(SceneEffectClass(1)), 0x144, me);
  const uint32_t native = Actor(4, Address(console::GameEffectActorVtbl), 0x48, me);
  const uint32_t azuchiAdditional = Actor(5, Table(Azuchi1AdditionalClass()), 0x48, me);
  const uint32_t ball = Actor(6, Table(BallEffectClass()), 0x7C, me);
  vesk::test::WriteHostU32(kActorsAt + kActorBytes * 6 + 12 + 0x80, 1);  // a ball of kind 1: one group
  const uint32_t hit = Actor(7, Table(HitEffectClass()), 0x48, me);
  const uint32_t single = Actor(8, Table(TitanSingleModuleClass()), 0x48, me);
  const uint32_t additional = Actor(9, Table(TitanAdditionalClass()), 0x48, me);
  const uint32_t azuchiTexture = Actor(10, Table(Azuchi1TextureClass()), 0x48, me);
  const uint32_t texture = Actor(11, Table(TitanTextureClass()), 0x48, me);
  const uint32_t otherLight = Actor(12, Table(LightActorClass()), 0x48, other);
  const uint32_t trailOwnerAt48 = Actor(13, Table(TitanTrailClass()), 0x48, me);  // the trail's owner is +0x70
  List({light, otherHit, trail, scene, native, azuchiAdditional, ball, hit, single, additional, azuchiTexture, texture,
        otherLight, trailOwnerAt48});
  Calls();
  NewLog();

  TearDownHost(HostObject());

  const std::vector<uint32_t> six = {0x18, 0x20, 0x28, 0x30, 0x38, 0x40};
  std::vector<HostCall> expected = {{fn::WaterVariant, 0, {0}}, {kAmbientRelease, 0, {0x5A5A}}};
  Ended(expected, hit, six);
  Ended(expected, texture, six);
  Ended(expected, azuchiTexture, six);
  Ended(expected, additional, six);
  Ended(expected, single, six);
  Ended(expected, trail, {0x18, 0x20}, true);
  Ended(expected, azuchiAdditional, six);
  Ended(expected, light, six);
  Ended(expected, ball, {0x18, 0x20});
  Ended(expected, scene, {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8});
  expected.push_back({fn::SolidRelease, Solids(), {}});
  expected.push_back({kBodyArrayFree, Address(kBodyOwnerAt), {bodies}});
  expected.push_back({fn::DojoRelease, me, {}});
  EXPECT_EQ(Texts(JournalOf({fn::WaterVariant, kAmbientRelease, console::GameEmitterStop, console::GameEffectDestruct,
                             console::GameEffectSlot0, console::GameFree, fn::SolidRelease, kBodyArrayFree,
                             fn::DojoRelease})),
            Texts(expected));
  EXPECT_EQ(Linked(), (std::vector<uint32_t>{otherHit, native, otherLight, trailOwnerAt48}));

  // The steps that call nothing, placed by what the host saw at each call.
  EXPECT_EQ(g_seen.fireworksOwnerAtWater, me);
  EXPECT_EQ(g_seen.fireworksOwnerAtAmbience, 0u);
  EXPECT_EQ(g_seen.audioHostAtSolids, 0u);
  EXPECT_EQ(g_seen.titanHostAtSolids, 0u);
  EXPECT_FALSE(g_seen.titanSoundsAtSolids);
  EXPECT_EQ(g_seen.tagAtSolids, kTag);
  EXPECT_EQ(g_seen.tagAtDojo, 0u);
  EXPECT_EQ(g_seen.liveAtDojo, liveBefore_);
  EXPECT_TRUE(g_seen.rowAtDojo);

  // No table of the plug-in names the host; the other host keeps its own.
  EXPECT_TRUE(FireworksWaterSlots().empty());
  EXPECT_EQ(FireworksSync().owner, 0u);
  EXPECT_EQ(vesk::test::ReadHostU32(kSlotsAt + 4), 0u);
  ASSERT_EQ(FireworksAmbientBanks().size(), 1u);
  EXPECT_EQ(FireworksAmbientBanks()[0].host, other);
  EXPECT_EQ(TitanSync().owner, 0u);
  EXPECT_EQ(vesk::test::ReadHostU32(kSlotsAt), 0u);
  EXPECT_EQ(ConsoleAudioHost(AudioProfile::Titan), 0u);
  EXPECT_EQ(ConsoleAudioHost(AudioProfile::Fireworks), other);
  EXPECT_EQ(TitanDonor().pending, 0u);
  EXPECT_EQ(TitanDonor().host, 0u);
  EXPECT_EQ(TitanHost(), 0u);
  EXPECT_EQ(TitanWagonTimer(), -1);
  EXPECT_EQ(TitanWagonSide().load(), -1);
  EXPECT_EQ(vesk::test::ReadHostU32(kComponentsAt + 4), 0u);
  const uint32_t list = Address(kHostAt + kBodiesBeginAt);
  EXPECT_EQ(HostWord(kBodiesBeginAt), list);
  EXPECT_EQ(HostWord(kBodiesBeginAt + 4), list);
  EXPECT_EQ(HostWord(kBodiesOwnerAt), 0u);
  EXPECT_EQ(HostWord(kTagAt), 0u);
  EXPECT_EQ(LiveHostCount(), liveBefore_);
  EXPECT_FALSE(HasRow(me));
  EXPECT_TRUE(Azuchi1BodyBlocks().empty());
  EXPECT_EQ(Azuchi1BreakRecords().count(me), 0u);
  EXPECT_EQ(Azuchi1FallRecords().count(me), 0u);
  EXPECT_EQ(Azuchi1FallRecords().count(other), 1u);
  const std::vector<std::string> log = NewLog();
  const auto water = std::find(log.begin(), log.end(), "FIREWORKS water: shader variant reset at stage teardown.");
  const auto sounds = std::find(log.begin(), log.end(), "TITAN sounds: Crimson slots restored.");
  EXPECT_TRUE(water != log.end() && sounds != log.end() && water < sounds);
  EXPECT_EQ(std::count(log.begin(), log.end(), kClampLine), 0);
}

TEST_F(LifecycleTest, UntaggedHostIsNotCountedButLosesItsRowsActorsAndRecords) {
  vesk::test::WriteHostU32(kHostAt + kTagAt, 0);
  Azuchi1BreakRecords()[Titan()] = {};
  ASSERT_TRUE(PrepareClassTable(LightActorClass(), kBreakSlots));
  const uint32_t light = Actor(0, Table(LightActorClass()), 0x48, Titan());
  const uint32_t otherLight = Actor(1, Table(LightActorClass()), 0x48, OtherHost(0));
  List({light, otherLight});
  TearDownHost(HostObject());
  EXPECT_EQ(Releases(), (std::vector<HostCall>{{fn::DojoRelease, Titan(), {}}}));
  EXPECT_EQ(LiveHostCount(), liveBefore_);
  EXPECT_FALSE(HasRow(Titan()));
  EXPECT_EQ(Azuchi1BreakRecords().count(Titan()), 0u);
  EXPECT_EQ(Linked(), std::vector<uint32_t>{otherLight});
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
    if (c.reset) {
      EXPECT_EQ(water[0].args, std::vector<uintptr_t>{0});
    }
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

// Each broken flag but the wagon's calls the hit reaction on every update while it is
// set: with the host showing the object intact again before each update, it breaks
// again (its intact node hidden, the broken one and its debris shown); once the flag is
// cleared, nothing.
TEST_F(LifecycleTest, BrokenFlagsApplyTheirHitReactionOnEveryUpdateWhileSet) {
  struct Case {
    uint32_t flag, intact, broken, firstDebris, lastDebris;
  };
  const Case cases[] = {{0, 16, 19, 22, 26}, {1, 17, 20, 27, 34}, {2, 18, 21, 35, 39}, {4, 42, 45, 47, 53},
                        {5, 44, 46, 54, 57}};
  MakeTitanComponentLive();
  TitanSync().side = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    std::vector<HostCall> breaking = {{host_fn::Show, 0, {Render(c.intact), 0, Display()}},
                                      {host_fn::Show, 0, {Render(c.broken), 1, Display()}}};
    for (uint32_t n = c.firstDebris; n <= c.lastDebris; ++n) breaking.push_back({host_fn::Show, 0, {Render(n), 1, Display()}});
    TitanSync().broken[c.flag] = 1;
    for (int update = 0; update < 3; ++update) {
      vesk::test::WriteHostU32(kHostAt + kStateBitsAt, 0);
      UpdateHost(Titan(), 1.0f);
      EXPECT_EQ(JournalOf({host_fn::Show}), breaking) << "update " << update;
    }
    TitanSync().broken[c.flag] = 0;
    vesk::test::WriteHostU32(kHostAt + kStateBitsAt, 0);
    UpdateHost(Titan(), 1.0f);
    EXPECT_TRUE(JournalOf({host_fn::Show}).empty());
  }
}

// The wagon's broken flag arms the wagon scene once: bit 30, the bank's sound 3 at node
// 40 and the side, only for a tagged host with TITAN_Wagon on, no scene pending and the
// bit still clear.
TEST_F(LifecycleTest, TheWagonFlagArmsTheSceneOnlyOnce) {
  struct Case {
    const char* name;
    bool tagged, wagonOn, pending, armed, arms;
  };
  const Case cases[] = {
      {"arms", true, true, false, false, true},         {"untagged", false, true, false, false, false},
      {"switch off", true, false, false, false, false}, {"scene pending", true, true, true, false, false},
      {"already armed", true, true, false, true, false},
  };
  const HostCall wagonSound = {driver_fn::NodeSound, 0, {Event(0x40000003), Node(40), 1, 0}};
  // The driver posts the wagon scene of a pending side in the same update: the post
  // shows the side (refused, so that nothing more follows).
  RegisteredScenes() = {{0x4F1, kTitanStage}};
  Answers().stage = kTitanStage;
  Answers().sceneAccepted = 0;
  const auto post = [](uint32_t side) {
    return HostCall{driver_fn::ScenePost, 0, {0x4F1, Address(kSceneContext), side ^ 1u, side}};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings(c.wagonOn ? "TITAN_Wagon=1\r\n" : "TITAN_Wagon=0\r\n");
    vesk::test::WriteHostU32(kHostAt + kTagAt, c.tagged ? kTag : 0);
    vesk::test::WriteHostU32(kHostAt + kStateBitsAt, c.armed ? 1u << 30 : 0);
    TitanWagonSide().exchange(c.pending ? 0 : -1);
    MakeTitanComponentLive();
    TitanSync().side = 1;
    TitanSync().broken[3] = 1;
    UpdateHost(Titan(), 1.0f);
    const std::vector<HostCall> calls = JournalOf({driver_fn::NodeSound, driver_fn::ScenePost});
    EXPECT_EQ(std::count(calls.begin(), calls.end(), wagonSound), c.arms ? 1 : 0);
    EXPECT_EQ(HostWord(kStateBitsAt) & (1u << 30), c.arms || c.armed ? 1u << 30 : 0u);
    std::vector<HostCall> posts;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(posts),
                 [](const HostCall& call) { return call.function == driver_fn::ScenePost; });
    EXPECT_EQ(posts, c.arms ? std::vector<HostCall>{post(1)} : c.pending ? std::vector<HostCall>{post(0)}
                                                                       : std::vector<HostCall>{});
    if (!c.arms) continue;
    // The flag is still set on the next update: the bit keeps it from acting again.
    UpdateHost(Titan(), 1.0f);
    EXPECT_TRUE(JournalOf({driver_fn::NodeSound, driver_fn::ScenePost}).empty());
  }
}

// Every one-shot set at once acts in its order (the two events, the wagon contact while
// the wagon is armed, the two events of 69 and 70, the sounds of 73 to 76, 3 and 6),
// each restarting its sound, and none acts on the next update.
TEST_F(LifecycleTest, OneShotsActInTheirOrderThenAreCleared) {
  Settings("TITAN_Events=1\r\n");
  vesk::test::WriteHostU32(kHostAt + kStateBitsAt, 1u << 30);
  MakeTitanComponentLive();
  std::fill(std::begin(TitanSync().events), std::end(TitanSync().events), uint8_t{1});
  UpdateHost(Titan(), 1.0f);
  const auto stop = [this](uint32_t id, uint32_t node) {
    return HostCall{driver_fn::NodeSoundStop, 0, {Event(id), Node(node), 0}};
  };
  EXPECT_EQ(JournalOf({driver_fn::NodeSoundStop}),
            (std::vector<HostCall>{stop(0x40000002, 11), stop(0x40000002, 12), stop(0x40000004, 41),
                                   stop(0x4000000A, 71), stop(0x4000000A, 72), stop(0x40000008, 73),
                                   stop(0x40000008, 74), stop(0x40000008, 75), stop(0x40000008, 76),
                                   stop(0x40000007, 3), stop(0x40000008, 6)}));
  EXPECT_TRUE(std::all_of(std::begin(TitanSync().events), std::end(TitanSync().events), [](uint8_t e) { return e == 0; }));
  UpdateHost(Titan(), 1.0f);
  EXPECT_TRUE(JournalOf({driver_fn::NodeSoundStop}).empty());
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

  // The other recorded values, past 0 in one step.
  record.wagonPlaced = 1;
  record.wagonCountdown = 0.5f;
  record.node66Collision = 0;
  record.node40Rule = 1;
  UpdateHost(Titan(), 2.0f);
  EXPECT_EQ(JournalOf({host_fn::Collision}),
            (std::vector<HostCall>{{host_fn::Collision, 0, {Solids(), Node(66), 0}},
                                   {host_fn::Collision, 0, {Solids(), Node(40), 1}}}));
}

// The countdown stands still while the host is in its received-state mode and its defer
// query answers true; either one alone lets it run.
TEST_F(LifecycleTest, WagonCountdownWaitsOnlyWhileTheHostDefers) {
  struct Case {
    uint8_t modeByte, defer;
    float left;
  };
  for (const Case c : {Case{1, 1, 1.0f}, Case{1, 0, 0.75f}, Case{0, 1, 0.75f}, Case{2, 1, 0.75f}}) {
    SCOPED_TRACE(testing::Message() << int{c.modeByte} << " " << int{c.defer});
    *vesk::test::Host(kSyncModeByte) = c.modeByte;
    Answers().defer = c.defer;
    MakeTitanComponentLive();
    TitanSync().wagonPlaced = 1;
    TitanSync().wagonCountdown = 1.0f;
    UpdateHost(Titan(), 0.25f);
    EXPECT_EQ(TitanSync().wagonCountdown, c.left);
    EXPECT_EQ(TitanSync().wagonPlaced, 1);
  }
  *vesk::test::Host(kSyncModeByte) = 0;
}

// ---- a whole cycle

constexpr uint32_t kSolidInit = 0x63E5F0;
constexpr uint32_t kSetPosition = 0x59B260;
constexpr uint32_t kSyncSlotIndex = 0xF8E634;

void IgnoreSolidInit(uintptr_t, uintptr_t) {}
void IgnoreSetPosition(uintptr_t, uintptr_t) {}

// A console stage as the host lives it: its kind's class entries (what the class
// factory ends in, then the host's slots 6 and 2) on a host the factory has just built,
// with nothing of the plug-in's left from the driver's set-up.
class CycleTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kSolidInit, reinterpret_cast<const void*>(&IgnoreSolidInit));
    PlantHostFunction(kSetPosition, reinterpret_cast<const void*>(&IgnoreSetPosition));
    for (const StageTable table : {StageTable::TITANOps, StageTable::TitanPhysicalSoundSpecs,
                                   StageTable::ConsoleTITANBindingSpecs, StageTable::FIREWORKSOps}) {
      std::fill(TableBytes(table).begin(), TableBytes(table).end(), 0);
    }
    for (const HostRow& row : HostRows()) HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(uintptr_t{row.block}));
    HostRows().clear();
    TitanHost() = 0;
    SceneTriggers() = {};
    ResetConsoleAudioForTest();
    while (LiveHostCount() > 0) LiveHostRemoved();
    liveBefore_ = 0;
  }

  // The object the host's factory leaves: the Dojo part built, the extension not yet.
  void Build(uint32_t stage, uint32_t nodes) {
    LayHost(nodes);
    vesk::test::WriteHostU32(kHostAt + kHostStageId, stage);
    std::memset(vesk::test::Host(kHostAt + 0x130), 0xEE, 0x50);
    vesk::test::WriteHostU32(kHostAt + 0x10, Address(kComponentsAt));
    vesk::test::WriteHostU32(kHostAt + 0x14, Address(kComponentsAt) + 16);
    std::memset(vesk::test::Host(kComponentsAt), 0, 16);
    vesk::test::WriteHostU32(kSolidSlotIndex, 1);
    vesk::test::WriteHostU32(kSyncSlotIndex, 2);
  }

  // What of the plug-in still names a host: empty after a teardown.
  static std::vector<std::string> StillNamed(uint32_t host) {
    std::vector<std::string> left;
    const auto note = [&left](bool named, const char* what) {
      if (named) left.push_back(what);
    };
    note(FindHostRow(host) != nullptr, "body row");
    note(!Azuchi1BodyBlocks().empty(), "AZUCHI1 body block");
    note(Azuchi1BreakRecords().count(host) != 0, "AZUCHI1 break record");
    note(Azuchi1FallRecords().count(host) != 0, "AZUCHI1 fall record");
    note(!FireworksWaterSlots().empty(), "water slot");
    note(!FireworksAmbientBanks().empty(), "ambient bank");
    note(!FireworksEffectsRows().empty(), "FIREWORKS effects row");
    note(FireworksSync().owner == host || FireworksSync().registeredHost == host, "FIREWORKS component");
    note(TitanHost() == host, "TITAN host");
    note(TitanSync().owner == host, "TITAN component");
    note(SceneTriggers().figureHost == host, "TITAN figure");
    note(TitanDonor().host == host || TitanDonor().pending == host, "TITAN sounds");
    for (const AudioProfile profile :
         {AudioProfile::Titan, AudioProfile::Azuchi1, AudioProfile::Fireworks, AudioProfile::Azuchi2}) {
      note(ConsoleAudioHost(profile) == host, "console audio host");
    }
    note(vesk::test::ReadHostU32(console::GameActorList) != 0, "effect actor");
    note(vesk::test::ReadHostU32(kHostAt + kTagAt) != 0, "tag");
    return left;
  }
};

TEST_F(CycleTest, EachKindBuiltUpdatedAndUnloadedTwiceLeavesNothing) {
  const struct {
    const char* name;
    HostKind kind;
    uint32_t stage;
    uint32_t nodes;
    std::vector<const char*> attached;
  } kinds[] = {
      {"TITAN", HostKind::Titan, kTitanStage, 67, {"body row", "TITAN host", "TITAN component", "tag"}},
      {"AZUCHI1", HostKind::Azuchi1, kAzuchi1Stage, 62,
       {"AZUCHI1 body block", "AZUCHI1 break record", "AZUCHI1 fall record", "tag"}},
      {"FIREWORKS", HostKind::Fireworks, 18, 114, {"body row", "water slot", "FIREWORKS component", "tag"}},
  };
  const HostClassEntries& entries = BuiltHostClassEntries();
  using Initialiser = void(VESK_CDECL*)(uintptr_t host);
  using Update = void(VESK_THISCALL*)(uintptr_t host, float step);
  using Teardown = void(VESK_THISCALL*)(uintptr_t host);
  const auto update = reinterpret_cast<Update>(entries.update);
  const auto teardown = reinterpret_cast<Teardown>(entries.teardown);
  for (const auto& k : kinds) {
    const auto init = reinterpret_cast<Initialiser>(entries.initialisers[static_cast<size_t>(k.kind)]);
    for (int cycle = 0; cycle < 2; ++cycle) {
      SCOPED_TRACE(std::string(k.name) + " cycle " + std::to_string(cycle));
      Build(k.stage, k.nodes);
      init(HostObject());
      ASSERT_EQ(LiveHostCount(), 1);
      ASSERT_EQ(HostWord(kTagAt), kTag);
      // What the initialiser attached, for the teardown to take back.
      const std::vector<std::string> named = StillNamed(Titan());
      for (const char* what : k.attached) EXPECT_TRUE(std::find(named.begin(), named.end(), what) != named.end()) << what;
      update(HostObject(), 1.0f);
      update(HostObject(), 1.0f);
      EXPECT_EQ(JournalOf({driver_fn::DojoUpdate}).size(), 2u);
      teardown(HostObject());
      EXPECT_EQ(StillNamed(Titan()), std::vector<std::string>{});
      EXPECT_EQ(LiveHostCount(), 0);
      EXPECT_EQ(JournalOf({fn::DojoRelease}), (std::vector<HostCall>{{fn::DojoRelease, Titan(), {}}}));
    }
  }
  const std::vector<std::string> log = NewLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), kClampLine), 0);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
