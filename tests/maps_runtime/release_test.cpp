// Releasing a host's scene-event actors: only this host's actors of the five kinds go,
// in kind order, and only the triggers naming it are cleared; the sync record reset.
#include "maps/extra_stages/runtime/scene_release.h"
#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// Push lays actor n's record at kActorsAt + kActorBytes * n, so actor 6 sits at 0x1D81800, and
// each record is zeroed over its full 0x400 bytes.
constexpr uint32_t kActorsAt = 0x1D80000;
constexpr uint32_t kActorBytes = 0x400;
// Indexed by kind, this is the offset inside the object at which Push writes the owner: kinds 1
// and 2 use 0x144, kind 3 uses 0x270, and kinds 4 and 5 use 0x7C. Entry 0 is not used by these
// cases.
constexpr uint32_t kOwnerOf[6] = {0, 0x144, 0x144, 0x270, 0x7C, 0x7C};
// An owner that is never Me(), so actors and triggers naming it must survive a release of this
// host.
constexpr uint32_t kOtherHost = 0x5150;
// Host word used as the sync record's slot; a reset clears it only while it still holds the
// record's value, as the last two sync cases show.
constexpr uint32_t kSlotAt = 0x1D9F000;

class ReleaseTest : public RuntimeTest {
 protected:
  // Zeroing every kind's class table leaves the tables unbuilt, and a zero head word empties the
  // actor list before each case pushes its own actors.
  void SetUp() override {
    RuntimeTest::SetUp();
    for (uint32_t k = 1; k <= kSceneKinds; ++k) SceneEffectClass(k) = {};
    TitanSync() = {};
    vesk::test::WriteHostU32(console::GameActorList, 0);
  }
  // SceneTriggers is cleared here too, so triggers armed by one case never reach the next.
  void TearDown() override {
    for (uint32_t k = 1; k <= kSceneKinds; ++k) SceneEffectClass(k) = {};
    TitanSync() = {};
    SceneTriggers() = {};
    RuntimeTest::TearDown();
  }
  static uint32_t Me() { return Address(kHostAt); }
  // These cases treat a nonzero first slot in every kind's table as a built table; without it a
  // release leaves the list alone and calls nothing.
  static void BuildTables() {
    for (uint32_t k = 1; k <= kSceneKinds; ++k) SceneEffectClass(k).slots[0] = 0x1234;
  }
  // Actor n of the given kind owned (at ownerAt) by owner, pushed at the list's head;
  // its object's address.
  uint32_t Push(uint32_t n, uint32_t kind, uint32_t owner, uint32_t ownerAt = 0) {
    // Record layout: word 0 links to the next record, +8 holds the object's address, and the
    // object itself starts at +12.
    const uint32_t link = kActorsAt + kActorBytes * n;
    std::memset(vesk::test::Host(link), 0, kActorBytes);
    const uint32_t object = Address(link + 12);
    // The new record is linked ahead of the old head, so the list reads newest first: pushing a
    // then b gives {b, a}.
    vesk::test::WriteHostU32(link, vesk::test::ReadHostU32(console::GameActorList));
    vesk::test::WriteHostU32(link + 8, object);
    // The object's first word holds the address of its kind's class table.
    vesk::test::WriteHostU32(link + 12, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SceneEffectClass(kind))));
    // An explicit ownerAt overrides the kind's offset; kind 3 with 0x144 writes the owner where
    // kind 3 is not read, so that actor stays.
    vesk::test::WriteHostU32(link + 12 + (ownerAt ? ownerAt : kOwnerOf[kind]), owner);
    vesk::test::WriteHostU32(console::GameActorList, Address(link));
    return object;
  }
  // Walks from the head through each record's first word until a zero link, collecting the object
  // word at +8; the 32-bit addresses are used directly as pointers in this process.
  std::vector<uint32_t> Linked() {
    std::vector<uint32_t> objects;
    for (uint32_t link = vesk::test::ReadHostU32(console::GameActorList); link != 0;
         link = *reinterpret_cast<const uint32_t*>(uintptr_t{link})) {
      objects.push_back(*reinterpret_cast<const uint32_t*>(uintptr_t{link} + 8));
    }
    return objects;
  }
  std::vector<uint32_t> Destructed() {
    std::vector<uint32_t> objects;
    for (const HostCall& call : host.CallsOf(console::GameEffectDestruct)) objects.push_back(call.self);
    return objects;
  }
  // Every trigger names host and carries nonzero spawn, pending and frame values, so a clear shows
  // on each field.
  void ArmTriggers(uint32_t host) {
    SceneTriggers().figureHost = host;
    SceneTriggers().figureSpawn = 1;
    SceneTriggers().phase2Host = host;
    SceneTriggers().idle = {host, 5};
    for (SceneKindTrigger& trigger : SceneTriggers().kinds) trigger = {host, 12.0f, 3.0f};
  }
};

// With unbuilt tables both actors stay, still newest first, and not one host call is recorded.
TEST_F(ReleaseTest, UnbuiltTablesChangeNothing) {
  const uint32_t a = Push(0, 1, Me());
  const uint32_t b = Push(1, 3, Me());
  ReleaseHostActors(Me());
  EXPECT_EQ(Linked(), (std::vector<uint32_t>{b, a}));
  EXPECT_TRUE(Calls().empty());
}

