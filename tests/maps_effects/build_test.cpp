// The common build frame: the model and definition that must resolve before anything is
// allocated, the object it prepares, and the link made only for an actor that is built
// whole and alive.
#include <cstring>

#include "maps/extra_stages/effects/effect_actors.h"
#include "tests/maps_effects/effects_fixture.h"

namespace TarnMaps::ExtraStages {
namespace {

// Fake host offsets for the definition, the resource entry, the owner, its stage record and the
// actor list's previous head.
constexpr uint32_t kDefinition = 0x1E00000;
constexpr uint32_t kEntry = 0x1E01000;
constexpr uint32_t kOwner = 0x1E02000;
constexpr uint32_t kStageRecord = 0x1E03000;
constexpr uint32_t kOldHead = 0x1E04000;
// Two distinct model values, so each test can tell whether the node's model or the owner's was
// chosen.
constexpr uint32_t kNodeModel = 0x4D4D0001;
constexpr uint32_t kOwnerModel = 0x4D4D0002;
constexpr uintptr_t kNode = 0x6E6F6400;
constexpr uint32_t kHandle = 0x4A4A;
// The allocation size passed to GameAlloc.
constexpr uint32_t kBlockBytes = 0x90;
// Passed to the construct call as the word 0xFFFFFFF9, its two's-complement form.
constexpr int32_t kClassCode = -7;

// A kind of the test's own with one 100-byte group and its owner behind it.
EffectClassTable g_table = {};
// The kind whose class table the build fills; the build below writes g_table's slots.
const ActorKind kKind = {&g_table, kSceneOwner1Group, kSceneEmitters1, kSceneSecond1, kSceneGroups1};
// Slot function whose address marks the slots that a build's own entries replace.
uint32_t VESK_THISCALL TestSlot(uintptr_t, uintptr_t) { return 0; }

// Lets a test steer the passes and see what they were given.
struct Passes {
  bool refuse = false;
  uint32_t fillEmitter = 0;  // 0: nothing bound
  // The resource and the object that the last pass received; object stays 0 when the passes never
  // ran.
  EffectResource seen{};
  uintptr_t object = 0;
};

// Records its inputs. It writes a nonzero module word into the emitter at object + fillEmitter so
// that the actor counts as alive, and refuses when told to.
bool RunPasses(uintptr_t object, const EffectResource& resource, void* data) {
  auto& passes = *static_cast<Passes*>(data);
  passes.seen = resource;
  passes.object = object;
  if (passes.fillEmitter != 0) PutEffectWord(object + passes.fillEmitter + kEmitterModules, 0x12345678);
  return !passes.refuse;
}

class BuildTest : public EffectsTest {
 protected:
  // The node resolves to kNodeModel and the lookup answers entry, handle and definition. The
  // definition holds 10 elements of 3 words from offset 0x40. The owner's +0x0C points to a stage
  // record whose +4 holds kOwnerModel.
  void SetUp() override {
    EffectsTest::SetUp();
    host.answers.models = {{kNode, kNodeModel}};
    host.answers.bankModel = kNodeModel;
    host.answers.entry = Address(kEntry);
    host.answers.handle = kHandle;
    host.answers.definition = Address(kDefinition);
    vesk::test::WriteHostU32(kDefinition + kEntryElementCount, 10);
    vesk::test::WriteHostU32(kDefinition + kEntryElementWords, 3);
    vesk::test::WriteHostU32(kDefinition + kEntryDataOffset, 0x40);
    vesk::test::WriteHostU32(kEntry + 0x18, 0xE1E1E1E1);
    vesk::test::WriteHostU32(kEntry + 0x1C, 0xE2E2E2E2);
    vesk::test::WriteHostU32(kOwner + 0x0C, Address(kStageRecord));
    vesk::test::WriteHostU32(kStageRecord + 4, kOwnerModel);
    // The actor list starts with kOldHead, so a linked actor must point back to it.
    vesk::test::WriteHostU32(console::GameActorList, Address(kOldHead));
  }

