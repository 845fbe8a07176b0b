// The scene-event kinds 2 to 5 on the scene effects' fake host and effect bank: what
// each spawn binds and where, when it gives up or destroys its actor, kind 4's place,
// the retagging after every update, the render float and the stops by owner.
#include <cstring>
#include <vector>

#include "maps/extra_stages/scene_effects/scene_kinds.h"
#include "tests/maps_scene_effects/scene_fixture.h"

namespace TarnMaps::ExtraStages::scene_test {
namespace {

// The host's module constructors the kinds bind (host offsets).
constexpr uint32_t kPositionOne = 0x19D080, kSparks = 0x63120, kParticles = 0x63990, kMesh = 0x638D0;
// SetUp fills kPhysicsTable's first two words, which ScenePhysicsClass2 is expected to copy.
// Modules tagged with kPhysicsTable or kRedirectedTable are the ones that updates retag.
constexpr uint32_t kPhysicsTable = 0x995A44, kRedirectedTable = 0x96DE98;
constexpr uint32_t kBoneFunction = 0x4447B0;
// AddModule call n uses the 0x40-byte slot at kLateModules + 0x40 * n, so distinct n never
// overlap.
constexpr uint32_t kLateModules = 0x1F80000;  // modules the test adds to a list
// A second owner, so kind-3 stops can be checked per owner.
constexpr uint32_t kOtherOwnerAt = 0x1F90000;

// Holds each bone that was asked for, in call order; SetUp clears it.
std::vector<uint32_t> g_bones;
// Writes (bone, low byte of model, 0.5, 1) to out, so a group's first float names its bone; for
// example, bone 11 gives 11.0.
void BonePosition(uintptr_t out, uintptr_t model, uintptr_t bone) {
  g_bones.push_back(static_cast<uint32_t>(bone));
  const float at[4] = {static_cast<float>(bone), static_cast<float>(model & 0xFF), 0.5f, 1.0f};
  std::memcpy(reinterpret_cast<void*>(out), at, sizeof at);
}

// The render context's copy and draw as the test reads the host: the copy takes the
// current context's first 0x80 bytes; the draw notes the installed context's float +0x70.
std::vector<float> g_drawFloats;
uint32_t CopyContext(uintptr_t local, uintptr_t current) {
  std::memcpy(reinterpret_cast<void*>(local), reinterpret_cast<const void*>(vesk::HostPointer(current)), 0x80);
  return 0;
}
// Reads the pointer at 0xEC8F98 on every draw, so each recorded float comes from whatever context
// is installed at that moment.
uint32_t DrawEmitter(uintptr_t, uintptr_t) {
  float value = 0.0f;
  std::memcpy(&value, reinterpret_cast<const void*>(vesk::HostPointer(vesk::test::ReadHostU32(0xEC8F98)) + 0x70),
              sizeof value);
  g_drawFloats.push_back(value);
  return 0;
}

class SceneKindsTest : public SceneTest {
 protected:
  // Each constructor offset is planted with its own Construct instantiation, and kBoneFunction is
  // planted with BonePosition.
  void SetUp() override {
    SceneTest::SetUp();
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kPositionOne, reinterpret_cast<const void*>(&Construct<kPositionOne>));
    PlantHostFunction(kSparks, reinterpret_cast<const void*>(&Construct<kSparks>));
    PlantHostFunction(kParticles, reinterpret_cast<const void*>(&Construct<kParticles>));
    PlantHostFunction(kMesh, reinterpret_cast<const void*>(&Construct<kMesh>));
    PlantHostFunction(kBoneFunction, reinterpret_cast<const void*>(&BonePosition));
    vesk::test::WriteHostU32(kPhysicsTable, 0xAAAA0001);
    vesk::test::WriteHostU32(kPhysicsTable + 4, 0xAAAA0002);
    RedirectedClassB() = {{1, 2, 3}};  // as built: its copy is the emulator's to run
    // Clears the kind classes so the first spawn fills them anew. Definitions(25) is the count
    // kind 2 builds on; the first test shows that 24 is refused.
    Reset();
    Definitions(25);
    // Empties g_bones and the host call record, so the tests count only their own calls.
    g_bones.clear();
    host.TakeCalls();
  }
  void TearDown() override {
    Reset();
    RedirectedClassB() = {};
    SceneTest::TearDown();
  }
  static void Reset() {
    // Kinds 2 to 5 each have a SceneEffectClass, and each is emptied here.
    for (uint32_t kind = 2; kind <= 5; ++kind) SceneEffectClass(kind) = {};
    ScenePhysicsClass2() = {};
    ScenePhysicsClass3() = {};
    ScenePhysicsClass4() = {};
  }
  // The object a spawn linked, or 0.
  template <typename Spawn>
  uintptr_t Linked(Spawn spawn) {
    // Compares the link list's size before and after the spawn. If the list grew, its front entry
    // is returned as the new object; otherwise 0.
    const size_t before = SceneTest::Linked().size();
    spawn();
    const std::vector<uintptr_t> after = SceneTest::Linked();
    return after.size() > before ? after.front() : 0;
  }
  // Every spawn uses kModel and Node(1), except Spawn4, which takes the node. Kinds 2 and 4 are
  // owned by HostObject(), and kind 3 also passes 0x42, which the tests read back at +0x274.
  uintptr_t Spawn2() { return Linked([this] { SpawnSceneEffect2(kModel, Node(1), HostObject()); }); }
  uintptr_t Spawn3(uintptr_t owner) { return Linked([&] { SpawnSceneEffect3(kModel, Node(1), owner, 0x42); }); }
  uintptr_t Spawn4(uintptr_t node) { return Linked([&] { SpawnSceneEffect4(kModel, node, HostObject()); }); }
  // A module of the host class table at offset put at the head of the emitter's list.
  static uint32_t AddModule(uintptr_t emitter, uint32_t tableOffset, uint32_t n) {
    // Lays out the link as {old head from emitter+4, 0, module}, with the module 0x20 past the
    // link and its first word the table address. Pointing emitter+4 at the link makes the module
    // the list's head. For example, with n = 1 the link is Address(0x1F80040) and the module is
    // 0x20 past it.
    const uint32_t link = Address(kLateModules + 0x40 * n);
    const uint32_t module = link + 0x20;
    const uint32_t entry[3] = {W(emitter, 4), 0, module};
    std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(link)), entry, sizeof entry);
    vesk::test::WriteHostU32(kLateModules + 0x40 * n + 0x20, Address(tableOffset));
    std::memcpy(reinterpret_cast<void*>(emitter + 4), &link, sizeof link);
    return module;
  }
};

