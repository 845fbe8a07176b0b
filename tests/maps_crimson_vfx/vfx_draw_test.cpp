// The five draw methods on the fake host: the local context each family draws in, the
// faded node, and what the spark draw leaves of an actor's handles while the host's
// stock draw runs (the render mask, the draw budget, the headlight billboards).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/vfx_draw.h"
#include "maps/crimson_vfx/vfx_fade.h"
#include "maps/crimson_vfx/vfx_generic.h"
#include "tests/maps_crimson_vfx/vfx_fixture.h"
#include "testsupport/fake_stages.h"

namespace vfxtest {
namespace {

using namespace TarnMaps::CrimsonVfx;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host offsets of the draw's host functions and data, as the test reads the host.
constexpr uint32_t kContextPtr = 0xEC8F98;
constexpr uint32_t kContextCopy = 0x1DE60;
constexpr uint32_t kHandleDraw = 0x264E0;
constexpr uint32_t kSpawn = 0x7B97F0;
constexpr uint32_t kFadeLookup = 0x444C20;
constexpr uint32_t kStockDraw = 0x154E30;
constexpr uint32_t kStandardDraw = 0x23540;

// The test's host objects: the current context, an actor, particle links and classes.
constexpr uint32_t kContext = kArea + 0x20000;
constexpr uint32_t kActor = kArea + 0x20400;
constexpr uint32_t kObject = kActor + 12;
constexpr uint32_t kStandardClass = kArea + 0x20500;
constexpr uint32_t kOtherClass = kArea + 0x20540;
constexpr uint32_t kParticles = kArea + 0x21000;  // 16 bytes a particle
constexpr uint32_t kLinks = kArea + 0x30000;      // 12 bytes a link
constexpr uint32_t kEffectIdAt = 0x10;            // the test's reading of the object
constexpr uint32_t kArgument = 0x0A0A0A0A;
constexpr uint32_t kHandleA = 0x0F00000A;
constexpr uint32_t kHandleB = 0x0F00000B;
constexpr uint32_t kPairB = 0x0E0000BB;

struct Seen {
  std::vector<uint32_t> copies;     // local, current of each context copy
  std::vector<uint32_t> spawns;     // context of each spawn step
  std::vector<uint32_t> lookups;    // context, node of each fade lookup
  std::vector<uint32_t> draws;      // handle, argument, installed context of each handle draw
  std::vector<float> parameter;     // the installed context's +0x70 at each handle draw
  std::vector<uint32_t> flags;      // the installed context's flag byte at each handle draw
  std::vector<std::vector<float>> colored;  // its four colored floats at each handle draw
  std::vector<uint32_t> stock;      // object, argument of each stock draw
  std::vector<uint32_t> handles;    // the four handle words during each stock draw
  std::vector<std::vector<uint32_t>> lists;  // per stock draw: the particles of handle A's list
};
Seen g_seen;
// The layout whose flag byte and colored floats the handle draw notes (null: none).
const DrawLayout* g_layoutSeen = nullptr;

uint32_t Word(uintptr_t address) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

void ContextCopy(uintptr_t local, uintptr_t current) {
  g_seen.copies.insert(g_seen.copies.end(), {static_cast<uint32_t>(local), static_cast<uint32_t>(current)});
  std::memcpy(reinterpret_cast<void*>(local), reinterpret_cast<const void*>(current), 128);
}
void Spawn(uintptr_t context) { g_seen.spawns.push_back(static_cast<uint32_t>(context)); }
void FadeLookup(uintptr_t context, uintptr_t node) {
  g_seen.lookups.insert(g_seen.lookups.end(), {static_cast<uint32_t>(context), static_cast<uint32_t>(node)});
}
void HandleDraw(uintptr_t handle, uintptr_t argument) {
  const uint32_t installed = ReadHostU32(kContextPtr);
  g_seen.draws.insert(g_seen.draws.end(), {static_cast<uint32_t>(handle), static_cast<uint32_t>(argument), installed});
  float parameter;
  std::memcpy(&parameter, reinterpret_cast<const void*>(vesk::HostPointer(installed) + 0x70), sizeof parameter);
  g_seen.parameter.push_back(parameter);
  if (g_layoutSeen == nullptr) return;
  const uintptr_t context = vesk::HostPointer(installed);
  g_seen.flags.push_back(*reinterpret_cast<const uint8_t*>(context + g_layoutSeen->brightFlagsAt));
  std::vector<float> colored(4);
  std::memcpy(colored.data(), reinterpret_cast<const void*>(context + g_layoutSeen->coloredAt), 4 * sizeof(float));
  g_seen.colored.push_back(colored);
}
uint32_t StockDraw(uintptr_t object, uintptr_t argument) {
  g_seen.stock.insert(g_seen.stock.end(), {static_cast<uint32_t>(object), static_cast<uint32_t>(argument)});
  for (uint32_t i = 0; i < 4; ++i) g_seen.handles.push_back(Word(object + 24 + 4 * i));
  std::vector<uint32_t> list;
  for (uint32_t link = Word(object + 28); link != 0 && list.size() < 10000; link = Word(link)) {
    list.push_back(Word(link + 8));
  }
  g_seen.lists.push_back(list);
  return 0x5A5A;
}

void Plant(uint32_t offset, auto function) {
  vesk::test::stages::PlantHostFunction(offset, reinterpret_cast<const void*>(function));
}

class VfxDrawTest : public VfxHostTest {
 protected:
  void SetUp() override {
    VfxHostTest::SetUp();
    g_seen = {};
    Plant(kContextCopy, &ContextCopy);
    Plant(kSpawn, &Spawn);
    Plant(kFadeLookup, &FadeLookup);
    Plant(kHandleDraw, &HandleDraw);
    Plant(kStockDraw, &StockDraw);
    WriteHostU32(kContextPtr, At(kContext));
    WriteHostU32(kStandardClass + 8, At(kStandardDraw));
    WriteHostU32(kOtherClass + 8, At(kStandardDraw + 0x10));
    layout_.effectIdAt = kEffectIdAt;
    layout_.billboardHandle = 1;
    SetDrawLayoutForTest(&layout_);
  }
  void TearDown() override {
    SetDrawLayoutForTest(nullptr);
    g_layoutSeen = nullptr;
    VfxHostTest::TearDown();
  }