  ActorBuild Build(Passes& passes) {
    // Entries 0 and 2 are given as TestSlot, and 10 elements are required, exactly the
    // definition's count.
    return {&kKind, {TestSlot, nullptr, TestSlot, nullptr}, kBlockBytes, kClassCode, EffectKey::SceneEvents, 10, true,
            kNode, At(kOwner), RunPasses, &passes, kSceneEmitters1};
  }

  size_t Allocations() { return host.CallsOf(console::GameAlloc).size(); }
};

TEST_F(BuildTest, TheModelIsTheNodesElseTheOwnersStageResource) {
  EXPECT_EQ(EffectModel(kNode, At(kOwner)), kNodeModel);
  // kNode + 4 has no model of its own, so the owner's stage record supplies one. With no owner, or
  // an owner whose +0x0C is 0, the result is 0.
  EXPECT_EQ(EffectModel(kNode + 4, At(kOwner)), kOwnerModel);
  host.TakeCalls();
  EXPECT_EQ(EffectModel(0, At(kOwner)), kOwnerModel);
  EXPECT_TRUE(host.CallsOf(console::GameNodeLookup).empty());  // no node: not asked
  EXPECT_EQ(EffectModel(kNode + 4, 0), 0u);
  vesk::test::WriteHostU32(kOwner + 0x0C, 0);
  EXPECT_EQ(EffectModel(kNode + 4, At(kOwner)), 0u);
}

TEST_F(BuildTest, TheLookupHandsTheKeyOnAndReadsTheDefinition) {
  EffectResource resource{};
  // The lookup runs find, then get on the entry, then bank on the handle, and succeeds when the
  // definition has at least the 10 elements asked for.
  ASSERT_TRUE(ResolveEffect(kNodeModel, EffectKey::SceneKind5, 10, true, &resource));
  const std::vector<HostCall> expected = {
      {console::GameEffectBankFind, 0,
       {kNodeModel, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kTestPackedName)), 0x42EC1B2C}},
      {console::GameEffectBankGet, 0, {Address(kEntry)}},
      {console::GameEffectBank, 0, {kHandle}},
  };
  EXPECT_EQ(host.TakeCalls(), expected);
  EXPECT_EQ(resource.definition, Address(kDefinition));
  EXPECT_EQ(resource.count, 10u);
  EXPECT_EQ(resource.stride, 3u);
  // Element i at definition + 0x40 + i x 3 words.
  EXPECT_EQ(EffectElement(resource, 0), Address(kDefinition) + 0x40);
  // Element i lies at definition + 0x40 + i × stride × 4: for stride 3, element 9 is 108 bytes
  // past the data.
  EXPECT_EQ(EffectElement(resource, 9), Address(kDefinition) + 0x40 + 9 * 12);
  EXPECT_EQ(EffectReference(resource, 1).element, Address(kDefinition) + 0x40 + 12);
  EXPECT_EQ(EffectReference(resource, 1).resource, Address(kDefinition));

  // The spawn parameters: position, the entry's 8 bytes at +0x18, model, target, transform.
  const float position[4] = {1, 2, 3, 0};
  float transform[16] = {};
  for (int i = 0; i < 16; ++i) transform[i] = static_cast<float>(i);
  const SpawnParameters parameters = MakeSpawnParameters(position, transform, resource, 0x7A7A);
  // The position's floats as bits (1.0, 2.0, 3.0, 0), the entry's two words, the model and the
  // target, followed by the 16 transform words, 24 words in all.
  const std::vector<uint32_t> head = {0x3F800000, 0x40000000, 0x40400000, 0, 0xE1E1E1E1, 0xE2E2E2E2, kNodeModel, 0x7A7A};
  const std::vector<uint32_t> words = HostWords(reinterpret_cast<uintptr_t>(&parameters), 24);
  EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 8), head);
  EXPECT_EQ(std::memcmp(&words[8], transform, sizeof transform), 0);
}

