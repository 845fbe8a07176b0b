// The ball's effect actors on the fake console host, with stand-ins of our own for the
// host's typed bank view and the particle constructor: a burst whose fourth binding is
// refused is destroyed though three were bound, a whole burst is linked with its modules
// split over both groups, kinds 2 and 3 need their redirected routines before anything
// is allocated, and the slots act on the groups of their kind.
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/ball/ball_effect.h"
#include "maps/extra_stages/ball/ball_finish.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "tests/maps_effects/effects_fixture.h"
#include "tests/maps_fireworks/fireworks_fixture.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

// Places in the fake host's memory that this file lays out for itself. The ball definition, the
// bank entry, the owner and the list head the test starts from are kept 4 KB or more apart, and
// the module area gets 32 bytes per module.
constexpr uint32_t kDefinition = 0x1E00000;
constexpr uint32_t kEntry = 0x1E01000;
constexpr uint32_t kOwner = 0x1E02000;
constexpr uint32_t kOldHead = 0x1E04000;
// Particles carves one 32-byte link out of this area per binding, indexed by g_nextModule. Ten
// bindings use 320 bytes.
constexpr uint32_t kModules = 0x1E08000;  // module links and module objects handed out
constexpr uint32_t kModel = 0x4D4D0001;
constexpr uintptr_t kNode = 0x6E6F6400;
// TypedView hands out this word while views remain and 0 after. PlantBallHost also writes it into
// GameEffectEntrySlot. The burst test shows that once the word turns 0, the next binding is
// refused.
constexpr uint32_t kViewKind = 0xABCD;

// One record per constructor call: the element address taken from the element pair, and the
// emitter address taken from the spawn parameters.
struct Bound {
  uint32_t element;
  uint32_t target;
};
// Particles appends in call order, so an index here is the binding's place in the build.
// PlantBallHost clears it because the vector outlives each test.
std::vector<Bound> g_bound;
uint32_t g_viewsLeft = 0;  // typed views granted before the host refuses one
// Index of the next free 32-byte link in kModules. PlantBallHost resets it so every test's modules
// start at the area's beginning.
uint32_t g_nextModule = 0;

// Always answers 1, so the type lookup never ends a build on its own.
uint32_t TypeQuery(uintptr_t, uintptr_t, uintptr_t) { return 1; }
void TypeLocal(uintptr_t, uintptr_t) {}
void TypedView(uintptr_t, uintptr_t output, uintptr_t) {
  // The first word is a fixed filler. With g_viewsLeft at 3, calls one to three return kViewKind
  // and call four returns 0, because the count is read before it is lowered.
  const uint32_t words[2] = {0x999, g_viewsLeft > 0 ? kViewKind : 0};
  if (g_viewsLeft > 0) --g_viewsLeft;
  std::memcpy(reinterpret_cast<void*>(output), words, sizeof words);
}
void EmitterSetUp(uintptr_t, uintptr_t) {}
// Writes the fixed position (1, 2, 3, 4). The trail test reads these back at object + 0x6C as the
// float bit patterns 0x3F800000, 0x40000000, 0x40400000 and 0x40800000.
void NodePosition(uintptr_t out, uintptr_t) {
  const float position[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::memcpy(reinterpret_cast<void*>(out), position, sizeof position);
}

// A constructor that puts one module into the target emitter's list.
void Particles(uintptr_t context, uintptr_t elementPair, uintptr_t) {
  // The spawn parameters are copied out of the context pointer, and the element address is the
  // first word of the pair.
  SpawnParameters parameters;
  std::memcpy(&parameters, reinterpret_cast<const void*>(context), sizeof parameters);
  uint32_t element = 0;
  std::memcpy(&element, reinterpret_cast<const void*>(elementPair), sizeof element);
  g_bound.push_back({element, parameters.target});
  // Each call claims the next link, so the first binding's link is at kModules and the second's at
  // kModules + 32.
  const uint32_t link = console::FakeConsoleHost::Address(kModules + 32 * g_nextModule++);
  const uintptr_t emitter = vesk::HostPointer(parameters.target);
  uint32_t head = 0;
  // Word 4 of an emitter is its module list head. It is 0 while the emitter is empty, which the
  // update test relies on when it zeroes the four heads.
  std::memcpy(&head, reinterpret_cast<const void*>(emitter + 4), sizeof head);
  // The new link's first word keeps the old head, which chains the list. Its third word points 12
  // bytes past the link, where the module's own words begin; the tests read that word at link + 8.
  const uint32_t module[4] = {head, 0, link + 12, 0x1234};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(link)), module, sizeof module);
  // The new link becomes the head, so an emitter's modules are listed newest first.
  std::memcpy(reinterpret_cast<void*>(emitter + 4), &link, sizeof link);
}

