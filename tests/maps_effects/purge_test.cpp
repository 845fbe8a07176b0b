// Ending live actors by owner over a host actor list that mixes hosts, kinds, a link
// without an object and actors of a kind whose class table was never built; and the
// destructor family's emitter lists.
#include <cstring>

#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "tests/maps_effects/effects_fixture.h"

namespace TarnMaps::ExtraStages {
namespace {

// Each test actor takes the next 0x400-byte block, counted by blocks_.
constexpr uint32_t kArea = 0x1E10000;  // the test's blocks, 0x400 bytes each
constexpr uint32_t kBlockStride = 0x400;
constexpr uint32_t kBackReference = 0x1E0F000;
constexpr uint32_t kHostA = 0x0A0A0000;
constexpr uint32_t kHostB = 0x0B0B0000;

// The tables start zeroed; g_unbuiltTable is never prepared, so its kind stays unsearched.
EffectClassTable g_sceneTable = {};
EffectClassTable g_trailTable = {};
EffectClassTable g_unbuiltTable = {};
constexpr uint32_t kTrailEmitters[2] = {0x18, 0x20};
constexpr uint32_t kTrailSecond[1] = {0x20};
const ActorKind kScene = {&g_sceneTable, kSceneOwner3Groups, kSceneEmitters3, kSceneSecond3, kSceneGroups3};
const ActorKind kUnbuilt = {&g_unbuiltTable, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
const ActorKind kTrail = {&g_trailTable, kTrailOwner, kTrailEmitters, kTrailSecond, {}, 0, 0, {}, {}, true};
// Returns 0 and only fills table slots.
uint32_t VESK_THISCALL TestSlot(uintptr_t, uintptr_t) { return 0; }

class PurgeTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // Every table except the unbuilt one is prepared before each test, and block numbering
    // restarts at 0.
    ASSERT_TRUE(PrepareClassTable(LightActorClass(), kBreakSlots));
    ASSERT_TRUE(PrepareClassTable(g_sceneTable, {TestSlot, TestSlot, TestSlot, TestSlot}));
    ASSERT_TRUE(PrepareClassTable(g_trailTable, {nullptr, nullptr, TestSlot, nullptr}));
    blocks_ = 0;
  }

  // A block in the test's area: link {next 0, back, object} and the object with its class
  // table and owner; null kind: a link without an object.
  uintptr_t Actor(const ActorKind* kind, uint32_t owner, uint32_t back = 0) {
    const uintptr_t link = At(kArea + kBlockStride * blocks_++);
    // Zeroing the whole block leaves the next and object words 0 until they are set.
    std::memset(reinterpret_cast<void*>(link), 0, kBlockStride);
    const uintptr_t object = link + 12;
    PutEffectWord(link + kLinkBackReference, back);
    // A null kind leaves the object word 0, giving a link with no object.
    if (kind == nullptr) return link;
    PutEffectWord(link + kLinkObject, static_cast<uint32_t>(object));
    // The object's first word is its class table, and the owner is stored at the kind's owner
    // offset.
    PutEffectWord(object, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kind->table)));
    PutEffectWord(object + kind->ownerOffset, owner);
    return link;
  }

  // Links the blocks in this order from GameActorList.
  void List(const std::vector<uintptr_t>& links) {
    uint32_t next = 0;
    // Walking backwards lets each link's next point at the one after it; the last link's next
    // stays 0.
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      PutEffectWord(*it + kLinkNext, next);
      next = static_cast<uint32_t>(*it);
    }
    vesk::test::WriteHostU32(console::GameActorList, next);
  }

  std::vector<uintptr_t> Walk() {
    std::vector<uintptr_t> links;
    // The cap of 64 stops the walk if the list ever forms a cycle.
    for (uint32_t link = vesk::test::ReadHostU32(console::GameActorList); link != 0 && links.size() < 64;
         link = EffectWord(link + kLinkNext)) {
      links.push_back(link);
    }
    return links;
  }

  uint32_t blocks_ = 0;
};

TEST_F(PurgeTest, DestroyingInPlaceRemovesExactlyTheOwnersActorsOfTheKind) {
  const ActorKind& light = LightActorKind();
  vesk::test::WriteHostU32(kBackReference, 0x5555);
  const uintptr_t lightA1 = Actor(&light, kHostA, Address(kBackReference));
  const uintptr_t lightB = Actor(&light, kHostB);
  const uintptr_t empty = Actor(nullptr, kHostA);
  const uintptr_t sceneA = Actor(&kScene, kHostA);
  const uintptr_t lightA2 = Actor(&light, kHostA);
  const uintptr_t unbuiltA = Actor(&kUnbuilt, kHostA);
  const uintptr_t lightA3 = Actor(&light, kHostA);
  List({lightA1, lightB, empty, sceneA, lightA2, unbuiltA, lightA3});

  // The true argument also clears lightA1's back reference to 0; another host's lights, other
  // kinds and the empty link stay listed.
  EXPECT_EQ(EndActors(light, kHostA, ActorEnding::DestroyInPlace, true), 3u);

  EXPECT_EQ(Walk(), (std::vector<uintptr_t>{lightB, empty, sceneA, unbuiltA}));
  EXPECT_EQ(vesk::test::ReadHostU32(kBackReference), 0u);
  std::vector<HostCall> expected;
  // Each ended light gets its six emitter stops, a destruct and a free of its link, in list order.
  for (uintptr_t link : {lightA1, lightA2, lightA3}) {
    for (uint32_t offset : kBreakEmitters) expected.push_back({console::GameEmitterStop, link + 12 + offset, {}});
    expected.push_back({console::GameEffectDestruct, link + 12, {}});
    expected.push_back({console::GameFree, 0, {link}});
  }
  EXPECT_EQ(host.TakeCalls(), expected);

  // A kind whose table was never built is not searched; nor another host's actors.
  EXPECT_EQ(EndActors(kUnbuilt, kHostA, ActorEnding::DestroyInPlace), 0u);
  EXPECT_EQ(EndActors(light, 0x0C0C0000, ActorEnding::DestroyInPlace), 0u);
  EXPECT_TRUE(host.TakeCalls().empty());
  EXPECT_EQ(Walk(), (std::vector<uintptr_t>{lightB, empty, sceneA, unbuiltA}));
}