TEST_F(BuildTest, EveryFailedLookupEndsTheBuildBeforeTheAllocation) {
  struct Case {
    const char* what;
    void (*change)(BuildTest&);
    size_t hostCallsBeforeEnd;  // GameNodeLookup, Find, Get, Bank reached
  } cases[] = {
      {"a node without a model and an owner without record",
       [](BuildTest& t) {
         t.host.answers.models.clear();
         vesk::test::WriteHostU32(kOwner + 0x0C, 0);
       },
       1},
      {"a key not recorded", [](BuildTest& t) { t.keys_[static_cast<uint32_t>(EffectKey::SceneEvents)].packedName = {}; }, 1},
      {"no resource entry", [](BuildTest& t) { t.host.answers.entry = 0; }, 2},
      {"no handle", [](BuildTest& t) { t.host.answers.handle = 0; }, 3},
      {"no definition", [](BuildTest& t) { t.host.answers.definition = 0; }, 4},
      {"the empty definition", [](BuildTest& t) { t.host.answers.definition = Address(console::GameEffectEntryVtbl); }, 4},
      {"one element too few", [](BuildTest&) { vesk::test::WriteHostU32(kDefinition + kEntryElementCount, 9); }, 4},
      {"a stride of 0", [](BuildTest&) { vesk::test::WriteHostU32(kDefinition + kEntryElementWords, 0); }, 4},
  };
  for (const Case& c : cases) {
    // Re-running SetUp restores every answer that the previous case changed.
    SetUp();
    c.change(*this);
    host.TakeCalls();
    Passes passes;
    EXPECT_EQ(BuildEffectActor(Build(passes)), 0u) << c.what;
    // The count shows how far the lookup got before it ended, and no allocation or pass follows.
    EXPECT_EQ(host.calls.size(), c.hostCallsBeforeEnd) << c.what;
    EXPECT_EQ(Allocations(), 0u) << c.what;
    EXPECT_EQ(passes.object, 0u) << c.what;
  }
}

TEST_F(BuildTest, ABuildWholeAndAliveIsLinkedAtTheHeadWithItsObjectPrepared) {
  Passes passes;
  passes.fillEmitter = 0x20;  // only the second emitter holds modules: alive all the same
  host.TakeCalls();
  const uintptr_t object = BuildEffectActor(Build(passes));
  ASSERT_NE(object, 0u);
  // The object starts 12 bytes into the allocated block, after the three-word link.
  const uintptr_t link = object - 12;
  EXPECT_EQ(passes.object, object);
  EXPECT_EQ(passes.seen.model, kNodeModel);
  EXPECT_EQ(passes.seen.entry, Address(kEntry));
  const std::vector<HostCall> calls = host.TakeCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[4], (HostCall{console::GameAlloc, 0, {kBlockBytes}}));
  // Construct gets the node, the class code -7 as 0xFFFFFFF9, and 0.
  EXPECT_EQ(calls[5], (HostCall{console::GameEffectConstruct, object, {kNode, 0xFFFFFFF9, 0}}));
  // The new link becomes the list head and points on to the old head.
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameActorList), static_cast<uint32_t>(link));
  // Link {old head, 0, object}; class, alive 1, node; the group; the owner.
  EXPECT_EQ(HostWords(link, 3), (std::vector<uint32_t>{Address(kOldHead), 0, static_cast<uint32_t>(object)}));
  EXPECT_EQ(HostWords(object, 4)[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_table)));
  // The alive word is 1 because an emitter holds modules.
  EXPECT_EQ(HostWords(object, 4)[1], 1u);
  EXPECT_EQ(HostWords(object, 4)[3], kNode);
  const uint32_t table = Address(console::GameEffectClassTable);
  const uint32_t one = 0x3F800000;
  // The two emitters at +0x18 and +0x20 hold the class table. The second carries the module word
  // that the pass wrote at fill 0x20. A 4×4 identity follows at words 5 to 20, with 1.0 again at
  // word 24.
  const std::vector<uint32_t> group = {table, 0, table, 0x12345678, 0,   one, 0, 0, 0, 0, one, 0, 0,
                                       0,     0, one,   0,          0,   0,   0, one, 0, 0, 0, one};
  EXPECT_EQ(HostWords(object + 0x18, 25), group);
  EXPECT_EQ(HostWords(object + 0x7C, 1)[0], Address(kOwner));
  // The class table: the host's slots with 0 and 2 replaced.
  const auto slot = [](EffectSlot f) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f)); };
  // Slots 0 and 2 take TestSlot, and every other slot i keeps the host's kHostSlotBase + i.
  EXPECT_EQ(std::vector<uint32_t>(g_table.slots, g_table.slots + 7),
            (std::vector<uint32_t>{slot(TestSlot), console::kHostSlotBase + 1, slot(TestSlot),
                                   console::kHostSlotBase + 3, console::kHostSlotBase + 4, console::kHostSlotBase + 5,
                                   console::kHostSlotBase + 6}));
}