// Takes the place of host routines whose effects these tests never check.
void NodeOnly(uintptr_t, uintptr_t) {}

// The stand-ins, a ball definition of ten elements and the redirected routines as
// already built (their copies are the emulator's to run).
void PlantBallHost(console::FakeConsoleHost& host) {
  using vesk::test::stages::PlantHostFunction;
  PlantHostFunction(GameEffectBankC, reinterpret_cast<const void*>(&TypeQuery));
  PlantHostFunction(GameEffectBankA, reinterpret_cast<const void*>(&TypeLocal));
  PlantHostFunction(GameEffectBankB, reinterpret_cast<const void*>(&TypedView));
  PlantHostFunction(GameEffectEmitter, reinterpret_cast<const void*>(&EmitterSetUp));
  // All seven constructor offsets go to Particles, so every binding is recorded whichever
  // constructor an element is given.
  for (uint32_t constructor : {0x63990u, 0x63120u, 0x63770u, 0x63820u, 0x631D0u, 0x7A910u, 0x19D080u}) {
    PlantHostFunction(constructor, reinterpret_cast<const void*>(&Particles));
  }
  PlantHostFunction(GameNodeTransform, reinterpret_cast<const void*>(&NodePosition));
  PlantHostFunction(GameNodeTransformB, reinterpret_cast<const void*>(&NodeOnly));
  PlantHostFunction(GameWorldShake, reinterpret_cast<const void*>(&NodeOnly));
  host.answers.bankModel = kModel;
  host.answers.entry = console::FakeConsoleHost::Address(kEntry);
  host.answers.handle = 0x4A4A;
  host.answers.definition = console::FakeConsoleHost::Address(kDefinition);
  // Ten elements of two words each, with data 0x40 into the definition. Element i therefore sits
  // at definition + 0x40 + 8 * i, which is what Element computes.
  vesk::test::WriteHostU32(kDefinition + kEntryElementCount, 10);
  vesk::test::WriteHostU32(kDefinition + kEntryElementWords, 2);
  vesk::test::WriteHostU32(kDefinition + kEntryDataOffset, 0x40);
  vesk::test::WriteHostU32(GameEffectEntrySlot, kViewKind);
  // The list head starts at kOldHead, a non-zero value. An unchanged head then shows that nothing
  // was linked, and Actors can stop its walk there.
  vesk::test::WriteHostU32(console::GameActorList, console::FakeConsoleHost::Address(kOldHead));
  g_bound.clear();
  g_viewsLeft = 100;
  g_nextModule = 0;
  // Both redirected classes are filled. The kinds test shows that clearing B alone stops kinds 2
  // and 3 before any allocation.
  RedirectedClassA() = {{1, 2, 3}};
  RedirectedClassB() = {{1, 2, 3}};
}

class BallEffectTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    PlantBallHost(host);
  }
  // The redirected classes are globals, so they are emptied here before the base teardown, to keep
  // them from reaching later tests.
  void TearDown() override {
    RedirectedClassA() = {};
    RedirectedClassB() = {};
    EffectsTest::TearDown();
  }
  // Element 0 is at definition + 0x40 and element 3 at definition + 0x58, two 4-byte words per
  // element.
  uint32_t Element(uint32_t i) { return Address(kDefinition) + 0x40 + 8 * i; }
  // The head link's object begins 12 bytes after the link, matching the third word that Particles
  // writes.
  uintptr_t Built() { return vesk::HostPointer(vesk::test::ReadHostU32(console::GameActorList)) + 12; }
};