// With 24 definitions nothing is allocated or linked. With 25, a 340-byte object gets 14 views: 10
// runs on element 22 (8 position, 2 sparks) bound to +0x18, 3 particle runs on 23 bound to +0x7C,
// and 1 mesh run on 24 bound to +0xE0.
TEST_F(SceneKindsTest, KindTwoBuildsOnTwentyFiveElementsAndBindsEachGroupsRuns) {
  Definitions(24);
  EXPECT_EQ(Spawn2(), 0u);
  EXPECT_TRUE(AllocationSizes().empty());
  Definitions(25);
  const uintptr_t object = Spawn2();
  ASSERT_NE(object, 0u);
  EXPECT_EQ(AllocationSizes(), std::vector<uint32_t>{340});
  std::vector<View> views;
  for (uint32_t i = 0; i < 10; ++i) views.push_back({22, {i < 8 ? kPositionOne : kSparks}});
  for (uint32_t i = 0; i < 3; ++i) views.push_back({23, {kParticles}});
  views.push_back({24, {kMesh}});
  EXPECT_EQ(g_bank.views, views);
  std::vector<uint32_t> targets(10, static_cast<uint32_t>(object + 0x18));
  targets.insert(targets.end(), 3, static_cast<uint32_t>(object + 0x7C));
  targets.push_back(static_cast<uint32_t>(object + 0xE0));
  EXPECT_EQ(g_bank.targets, targets);
  // The owner sits at +0x144, the word at +0x04 is 1, and the first word is SceneEffectClass(2);
  // update and stop are in slots 1 and 5.
  EXPECT_EQ(W(object, 0x144), static_cast<uint32_t>(HostObject()));
  EXPECT_EQ(W(object, 0x04), 1u);
  EXPECT_EQ(W(object, 0), Word(&SceneEffectClass(2)));
  EXPECT_EQ(SceneEffectClass(2).slots[1], Word(reinterpret_cast<const void*>(&UpdateSceneActor2)));
  EXPECT_EQ(SceneEffectClass(2).slots[5], Word(reinterpret_cast<const void*>(&StopSceneActor2)));
  EXPECT_EQ(ScenePhysicsClass2().slots[0], 0xAAAA0001u);
  EXPECT_EQ(ScenePhysicsClass2().slots[1], 0xAAAA0002u);
  EXPECT_EQ(ScenePhysicsClass2().slots[2], Address(0x23540));
}

// The view at index 10 follows group 0's ten runs. Eleven views are tried, only group 0's ten
// targets are set, and the actor is destructed and freed once each.
TEST_F(SceneKindsTest, ARefusedGroupOneBindingDestroysTheActorThoughGroupZeroHoldsModules) {
  g_bank.refuseView = 10;  // group 1's first run
  EXPECT_EQ(Spawn2(), 0u);
  EXPECT_EQ(g_bank.views.size(), 11u);
  EXPECT_EQ(g_bank.targets.size(), 10u);  // group 0 was filled
  EXPECT_EQ(host.CallsOf(console::GameEmitterStop).size(), 6u);
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 1u);
  EXPECT_EQ(host.CallsOf(console::GameFree).size(), 1u);
}