  // An actor of the effect with handles {A, list of the particles} and {B, pair B}; with
  // particles laid, B's list is an empty one, as a real actor's second list may be, so
  // every list the draw walks is one the host could hold.
  void LayActor(uint32_t effectId, const std::vector<bool>& standard = {}) {
    WriteHostU32(kObject + kEffectIdAt, effectId);
    WriteHostU32(kObject + 24, kHandleA);
    WriteHostU32(kObject + 28, standard.empty() ? 0 : At(kLinks));
    WriteHostU32(kObject + 32, kHandleB);
    WriteHostU32(kObject + 36, standard.empty() ? kPairB : 0);
    for (uint32_t i = 0; i < standard.size(); ++i) {
      const uint32_t link = kLinks + 12 * i;
      WriteHostU32(link, i + 1 < standard.size() ? At(link + 12) : 0);
      WriteHostU32(link + 4, 0);
      WriteHostU32(link + 8, At(kParticles + 16 * i));
      WriteHostU32(kParticles + 16 * i, At(standard[i] ? kStandardClass : kOtherClass));
    }
  }
  std::vector<uint32_t> ActorHandles() const {
    return {ReadHostU32(kObject + 24), ReadHostU32(kObject + 28), ReadHostU32(kObject + 32),
            ReadHostU32(kObject + 36)};
  }
  uint32_t Particle(uint32_t i) const { return At(kParticles + 16 * i); }