TEST_F(BallEffectTest, ABurstWhoseFourthBindingIsRefusedIsDestroyedThoughThreeWereBound) {
  // Three views are granted, so the fourth binding is the first one refused.
  g_viewsLeft = 3;
  host.TakeCalls();
  BuildBallEffect(kModel, kNode, At(kOwner), kBallBurst);
  ASSERT_EQ(g_bound.size(), 3u);
  const std::vector<HostCall> allocs = host.CallsOf(console::GameAlloc);
  ASSERT_EQ(allocs.size(), 1u);
  // One allocation of 244 bytes is made before any binding.
  EXPECT_EQ(allocs[0].args, (std::vector<uintptr_t>{244}));
  // The object is the self of the construct call, which stays valid as an address after the actor
  // is freed.
  const uintptr_t object = host.CallsOf(console::GameEffectConstruct).at(0).self;
  // Elements 0 and 2 into the second group, 1 into the first.
  EXPECT_EQ(g_bound[0].element, Element(0));
  // Bindings 0 and 2 target the emitter at object + 0x84 and binding 1 the one at object + 0x18.
  // Element 3's refusal stops the loop there.
  EXPECT_EQ(g_bound[0].target, static_cast<uint32_t>(object + 0x84));
  EXPECT_EQ(g_bound[1].target, static_cast<uint32_t>(object + 0x18));
  EXPECT_EQ(g_bound[2].target, static_cast<uint32_t>(object + 0x84));
  std::vector<uintptr_t> stopped;
  for (const HostCall& call : host.CallsOf(console::GameEmitterStop)) stopped.push_back(call.self);
  // All four emitters, at 0x18, 0x20, 0x84 and 0x8C, are stopped in address order, even though
  // only the first and third got modules.
  EXPECT_EQ(stopped, (std::vector<uintptr_t>{object + 0x18, object + 0x20, object + 0x84, object + 0x8C}));
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 1u);
  // The freed block starts 12 bytes before the object, where the link sits in front of it.
  EXPECT_EQ(host.CallsOf(console::GameFree).at(0).args, (std::vector<uintptr_t>{object - 12}));
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameActorList), Address(kOldHead)) << "never linked";
}

TEST_F(BallEffectTest, AWholeBurstIsLinkedWithItsModulesInBothGroups) {
  host.TakeCalls();
  BuildBallEffect(kModel, kNode, At(kOwner), kBallBurst);
  // With views unlimited, all ten elements are bound.
  ASSERT_EQ(g_bound.size(), 10u);
  const uintptr_t object = Built();
  EXPECT_EQ(host.CallsOf(console::GameEffectConstruct).at(0).args,
            (std::vector<uintptr_t>{kNode, 0xFFFFFFF9, 0}));
  // Word 0 holds the class word and word 1 holds the value 1. The update test shows word 1
  // dropping to 0 once every emitter is empty.
  EXPECT_EQ(HostWords(object, 2), (std::vector<uint32_t>{EffectHostWord(&BallEffectClass()), 1}));
  // The owner is at +0x7C and the kind (3, the burst) at +0x80. The render test also reads the
  // kind from +0x80.
  EXPECT_EQ(HostWords(object + 0x7C, 2), (std::vector<uint32_t>{Address(kOwner), 3}));
  uint32_t first = 0, second = 0;
  // Each binding is counted by its target: the first group at +0x18 or any other emitter.
  for (const Bound& b : g_bound) (b.target == static_cast<uint32_t>(object + 0x18) ? first : second) += 1;
  EXPECT_EQ(first, 4u);  // elements 1, 3, 5, 7
  EXPECT_EQ(second, 6u);
  // The second group's two emitters lie 8 bytes apart at 0x84 and 0x8C. Words 0 and 2 of that span
  // are their first words, and both hold the host's effect class table.
  const uint32_t table = Address(console::GameEffectClassTable);
  EXPECT_EQ(HostWords(object + 0x84, 4)[0], table);
  EXPECT_EQ(HostWords(object + 0x84, 4)[2], table);
  EXPECT_EQ(BallEffectClass().slots[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&DestroyBallActor)));
  EXPECT_EQ(BallEffectClass().slots[3], console::kHostSlotBase + 3);
}

TEST_F(BallEffectTest, KindsTwoAndThreeWithoutTheirRedirectedRoutinesAllocateNothing) {
  for (uint32_t kind : {kBallSpray, kBallBurst}) {
    // SetUp runs again for each kind, so the host, the globals and the classes start fresh before
    // B is cleared.
    SetUp();
    RedirectedClassB() = {};  // the host's call bytes here are not the stock ones
    host.TakeCalls();
    BuildBallEffect(kModel, kNode, At(kOwner), kind);
    EXPECT_TRUE(host.CallsOf(console::GameAlloc).empty()) << kind;
    EXPECT_TRUE(g_bound.empty()) << kind;
  }
}