// From its head the list reads wrongField, other, then k1 to k5; the first two must survive, one
// for its owner and one for the offset its owner sits at.
TEST_F(ReleaseTest, OnlyThisHostsActorsGoInKindOrder) {
  BuildTables();
  const uint32_t k5 = Push(0, 5, Me());
  const uint32_t k4 = Push(1, 4, Me());
  const uint32_t k3 = Push(2, 3, Me());
  const uint32_t k2 = Push(3, 2, Me());
  const uint32_t k1 = Push(4, 1, Me());
  const uint32_t other = Push(5, 1, kOtherHost);
  const uint32_t wrongField = Push(6, 3, Me(), 0x144);  // kind 3 owns through +0x270
  ReleaseHostActors(Me());
  EXPECT_EQ(Linked(), (std::vector<uint32_t>{wrongField, other}));
  EXPECT_EQ(Destructed(), (std::vector<uint32_t>{k1, k2, k3, k4, k5}));
  // Twenty-eight emitter stops in all, summed as five addends, and one free per released actor.
  EXPECT_EQ(host.CallsOf(console::GameEmitterStop).size(), 6u + 6u + 12u + 2u + 2u);
  EXPECT_EQ(host.CallsOf(console::GameFree).size(), 5u);
}

// The slot word is set to the record's value, so the reset is expected to clear it.
TEST_F(ReleaseTest, TriggersNamingThisHostAreCleared) {
  ArmTriggers(Me());
  TitanSync().owner = Me();
  TitanSync().slot = Address(kSlotAt);
  TitanSync().value = 0x777;
  TitanSync().restartPending = 1;
  TitanSync().broken[2] = 1;
  TitanSync().component = {0x11, 0x22};
  TitanSync().callbacks = {1, 2, 3};
  vesk::test::WriteHostU32(kSlotAt, 0x777);
  ReleaseHostActors(Me());
  const TitanSceneTriggers& t = SceneTriggers();
  EXPECT_EQ(t.figureHost, 0u);
  EXPECT_EQ(t.figureSpawn, 0);
  EXPECT_EQ(t.phase2Host, 0u);
  EXPECT_EQ(t.idle.host, 0u);
  EXPECT_EQ(t.idle.pending, 0u);
  for (const SceneKindTrigger& trigger : t.kinds) {
    EXPECT_EQ(trigger.host, 0u);
    EXPECT_EQ(trigger.startFrame, 0.0f);
  }
  EXPECT_EQ(vesk::test::ReadHostU32(kSlotAt), 0u);
  const TitanSyncState& s = TitanSync();
  EXPECT_EQ(s.owner, 0u);
  EXPECT_EQ(s.slot, 0u);
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(s.restartPending, 0);
  EXPECT_EQ(s.broken[2], 0);
  // The reset does not zero everything: applyMark goes to -1 and the two node flags go to 1, while
  // component.record and callbacks.apply keep what the case wrote.
  EXPECT_EQ(s.applyMark, -1);
  EXPECT_EQ(s.node66Collision, 1);
  EXPECT_EQ(s.node40Rule, 1);
  EXPECT_EQ(s.phase, 0u);
  EXPECT_EQ(s.component.record, 0x11u);
  EXPECT_EQ(s.callbacks.apply, 3u);
}

// Here the sync record's owner is 0, not this host, and its broken flag stays set.
TEST_F(ReleaseTest, TriggersOfAnotherHostStay) {
  ArmTriggers(kOtherHost);
  TitanSync().broken[2] = 1;
  ReleaseHostActors(Me());
  EXPECT_EQ(SceneTriggers().figureHost, kOtherHost);
  EXPECT_EQ(SceneTriggers().figureSpawn, 1);
  EXPECT_EQ(SceneTriggers().phase2Host, kOtherHost);
  EXPECT_EQ(SceneTriggers().idle.pending, 5u);
  for (const SceneKindTrigger& trigger : SceneTriggers().kinds) EXPECT_EQ(trigger.host, kOtherHost);
  EXPECT_EQ(TitanSync().broken[2], 1);
}

// The slot now holds 0x999, not the record's 0x777, so the reset leaves that word alone yet still
// clears the owner.
TEST_F(ReleaseTest, ResetLeavesASlotThatChangedHands) {
  TitanSync().owner = Me();
  TitanSync().slot = Address(kSlotAt);
  TitanSync().value = 0x777;
  vesk::test::WriteHostU32(kSlotAt, 0x999);
  ResetTitanSyncState();
  EXPECT_EQ(vesk::test::ReadHostU32(kSlotAt), 0x999u);
  EXPECT_EQ(TitanSync().owner, 0u);
}

// Only the kind-3 actor and its trigger go; the kind-1 actor, the kind-1 trigger and the figure
// host stay.
TEST_F(ReleaseTest, GroupActorsAloneForTheDriver) {
  BuildTables();
  const uint32_t k1 = Push(0, 1, Me());
  const uint32_t k3 = Push(1, 3, Me());
  ArmTriggers(Me());
  ReleaseGroupActors(Me());
  EXPECT_EQ(Linked(), (std::vector<uint32_t>{k1}));
  EXPECT_EQ(Destructed(), (std::vector<uint32_t>{k3}));
  EXPECT_EQ(SceneTriggers().kinds[1].host, 0u);  // kind 3
  EXPECT_EQ(SceneTriggers().kinds[0].host, Me());
  EXPECT_EQ(SceneTriggers().figureHost, Me());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