  DrawLayout layout_;
};

TEST_F(VfxDrawTest, AFadedActorBuiltForNodeFadeLooksItsRecordedNodeUpInALocalContext) {
  ASSERT_TRUE(BuildDrawClassCopies(vesk::HostBase()));
  TestRecipe recipe;
  MakeRecipe(recipe, 251, {{1, {kCtorA}}});
  RecipeTable table;
  table.recipes = {recipe.recipe};
  SetGenericRecipes(&table);
  GenericEffectHandler(At(kEvent), 251);
  ASSERT_EQ(Fake().blocks.size(), 1u);
  const uint32_t object = Fake().blocks[0] + 12;
  ASSERT_EQ(Word(object), DrawClassAddress(5)) << "NodeFade gives 251 render mode 5";

  const auto* copy = reinterpret_cast<const DrawClassCopy*>(vesk::HostPointer(DrawClassAddress(5)));
  const auto draw = reinterpret_cast<DrawEntry>(vesk::HostPointer(copy->entries[kDrawEntry]));
  draw(object, kArgument);

  ASSERT_EQ(g_seen.copies.size(), 2u);
  const uint32_t local = g_seen.copies[0];
  EXPECT_EQ(g_seen.copies[1], At(kContext)) << "the local context is a copy of the current one";
  EXPECT_EQ(g_seen.spawns, std::vector<uint32_t>{local});
  EXPECT_EQ(g_seen.lookups, (std::vector<uint32_t>{local, kNode})) << "the node recorded for the actor";
  EXPECT_EQ(g_seen.draws, (std::vector<uint32_t>{object + 24, kArgument, local, object + 32, kArgument, local}));
  EXPECT_EQ(ReadHostU32(kContextPtr), At(kContext)) << "the host's context is back";
  EXPECT_TRUE(g_seen.stock.empty());
}

TEST_F(VfxDrawTest, BrightSetsItsParameterAfterTheSpawnStepAndNothingIsDrawnWithoutAContext) {
  LayActor(663);
  VfxDrawBright(At(kObject), kArgument);
  ASSERT_EQ(g_seen.draws.size(), 6u);
  EXPECT_EQ(g_seen.spawns, std::vector<uint32_t>{g_seen.draws[2]});
  EXPECT_EQ(g_seen.parameter, (std::vector<float>{0.2f, 0.2f}));
  EXPECT_EQ(ReadHostU32(kContextPtr), At(kContext));

  g_seen = {};
  WriteHostU32(kContextPtr, 0);
  for (DrawEntry method : {&VfxDrawBright, &VfxDrawColored, &VfxDrawFaded, &VfxDrawPlain}) {
    method(At(kObject), kArgument);
  }
  EXPECT_TRUE(g_seen.copies.empty());
  EXPECT_TRUE(g_seen.draws.empty());
  EXPECT_EQ(ReadHostU32(kContextPtr), 0u);
}

// With a recorded layout, Bright sets bit 2 of the flag byte for 663 and 421 only, and
// Colored its four floats {3, 5, 0, 1}, each where the layout says, in the local context
// the handles are drawn in; after the draw the host's own context is current again and
// holds what it held.
TEST_F(VfxDrawTest, BrightsFlagAndColoredsFloatsGoWhereTheLayoutSaysInTheLocalContextOnly) {
  constexpr uint32_t kFlagsAt = 0x40, kColoredAt = 0x50;
  constexpr uint8_t kHostFlags = 0x81;
  const std::vector<float> kHostColored = {9.0f, 9.0f, 9.0f, 9.0f};
  layout_.brightFlagsAt = kFlagsAt;
  layout_.coloredAt = kColoredAt;
  g_layoutSeen = &layout_;
  vesk::test::Host(kContext)[kFlagsAt] = kHostFlags;
  std::memcpy(vesk::test::Host(kContext + kColoredAt), kHostColored.data(), 4 * sizeof(float));
  struct Case {
    DrawEntry method;
    uint32_t effectId;
    uint8_t flags;
    std::vector<float> colored;
  };
  const Case cases[] = {
      {&VfxDrawBright, 663, kHostFlags | 0x04, kHostColored},
      {&VfxDrawBright, 421, kHostFlags | 0x04, kHostColored},
      {&VfxDrawBright, 1274, kHostFlags, kHostColored},
      {&VfxDrawColored, 663, kHostFlags, {3.0f, 5.0f, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    g_seen = {};
    LayActor(c.effectId);
    c.method(At(kObject), kArgument);
    ASSERT_EQ(g_seen.flags.size(), 2u) << c.effectId;
    for (uint32_t h = 0; h < 2; ++h) {
      EXPECT_NE(g_seen.draws[3 * h + 2], At(kContext)) << c.effectId << ": drawn in the local context";
      EXPECT_EQ(g_seen.flags[h], c.flags) << c.effectId;
      EXPECT_EQ(g_seen.colored[h], c.colored) << c.effectId;
    }
    EXPECT_EQ(ReadHostU32(kContextPtr), At(kContext)) << c.effectId;
    EXPECT_EQ(vesk::test::Host(kContext)[kFlagsAt], kHostFlags) << c.effectId;
    std::vector<float> hostColored(4);
    std::memcpy(hostColored.data(), vesk::test::Host(kContext + kColoredAt), 4 * sizeof(float));
    EXPECT_EQ(hostColored, kHostColored) << c.effectId;
  }
  g_layoutSeen = nullptr;
}

TEST_F(VfxDrawTest, PlainDrawsBothHandlesInTheHostsOwnContext) {
  LayActor(1274);
  VfxDrawPlain(At(kObject), kArgument);
  EXPECT_TRUE(g_seen.copies.empty());
  EXPECT_EQ(g_seen.draws,
            (std::vector<uint32_t>{At(kObject) + 24, kArgument, At(kContext), At(kObject) + 32, kArgument, At(kContext)}));
}

TEST_F(VfxDrawTest, TheRenderMaskClearsTheHandlesItLeavesOutForTheDrawOnly) {
  const std::vector<uint32_t> laid = {kHandleA, 0, kHandleB, kPairB};
  struct Case {
    uint32_t effectId;
    const char* mask;
    std::vector<uint32_t> during;
  };
  const Case cases[] = {
      {363, "1", {kHandleA, 0, At(kEmptyHandle), 0}},
      {1264, "2", {At(kEmptyHandle), 0, kHandleB, kPairB}},
      {363, "0", {At(kEmptyHandle), 0, At(kEmptyHandle), 0}},
      {363, "3", laid},
      {501, "1", laid},  // not a spark effect
  };
  for (const Case& c : cases) {
    LayActor(c.effectId);
    Settings(std::string("[Sparks]\r\nRenderMask=") + c.mask + "\r\n");
    g_seen = {};
    EXPECT_EQ(VfxDrawSparks(At(kObject), kArgument), 0x5A5Au);
    EXPECT_EQ(g_seen.stock, (std::vector<uint32_t>{At(kObject), kArgument})) << c.effectId << " " << c.mask;
    EXPECT_EQ(g_seen.handles, c.during) << c.effectId << " " << c.mask;
    EXPECT_EQ(ActorHandles(), laid) << "put back after the draw";
  }
}

TEST_F(VfxDrawTest, TheDrawBudgetKeepsEveryKthStandardParticleAndEveryOtherKind) {
  // 100 standard particles, budget 32: k = ceil(100 / 32) = 4, so particles 0, 4, ... 96.
  LayActor(363, std::vector<bool>(100, true));
  Settings("[Sparks]\r\nDrawBudget=32\r\nRenderMask=1\r\n");
  VfxDrawSparks(At(kObject), kArgument);
  ASSERT_EQ(g_seen.lists.size(), 1u);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 100; i += 4) expected.push_back(Particle(i));
  EXPECT_EQ(g_seen.lists[0], expected);
  EXPECT_EQ(g_seen.handles[2], kHandleB) << "the budget draws instead of the mask";
  EXPECT_EQ(ActorHandles()[1], At(kLinks)) << "the list is the actor's again";

  // Two other particles between 40 standard ones (budget 32: k = 2) are all drawn.
  std::vector<bool> mixed(42, true);
  mixed[1] = mixed[2] = false;
  LayActor(1264, mixed);
  g_seen = {};
  VfxDrawSparks(At(kObject), kArgument);
  expected = {Particle(0), Particle(1), Particle(2)};
  for (uint32_t i = 4; i < 42; i += 2) expected.push_back(Particle(i));
  EXPECT_EQ(g_seen.lists[0], expected);
}

TEST_F(VfxDrawTest, TheBudgetDrawsTheWholeListWithinItOrOutsideItsRange) {
  struct Case {
    const char* budget;
    uint32_t particles;
  };
  // 32 over 32 fits; 31 and 513 are not budgets; 512 over 600 thins.
  const Case cases[] = {{"32", 32}, {"31", 100}, {"513", 600}};
  for (const Case& c : cases) {
    LayActor(363, std::vector<bool>(c.particles, true));
    Settings(std::string("[Sparks]\r\nDrawBudget=") + c.budget + "\r\n");
    g_seen = {};
    VfxDrawSparks(At(kObject), kArgument);
    ASSERT_EQ(g_seen.lists.size(), 1u);
    EXPECT_EQ(g_seen.lists[0].size(), c.particles) << c.budget;
  }
  LayActor(363, std::vector<bool>(600, true));
  Settings("[Sparks]\r\nDrawBudget=512\r\n");
  g_seen = {};
  VfxDrawSparks(At(kObject), kArgument);
  EXPECT_EQ(g_seen.lists[0].size(), 300u) << "k = ceil(600 / 512) = 2";

  // A list that does not end is the actor's own for the draw.
  LayActor(363, std::vector<bool>(600, true));
  WriteHostU32(kLinks + 12 * 599, At(kLinks));
  g_seen = {};
  VfxDrawSparks(At(kObject), kArgument);
  EXPECT_EQ(g_seen.handles[1], At(kLinks));
}

TEST_F(VfxDrawTest, TheHeadlightIsDrawnWithoutItsBillboardHandleUnlessAsked) {
  LayActor(1109);
  VfxDrawSparks(At(kObject), kArgument);
  EXPECT_EQ(g_seen.handles, (std::vector<uint32_t>{kHandleA, 0, At(kEmptyHandle), 0}));
  EXPECT_EQ(ActorHandles(), (std::vector<uint32_t>{kHandleA, 0, kHandleB, kPairB}));

  Settings("[Generic]\r\nHeadlightBillboards=1\r\n");
  g_seen = {};
  VfxDrawSparks(At(kObject), kArgument);
  EXPECT_EQ(g_seen.handles, (std::vector<uint32_t>{kHandleA, 0, kHandleB, kPairB}));
}

TEST_F(VfxDrawTest, WithoutARecordedLayoutEverySparkActorGoesToTheStockDrawAsItIs) {
  SetDrawLayoutForTest(nullptr);
  LayActor(1109);
  Settings("[Sparks]\r\nRenderMask=0\r\n");
  VfxDrawSparks(At(kObject), kArgument);
  EXPECT_EQ(g_seen.handles, (std::vector<uint32_t>{kHandleA, 0, kHandleB, kPairB}));
}

TEST_F(VfxDrawTest, TheFirstDrawOfAnIdInAModeIsLoggedOnce) {
  LayActor(686);
  VfxDrawPlain(At(kObject), kArgument);
  VfxDrawPlain(At(kObject), kArgument);
  int lines = 0;
  for (const std::string& line : Lines()) lines += line.rfind("CRM VFX v3 rendered event=686 mode=4 handles=", 0) == 0;
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace vfxtest