TEST_F(BallEffectTest, TooFewElementsForTheKindAllocateNothing) {
  // A kind with this many elements is refused. By that rule the trail needs 2, the flash 3, the
  // burst 4 and the spray 5.
  const struct {
    uint32_t kind;
    uint32_t elements;  // one fewer than the kind needs
  } cases[] = {{kBallTrail, 1}, {kBallFlash, 2}, {kBallBurst, 3}, {kBallSpray, 4}};
  for (const auto& c : cases) {
    SetUp();
    // Only the element count is lowered; the definition's layout stays as PlantBallHost wrote it.
    vesk::test::WriteHostU32(kDefinition + kEntryElementCount, c.elements);
    host.TakeCalls();
    BuildBallEffect(kModel, kNode, At(kOwner), c.kind);
    EXPECT_TRUE(host.CallsOf(console::GameAlloc).empty()) << c.kind;
  }
}

TEST_F(BallEffectTest, StopAndRenderActOnTheSecondGroupOnlyForKindsTwoAndThree) {
  BuildBallEffect(kModel, kNode, At(kOwner), kBallSpray);
  const uintptr_t object = Built();
  ASSERT_EQ(HostWords(object + 0x80, 1)[0], static_cast<uint32_t>(kBallSpray));
  // The host's global effect system pointer is given a known value, so the test can see that
  // render swaps it and puts it back.
  vesk::test::WriteHostU32(console::GameEffectSystemPtr, 0x5150);
  host.TakeCalls();
  BallEffectRender(object, 7);
  std::vector<HostCall> draws = host.CallsOf(console::GameEffectCall2);
  ASSERT_EQ(draws.size(), 2u);
  // Render draws the first emitter of each group, at +0x18 and +0x84.
  EXPECT_EQ(draws[0].self, object + 0x18);
  EXPECT_EQ(draws[1].self, object + 0x84);
  // The draw's second argument is not the global value 0x5150, so the draw uses a context of its
  // own.
  EXPECT_NE(draws[0].args[1], 0x5150u) << "drawn with the local context";
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameEffectSystemPtr), 0x5150u) << "put back";
  host.TakeCalls();
  BallEffectStop(object, 0);
  std::vector<uintptr_t> stopped;
  for (const HostCall& call : host.CallsOf(console::GameEmitterStop)) stopped.push_back(call.self);
  // Stop reaches the second emitter of each group, at +0x20 and +0x8C.
  EXPECT_EQ(stopped, (std::vector<uintptr_t>{object + 0x20, object + 0x8C}));

  // Turning the kind word into a trail drops the second group, so stop and render each make a
  // single call.
  PutEffectWord(object + 0x80, kBallTrail);
  host.TakeCalls();
  BallEffectStop(object, 0);
  BallEffectRender(object, 7);
  EXPECT_EQ(host.CallsOf(console::GameEmitterStop).size(), 1u);
  EXPECT_EQ(host.CallsOf(console::GameEffectCall2).size(), 1u);
  // The global pointer is cleared so its value does not carry into later tests.
  vesk::test::WriteHostU32(console::GameEffectSystemPtr, 0);
}

TEST_F(BallEffectTest, UpdateRetagsTheRedirectedModulesAndDropsAliveWhenEmpty) {
  BuildBallEffect(kModel, kNode, At(kOwner), kBallSpray);
  const uintptr_t object = Built();
  // A module of the first group with the host's redirected class table.
  const uint32_t link = HostWords(object + 0x18 + 4, 1)[0];
  const uintptr_t module = vesk::HostPointer(HostWords(vesk::HostPointer(link) + 8, 1)[0]);
  const uint32_t hostTable = static_cast<uint32_t>(vesk::HostBase() + kRedirectedClassTable);
  // The module's first word is set to the host's redirected table, the value that update is
  // expected to replace.
  std::memcpy(reinterpret_cast<void*>(module), &hostTable, sizeof hostTable);
  host.TakeCalls();
  BallEffectUpdate(object, 0x5757);
  EXPECT_EQ(HostWords(module, 1)[0], EffectHostWord(&RedirectedClassA()));
  // One emitter update is made for each of the four emitters.
  EXPECT_EQ(host.CallsOf(console::GameEmitterUpdate).size(), 4u);
  EXPECT_EQ(HostWords(object + 4, 1)[0], 1u);
  // Emptying every list head is taken as no modules left, so the next update clears word 1.
  for (uint32_t emitter : {0x18u, 0x20u, 0x84u, 0x8Cu}) std::memset(reinterpret_cast<void*>(object + emitter + 4), 0, 4);
  BallEffectUpdate(object, 0x5757);
  EXPECT_EQ(HostWords(object + 4, 1)[0], 0u);
}