// Kinds 2, 3 and 4 each destroy their actor once, so there are three frees and three destructs.
TEST_F(SceneKindsTest, EmittersLeftEmptyDestroyTheActorOfEveryKindAndLinkNothing) {
  g_bank.leaveEmpty = true;
  EXPECT_EQ(Spawn2(), 0u);
  EXPECT_EQ(Spawn3(HostObject()), 0u);
  EXPECT_EQ(Spawn4(Node(1)), 0u);
  EXPECT_EQ(host.CallsOf(console::GameFree).size(), 3u);
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 3u);
}

// Node 0 produces no host calls. On Node(1), a 140-byte object gets one position view on element
// 21. The node (1, 2, 3, 1) offset by (-6, 0, -6) gives -5, 2, -3, with w staying 1.
TEST_F(SceneKindsTest, KindFourOnAnIdentityTransformSitsAtTheNodePlusMinusSixZeroMinusSix) {
  EXPECT_EQ(Spawn4(0), 0u);
  EXPECT_TRUE(host.TakeCalls().empty());
  const uintptr_t object = Spawn4(Node(1));
  ASSERT_NE(object, 0u);
  EXPECT_EQ(AllocationSizes(), std::vector<uint32_t>{140});
  EXPECT_EQ(g_bank.views, (std::vector<View>{{21, {kPositionOne}}}));
  // The node at (1, 2, 3, 1), its transform the identity.
  EXPECT_EQ(F(object, 0x18 + 0x54), -5.0f);
  EXPECT_EQ(F(object, 0x18 + 0x58), 2.0f);
  EXPECT_EQ(F(object, 0x18 + 0x5C), -3.0f);
  EXPECT_EQ(F(object, 0x18 + 0x60), 1.0f);
  EXPECT_EQ(W(object, 0x7C), static_cast<uint32_t>(HostObject()));
  // A translated node frame moves it by its fourth row.
  g_world.nodeFrame[12] = 10.0f;
  g_world.nodeFrame[14] = -1.0f;
  PlaceSceneGroup4(object, Node(1));
  EXPECT_EQ(F(object, 0x18 + 0x54), 5.0f);
  EXPECT_EQ(F(object, 0x18 + 0x5C), -4.0f);
}

// The modules are added after the spawn. In group 0 the physics-table module becomes
// ScenePhysicsClass2, and in group 1 the redirected module becomes RedirectedClassB. Group 2's
// physics module keeps its table, and each update calls the emitter update six times.
TEST_F(SceneKindsTest, AModuleAppearingLaterIsRetaggedByTheNextUpdate) {
  const uintptr_t object = Spawn2();
  ASSERT_NE(object, 0u);
  const uint32_t physics = AddModule(object + 0x18, kPhysicsTable, 0);
  const uint32_t redirected = AddModule(object + 0x7C, kRedirectedTable, 1);
  const uint32_t untouched = AddModule(object + 0xE0, kPhysicsTable, 2);
  const float step[3] = {1.0f, 1.0f, 1.0f};
  UpdateSceneActor2(object, reinterpret_cast<uintptr_t>(step));
  EXPECT_EQ(W(physics, 0), Word(&ScenePhysicsClass2()));
  EXPECT_EQ(W(redirected, 0), Word(&RedirectedClassB()));
  EXPECT_EQ(W(untouched, 0), Address(kPhysicsTable));
  EXPECT_EQ(host.CallsOf(console::GameEmitterUpdate).size(), 6u);
  EXPECT_EQ(W(object, 0x04), 1u);
}

// Kind 3 allocates 644 bytes, and its six groups each get one position run on elements 15 to 20.
// Bones are asked in group order 8, 14, 5, 11, 3, 9. An update asks all six again, giving 12, and
// retags the late module at +0x20C.
TEST_F(SceneKindsTest, KindThreeSitsItsSixGroupsAtTheirBonesAndStepsThemAgain) {
  const uintptr_t object = Spawn3(HostObject());
  ASSERT_NE(object, 0u);
  EXPECT_EQ(AllocationSizes(), std::vector<uint32_t>{644});
  std::vector<View> views;
  for (uint32_t g = 0; g < 6; ++g) views.push_back({15 + g, {kPositionOne}});
  EXPECT_EQ(g_bank.views, views);
  EXPECT_EQ(g_bones, (std::vector<uint32_t>{8, 14, 5, 11, 3, 9}));
  EXPECT_EQ(W(object, 0x270), static_cast<uint32_t>(HostObject()));
  EXPECT_EQ(W(object, 0x274), 0x42u);
  EXPECT_EQ(F(object, 0x144 + 0x54), 11.0f);  // group 3 at bone 11
  const uint32_t late = AddModule(object + 0x20C, kPhysicsTable, 0);
  const float step[3] = {1.0f, 1.0f, 1.0f};
  UpdateSceneActor3(object, reinterpret_cast<uintptr_t>(step));
  EXPECT_EQ(g_bones.size(), 12u);
  EXPECT_EQ(W(late, 0), Word(&ScenePhysicsClass3()));
}