// Without the fourth argument the back reference keeps 0x5555, though the actor is still unlinked
// and freed.
TEST_F(PurgeTest, ABackReferenceIsClearedOnlyWhenAsked) {
  vesk::test::WriteHostU32(kBackReference, 0x5555);
  const uintptr_t scene = Actor(&kScene, kHostA, Address(kBackReference));
  List({scene});
  EXPECT_EQ(EndActors(kScene, kHostA, ActorEnding::DestroyInPlace), 1u);
  EXPECT_EQ(vesk::test::ReadHostU32(kBackReference), 0x5555u);
  EXPECT_TRUE(Walk().empty());
}

TEST_F(PurgeTest, StoppingReleasesTheSecondEmittersAndKeepsTheActorsLinked) {
  const uintptr_t sceneA = Actor(&kScene, kHostA);
  const uintptr_t sceneB = Actor(&kScene, kHostB);
  List({sceneA, sceneB});
  // StopEmitting stops only the second emitters (+0x20, +0x84, +0xE8) of host A's scene, and both
  // actors stay linked.
  EXPECT_EQ(EndActors(kScene, kHostA, ActorEnding::StopEmitting), 1u);
  const uintptr_t object = sceneA + 12;
  EXPECT_EQ(host.TakeCalls(), (std::vector<HostCall>{{console::GameEmitterStop, object + 0x20, {}},
                                                     {console::GameEmitterStop, object + 0x84, {}},
                                                     {console::GameEmitterStop, object + 0xE8, {}}}));
  EXPECT_EQ(Walk(), (std::vector<uintptr_t>{sceneA, sceneB}));
}

TEST_F(PurgeTest, TheTrailIsDestroyedThroughTheHostsSlotZero) {
  const uintptr_t trail = Actor(&kTrail, kHostA);
  List({trail});
  EXPECT_EQ(EndActors(kTrail, kHostA, ActorEnding::DestroyInPlace), 1u);
  const uintptr_t object = trail + 12;
  // The trail stops both emitters and then goes through slot 0 with argument 0 instead of a
  // destruct call, then its link is freed.
  EXPECT_EQ(host.TakeCalls(), (std::vector<HostCall>{{console::GameEmitterStop, object + 0x18, {}},
                                                     {console::GameEmitterStop, object + 0x20, {}},
                                                     {console::GameEffectSlot0, object, {0}},
                                                     {console::GameFree, 0, {trail}}}));
}

// Each deleting destructor releases its kind's emitters in address order, destructs, and
// frees the block with bit 0 of its flags.
TEST_F(PurgeTest, TheDestructorFamilyReleasesEachKindsEmitters) {
  using Destructor = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t);
  const struct {
    const char* name;
    Destructor destroy;
    uint32_t ballKind;
    std::vector<uint32_t> emitters;
  } cases[] = {
      {"break", DestroyBreakActor, 0, {0x18, 0x20, 0x28, 0x30, 0x38, 0x40}},
      {"scene 1", DestroySceneActor1, 0, {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8}},
      {"scene 2", DestroySceneActor2, 0, {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8}},
      {"scene 3", DestroySceneActor3, 0,
       {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8, 0x144, 0x14C, 0x1A8, 0x1B0, 0x20C, 0x214}},
      {"scene 4", DestroySceneActor4, 0, {0x18, 0x20}},
      {"scene 5", DestroySceneActor5, 0, {0x18, 0x20}},
      {"ball kind 1", DestroyBallActor, 1, {0x18, 0x20}},
      {"ball kind 2", DestroyBallActor, 2, {0x18, 0x20, 0x84, 0x8C}},
      {"ball kind 3", DestroyBallActor, 3, {0x18, 0x20, 0x84, 0x8C}},
  };
  // Both flag values run for each destructor; only flags 1 adds the free of object - 12.
  for (const auto& c : cases) {
    for (const uint32_t flags : {0u, 1u}) {
      const uintptr_t object = Actor(nullptr, 0) + 12;
      // The word at +0x80 picks the ball's kind: kind 1 has two emitters, kinds 2 and 3 have four.
      PutEffectWord(object + 0x80, c.ballKind);
      // Each destructor returns the object's address.
      EXPECT_EQ(c.destroy(object, flags), static_cast<uint32_t>(object)) << c.name;
      std::vector<HostCall> expected;
      for (uint32_t offset : c.emitters) expected.push_back({console::GameEmitterStop, object + offset, {}});
      expected.push_back({console::GameEffectDestruct, object, {}});
      if (flags == 1) expected.push_back({console::GameFree, 0, {object - 12}});
      EXPECT_EQ(host.TakeCalls(), expected) << c.name << " flags " << flags;
    }
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