TEST_F(BallEffectTest, ATrailBindsItsTenModulesIntoTheFirstGroupAndFollowsItsNode) {
  BuildBallEffect(kModel, kNode, At(kOwner), kBallTrail);
  // A trail also makes ten bindings, though its definition gives it fewer elements.
  ASSERT_EQ(g_bound.size(), 10u);
  const uintptr_t object = Built();
  for (const Bound& b : g_bound) EXPECT_EQ(b.target, static_cast<uint32_t>(object + 0x18));
  // The tenth binding reuses element 5, which matches the six particle modules on elements 0 to 5.
  EXPECT_EQ(g_bound[9].element, Element(5)) << "six particle modules on elements 0..5";
  host.TakeCalls();
  BallEffectUpdate(object, 0x5757);
  // Update copies the node position from NodePosition into +0x6C.
  EXPECT_EQ(HostWords(object + 0x6C, 4),
            (std::vector<uint32_t>{0x3F800000, 0x40000000, 0x40400000, 0x40800000}));
  // Only the first group's two emitters are stepped.
  EXPECT_EQ(host.CallsOf(console::GameEmitterUpdate).size(), 2u);
}

// The finish with the stage's effects on: kinds 1, 3 and 2 on node 1 from its model, and
// the flash's light; with them off, or on a host of another stage, no actor at all.
class FinishEffectsTest : public runtime_test::FireworksTest {
 protected:
  void SetUp() override {
    FireworksTest::SetUp();
    PlantBallHost(host);
    // Node 1 answers with the ball model, so the finish can build its effects there.
    host.answers.models = {{Node(1), kModel}};
    Row().ball = {0, 1, 0, 1, 0, -1, 0};
  }
  void TearDown() override {
    RedirectedClassA() = {};
    RedirectedClassB() = {};
    FireworksTest::TearDown();
  }
  // The objects of the actor list from its head, down to the list the test began with.
  std::vector<uintptr_t> Actors() {
    std::vector<uintptr_t> objects;
    // The walk stops at kOldHead, the head PlantBallHost laid down. The next link is a link's
    // first word and the object is its third.
    for (uint32_t link = vesk::test::ReadHostU32(console::GameActorList); link != Address(kOldHead);
         link = HostWords(vesk::HostPointer(link), 1)[0]) {
      objects.push_back(vesk::HostPointer(HostWords(vesk::HostPointer(link) + 8, 1)[0]));
    }
    return objects;
  }
};

TEST_F(FinishEffectsTest, EffectsOnBuildTheFlashItsLightTheBurstAndTheSpray) {
  Settings("FIREWORKS_Effects=1\r\n");
  FinishBallBeforeHide(HostObject());
  const std::vector<uintptr_t> actors = Actors();
  // Four actors: three ball effects and one light.
  ASSERT_EQ(actors.size(), 4u);
  // Pushed at the head: the spray (2), the burst (3), the flash (1), its light first.
  EXPECT_EQ(HostWords(actors[0] + 0x80, 1)[0], static_cast<uint32_t>(kBallSpray));
  EXPECT_EQ(HostWords(actors[1] + 0x80, 1)[0], static_cast<uint32_t>(kBallBurst));
  EXPECT_EQ(HostWords(actors[2] + 0x80, 1)[0], static_cast<uint32_t>(kBallFlash));
  EXPECT_EQ(HostWords(actors[3], 1)[0], EffectHostWord(&LightActorClass()));
  // The light's mode word at +0x4C is 3 for the ball finish.
  EXPECT_EQ(HostWords(actors[3] + 0x4C, 1)[0], 3u) << "the ball finish light";
  // Every ball effect keeps node 1 at +0x0C.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HostWords(actors[i] + 0x0C, 1)[0], Node(1)) << i;
  // The finish clears the launched flag.
  EXPECT_EQ(Row().ball.launched, 0);
}

TEST_F(FinishEffectsTest, NoActorWithTheEffectsOffOrOnAnotherStage) {
  FinishBallBeforeHide(HostObject());
  EXPECT_TRUE(Actors().empty());
  // The finish is counted even when no effect is built.
  EXPECT_EQ(BallCounts().finishes, 1u);

  Settings("FIREWORKS_Effects=1\r\n");
  Row().ball.launched = 1;
  // A stage id other than 18 stops the effects even with the switch on and the ball launched.
  vesk::test::WriteHostU32(runtime_test::kHostAt + runtime_test::kHostStageId, 17);
  FinishBallBeforeHide(HostObject());
  EXPECT_TRUE(Actors().empty());
  // The count still rises on the other stage.
  EXPECT_EQ(BallCounts().finishes, 2u);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