TEST_F(SceneKindsTest, StopSceneEffectsThreeStopsOnlyTheHostsActors) {
  const uintptr_t ours = Spawn3(HostObject());
  const uintptr_t theirs = Spawn3(At(kOtherOwnerAt));
  ASSERT_NE(ours, 0u);
  ASSERT_NE(theirs, 0u);
  host.TakeCalls();
  // An owner with no kind-3 actors stops nothing.
  StopSceneEffects3(At(kOtherOwnerAt + 0x100));  // a host without kind-3 actors
  EXPECT_TRUE(host.CallsOf(console::GameEmitterStop).empty());
  StopSceneEffects3(HostObject());
  std::vector<HostCall> stops;
  // Only our actor's six emitters are stopped, at 0x20 + 0x64 * g for g from 0 to 5. Neither actor
  // is unlinked.
  for (uint32_t second : {0x20u, 0x84u, 0xE8u, 0x14Cu, 0x1B0u, 0x214u}) {
    stops.push_back({console::GameEmitterStop, ours + second, {}});
  }
  EXPECT_EQ(host.CallsOf(console::GameEmitterStop), stops);
  EXPECT_EQ(SceneTest::Linked().size(), 2u);  // both stay linked
}

TEST_F(SceneKindsTest, KindTwoDrawsOnlyItsFirstGroupAtHalfKindThreeEveryGroupAndThePointerComesBack) {
  const uintptr_t two = Spawn2();
  const uintptr_t three = Spawn3(HostObject());
  ASSERT_NE(two, 0u);
  ASSERT_NE(three, 0u);
  using vesk::test::stages::PlantHostFunction;
  PlantHostFunction(console::GameEffectCall1, reinterpret_cast<const void*>(&CopyContext));
  PlantHostFunction(console::GameEffectCall2, reinterpret_cast<const void*>(&DrawEmitter));
  // Saved so that both renders can be shown to put the installed pointer back.
  const uint32_t system = vesk::test::ReadHostU32(0xEC8F98);
  const float copied = 0.25f;
  std::memcpy(vesk::test::Host(kContextAt + 0x70), &copied, sizeof copied);
  g_drawFloats.clear();
  // Kind 2 draws three times: first at 0.5, then twice with the copied 0.25. Kind 3 draws six
  // times, each at 0.5.
  RenderSceneActor2(two, 0x5151);
  EXPECT_EQ(g_drawFloats, (std::vector<float>{0.5f, 0.25f, 0.25f}));
  EXPECT_EQ(vesk::test::ReadHostU32(0xEC8F98), system);
  g_drawFloats.clear();
  RenderSceneActor3(three, 0x5151);
  EXPECT_EQ(g_drawFloats, std::vector<float>(6, 0.5f));
  EXPECT_EQ(vesk::test::ReadHostU32(0xEC8F98), system);
  // With the pointer at 0, nothing is drawn; the pointer is then restored for TearDown.
  vesk::test::WriteHostU32(0xEC8F98, 0);
  g_drawFloats.clear();
  RenderSceneActor2(two, 0x5151);
  EXPECT_TRUE(g_drawFloats.empty());
  vesk::test::WriteHostU32(0xEC8F98, system);
}

// Kind 5 allocates 140 bytes and makes eight bindings, three copy A and then five copy B, all
// targeting +0x18. Every view is on element 0 with no modules.
TEST_F(SceneKindsTest, KindFiveBindsThreeCopyAAndFiveCopyBRunsOnElementZero) {
  const uintptr_t object = Linked([this] { SpawnSceneEffect5(kModel, Node(1), HostObject()); });
  ASSERT_NE(object, 0u);
  EXPECT_EQ(AllocationSizes(), std::vector<uint32_t>{140});
  EXPECT_EQ(g_world.bindCopies, (std::vector<char>{'A', 'A', 'A', 'B', 'B', 'B', 'B', 'B'}));
  EXPECT_EQ(g_world.bindTargets, std::vector<uint32_t>(8, static_cast<uint32_t>(object + 0x18)));
  EXPECT_EQ(g_bank.views, std::vector<View>(8, View{0, {}}));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::scene_test