TEST_F(BuildTest, AnActorEmptyOrRefusedAfterItsPassesIsDestroyedAtOnceNeverLinked) {
  struct Case {
    const char* what;
    bool refuse;
    uint32_t fill;
  } cases[] = {{"empty after binding", false, 0}, {"a refused pass", true, 0x18}};
  for (const Case& c : cases) {
    SetUp();
    Passes passes;
    passes.refuse = c.refuse;
    passes.fillEmitter = c.fill;
    host.TakeCalls();
    EXPECT_EQ(BuildEffectActor(Build(passes)), 0u) << c.what;
    const uintptr_t object = passes.object;
    ASSERT_NE(object, 0u) << c.what;
    std::vector<HostCall> calls = host.TakeCalls();
    calls.erase(calls.begin(), calls.begin() + 6);  // the lookup, GameAlloc, GameEffectConstruct
    // Both emitters are stopped, the object destructed, and the block freed from the link 12 bytes
    // before the object.
    const std::vector<HostCall> expected = {{console::GameEmitterStop, object + 0x18, {}},
                                            {console::GameEmitterStop, object + 0x20, {}},
                                            {console::GameEffectDestruct, object, {}},
                                            {console::GameFree, 0, {object - 12}}};
    EXPECT_EQ(calls, expected) << c.what;
    // The head is still kOldHead: a destroyed actor is never linked.
    EXPECT_EQ(vesk::test::ReadHostU32(console::GameActorList), Address(kOldHead)) << c.what;
  }
}

TEST_F(BuildTest, AFailedAllocationEndsTheBuildWithNothingElseCalled) {
  host.answers.allocFails = true;
  Passes passes;
  host.TakeCalls();
  EXPECT_EQ(BuildEffectActor(Build(passes)), 0u);
  const std::vector<HostCall> calls = host.TakeCalls();
  // The four lookup calls and GameAlloc, then nothing; the passes never run.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls.back().function, console::GameAlloc);
  EXPECT_EQ(passes.object, 0u);
}

TEST_F(BuildTest, AClassTableIsCopiedOnceAndThenKept) {
  EffectClassTable table = {};
  // The first call copies the host's slots, so slot 0 is the host's first, and it writes the given
  // entries.
  ASSERT_TRUE(PrepareClassTable(table, {nullptr, TestSlot, nullptr, TestSlot}));
  EXPECT_EQ(table.slots[0], console::kHostSlotBase);
  // After that, changing the host's table or calling again with another entry leaves the copy as
  // it was: slot 0 stays the host's, and slots 1 and 5 keep TestSlot.
  vesk::test::WriteHostU32(console::GameEffectActorVtbl, 0x0BADBAD0);
  ASSERT_TRUE(PrepareClassTable(table, {TestSlot, nullptr, nullptr, nullptr}));
  EXPECT_EQ(table.slots[0], console::kHostSlotBase);
  EXPECT_EQ(table.slots[1], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&TestSlot)));
  EXPECT_EQ(table.slots[5], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&TestSlot)));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
