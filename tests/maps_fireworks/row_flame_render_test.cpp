// The row flames' draw on the fake host: each module class of the first list reaches its
// host builder with the module position in actor space (p') and its matrix times the
// actor transform (M'), worked out here by hand; other classes and idle modules are not
// drawn; the render context is swapped and put back.
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/matrix4.h"
#include "maps/extra_stages/effects/fireworks_flames.h"
#include "tests/maps_effects/effects_fixture.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

using vesk::test::WriteHostU32;

// Fake actor object: SetUp writes its transform rows at +0x50 and its position at +0x90, and
// Modules stores the first list's head at +0x1C.
constexpr uint32_t kObjectAt = 0x1F60000;
// Module i sits at kModulesAt + 0x100 * i, the same offset Module() returns.
constexpr uint32_t kModulesAt = 0x1F61000;  // 0x100 bytes each
// Links are 12 bytes each: the next link, a zero word, then the module's address.
constexpr uint32_t kLinksAt = 0x1F68000;
// Holds kM; MatrixCallback returns this address for every module, so each module gets the same M.
constexpr uint32_t kMatrixAt = 0x1F69000;
constexpr uint32_t kCallbackAt = 0x1F6A000;  // the modules' matrix callback
// Passed to the render and expected as the first word that each draw fake records.
constexpr uint32_t kArgument = 0x7A7A;
// SetUp stores this in GameEffectSystemPtr, and the render must leave it there when it returns.
constexpr uint32_t kContext = 0x5150;

// Host offsets as the test reads the host.
constexpr uint32_t kQuadBuild = 0x4CC30, kQuadDraw = 0x23210, kPhysics = 0x23540;
// kSpriteA and kSpriteB are the slot B builders; each build there is followed by a kConvert call,
// then a kSpriteDraw call.
constexpr uint32_t kSpriteA = 0x21300, kSpriteB = 0x20E20, kConvert = 0x21110, kSpriteDraw = 0x7C0710;

// The actor: transform rows and position.
constexpr float kTransform[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 100, 200, 300, 1};
// The w of 0.5 adds to the module's 0.25, giving kPlaced's 0.75.
constexpr float kActorPosition[4] = {10, 20, 30, 0.5f};
// Every module: position p, its callback's matrix M (a translation).
constexpr float kModulePosition[4] = {1, 2, 3, 0.25f};
// A translation by (4, 5, 6), so M x T keeps T's first three rows and changes only the last.
constexpr float kM[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
// By hand: p' = p.x R0 + p.y R1 + p.z R2 + P; w = p.w + P.w. M' = M x T.
const std::vector<float> kPlaced = {8, 21, 36, 0.75f};
// Traced: p' = (0,1,0,0) + (-2,0,0,0) + (0,0,6,0) + (10,20,30) = (8,21,36), with w = 0.25 + 0.5;
// row 3 of M x T = 4 R0 + 5 R1 + 6 R2 + R3 = (0,4,0,0) + (-5,0,0,0) + (0,0,12,0) + (100,200,300,1)
// = (95,204,312,1).
const std::vector<float> kMT = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 95, 204, 312, 1};
// The module matrix with no actor transform applied, which the test expects for the kSpriteB
// builder.
const std::vector<float> kMOnly(kM, kM + 16);

// One fake host call, kept in call order; builders fill self, position, matrix and size, and the
// other fakes fill function and extra, with Physics also filling position.
struct Drawn {
  uint32_t function;
  uint32_t self;
  std::vector<float> position;
  std::vector<float> matrix;
  uint32_t sizeWord;
  float size;
  std::vector<uint32_t> extra;  // what the draw calls received
};
std::vector<Drawn> g_drawn;
// The a, b, c and word arguments of each matrix callback call, in call order.
std::vector<std::vector<uint32_t>> g_callbacks;

// Turns a real pointer into a host offset so it can be compared with offsets built from
// kModulesAt.
uint32_t Low(uintptr_t value) { return static_cast<uint32_t>(value - vesk::HostBase()); }

// Fake builder, with one instance per builder offset so the record names which builder was called;
// copies the 4-float position and the 16-float matrix it receives.
template <uint32_t Id>
void Build(uintptr_t self, uintptr_t record, uintptr_t position, uintptr_t matrix, uintptr_t size) {
  const auto* p = reinterpret_cast<const float*>(position);
  const auto* m = reinterpret_cast<const float*>(matrix);
  uint32_t word;
  float value;
  // The size argument points at a word, then a float; the tests expect 7 and 3.0, which are the
  // module's 7 at +0x18 and its 1.5 at +0x1C times the 2.0 that Modules writes at +0x10.
  std::memcpy(&word, reinterpret_cast<const void*>(size), 4);
  std::memcpy(&value, reinterpret_cast<const void*>(size + 4), 4);
  g_drawn.push_back({Id, Low(self), {p, p + 4}, {m, m + 16}, word, value, {}});
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  // Fills the record with the bytes 1 to 68, so the draw that follows can be checked to receive
  // exactly this record.
  for (uint32_t i = 0; i < 68; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
}

// 68 bytes passed by value, matching the record that Build fills.
struct Quad {
  uint8_t bytes[68];
};
// Logs the argument, then each of the 68 bytes as its own word.
void QuadDraw(uint32_t argument, Quad record) {
  std::vector<uint32_t> extra = {argument};
  extra.insert(extra.end(), record.bytes, record.bytes + 68);
  g_drawn.push_back({kQuadDraw, 0, {}, {}, 0, 0, extra});
}

// Reads the position from the copy's +0x30, where a module keeps p, and logs the copy's first 46
// words after the argument.
void Physics(uintptr_t copy, uint32_t argument) {
  const auto* p = reinterpret_cast<const float*>(copy + 0x30);
  std::vector<uint32_t> extra = {argument};
  for (uint32_t at = 0; at < 184; at += 4) extra.push_back(*reinterpret_cast<const uint32_t*>(copy + at));
  g_drawn.push_back({kPhysics, 0, {p, p + 4}, {}, 0, 0, extra});
}

// Logs the record's last byte (68, from Build's fill) and fills 72 converted bytes with 0xC7 for
// SpriteDraw to read back.
void Convert(uintptr_t converted, uintptr_t record) {
  g_drawn.push_back({kConvert, 0, {}, {}, 0, 0, {reinterpret_cast<const uint8_t*>(record)[67]}});
  std::memset(reinterpret_cast<void*>(converted), 0xC7, 72);
}

// Logs the first converted word and the word behind minusZero; 0x80000000 is the bit pattern of
// -0.0f.
void SpriteDraw(uint32_t argument, uintptr_t converted, uint32_t zero, uintptr_t minusZero) {
  g_drawn.push_back({kSpriteDraw, 0, {}, {}, 0, 0,
                     {argument, *reinterpret_cast<const uint32_t*>(converted), zero,
                      *reinterpret_cast<const uint32_t*>(minusZero)}});
}

// Ignores its first argument and returns the host address of the kM copy.
uint32_t MatrixCallback(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t word) {
  g_callbacks.push_back({a, b, c, word});
  return FakeConsoleHost::Address(kMatrixAt);
}

class RowFlameRenderTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kQuadBuild, reinterpret_cast<const void*>(&Build<kQuadBuild>));
    PlantHostFunction(kSpriteA, reinterpret_cast<const void*>(&Build<kSpriteA>));
    PlantHostFunction(kSpriteB, reinterpret_cast<const void*>(&Build<kSpriteB>));
    PlantHostFunction(kQuadDraw, reinterpret_cast<const void*>(&QuadDraw));
    PlantHostFunction(kPhysics, reinterpret_cast<const void*>(&Physics));
    PlantHostFunction(kConvert, reinterpret_cast<const void*>(&Convert));
    PlantHostFunction(kSpriteDraw, reinterpret_cast<const void*>(&SpriteDraw));
    PlantHostFunction(kCallbackAt, reinterpret_cast<const void*>(&MatrixCallback));
    // Zeroing 0xA0 bytes leaves the first list's head at +0x1C empty until Modules runs.
    std::memset(vesk::test::Host(kObjectAt), 0, 0xA0);
    std::memcpy(vesk::test::Host(kObjectAt + 0x50), kTransform, sizeof kTransform);
    std::memcpy(vesk::test::Host(kObjectAt + 0x90), kActorPosition, sizeof kActorPosition);
    std::memcpy(vesk::test::Host(kMatrixAt), kM, sizeof kM);
    WriteHostU32(console::GameEffectSystemPtr, kContext);
    g_drawn.clear();
    g_callbacks.clear();
  }
  void TearDown() override {
    // Clears the effect system pointer so that no later test starts with this one's context.
    WriteHostU32(console::GameEffectSystemPtr, 0);
    EffectsTest::TearDown();
  }
  // The first list: modules of these classes (host offsets), in order; active unless
  // listed idle.
  void Modules(const std::vector<uint32_t>& classes, const std::vector<bool>& idle = {}) {
    uint32_t next = 0;
    // The modules are built from the last down, so each link's next is the link of the module
    // after it; the head ends as module 0's link, and the list runs in index order.
    for (size_t i = classes.size(); i-- > 0;) {
      const uint32_t module = kModulesAt + 0x100 * static_cast<uint32_t>(i);
      std::memset(vesk::test::Host(module), 0, 0x100);
      // Marks the words from 0x20 to 0xFC with 0xA0000000 plus their offset, so each word of a
      // copy can be told apart.
      for (uint32_t at = 0x20; at < 0x100; at += 4) WriteHostU32(module + at, 0xA0000000 + at);
      WriteHostU32(module, Address(classes[i]));
      // The word at +4 is the active flag: 0 for idle modules and 1 otherwise, including modules
      // past the end of idle.
      WriteHostU32(module + 0x04, i < idle.size() && idle[i] ? 0 : 1);
      WriteHostU32(module + 0x08, Address(kCallbackAt));
      // The word 0x55 comes back as the callback's last argument.
      WriteHostU32(module + 0x0C, 0x55);
      const float scale = 2.0f, size = 1.5f;
      std::memcpy(vesk::test::Host(module + 0x10), &scale, 4);
      WriteHostU32(module + 0x18, 7);
      std::memcpy(vesk::test::Host(module + 0x1C), &size, 4);
      std::memcpy(vesk::test::Host(module + 0x30), kModulePosition, sizeof kModulePosition);
      const uint32_t link = kLinksAt + 12 * static_cast<uint32_t>(i);
      WriteHostU32(link, next);
      WriteHostU32(link + 4, 0);
      WriteHostU32(link + 8, Address(module));
      next = Address(link);
    }
    WriteHostU32(kObjectAt + 0x1C, next);
  }
  static uint32_t Module(uint32_t i) { return kModulesAt + 0x100 * i; }
  static uintptr_t Object() { return At(kObjectAt); }
};

// Six modules, the sixth idle and of the same class as the second; the test expects a build and a
// quad draw for each of the first three, then one physics copy, for seven records.
TEST_F(RowFlameRenderTest, SlotADrawsItsFourClassesInActorSpace) {
  Modules({0x98E544, 0x96DDDC, 0x995A44, 0x96CE78, 0x96CE98, 0x96DDDC}, {false, false, false, false, false, true});
  RowFlameRenderA(Object(), kArgument);
  ASSERT_EQ(g_drawn.size(), 7u);
  // The self handed to each builder is a field inside its module: +0xB4 for the first class and
  // +0xB0 for the next two.
  const uint32_t builders[3] = {Module(0) + 0xB4, Module(1) + 0xB0, Module(2) + 0xB0};
  for (uint32_t i = 0; i < 3; ++i) {
    const Drawn& built = g_drawn[2 * i];
    EXPECT_EQ(built.function, kQuadBuild) << i;
    EXPECT_EQ(built.self, builders[i]) << i;
    EXPECT_EQ(built.position, kPlaced) << i;
    EXPECT_EQ(built.matrix, kMT) << i;
    EXPECT_EQ(built.sizeWord, 7u);
    EXPECT_EQ(built.size, 3.0f);
    const Drawn& draw = g_drawn[2 * i + 1];
    ASSERT_EQ(draw.function, kQuadDraw) << i;
    std::vector<uint32_t> expected = {kArgument};
    // Build's bytes 1 to 68 follow kArgument.
    for (uint32_t b = 1; b <= 68; ++b) expected.push_back(b);
    EXPECT_EQ(draw.extra, expected) << "the built record, by value";
    // Each callback got addresses inside its own module, +0x80, +0x60 and +0x90, along with the
    // module's word 0x55.
    EXPECT_EQ(g_callbacks[i], (std::vector<uint32_t>{Address(Module(i) + 0x80), Address(Module(i) + 0x60),
                                                     Address(Module(i) + 0x90), 0x55}));
  }
  // The copied module: p' in the copy, the rest as the module.
  const Drawn& copied = g_drawn[6];
  EXPECT_EQ(copied.function, kPhysics);
  EXPECT_EQ(copied.position, kPlaced);
  EXPECT_EQ(copied.extra[0], kArgument);
  // The copy keeps every marker word from 0x20 on, except 0x30 to 0x3F, where p' replaced p;
  // extra[0] is the argument, so the word at offset at sits at index 1 + at / 4.
  for (uint32_t at = 0x20; at < 184; at += 4) {
    if (at >= 0x30 && at < 0x40) continue;
    EXPECT_EQ(copied.extra[1 + at / 4], 0xA0000000 + at) << at;
  }
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameEffectSystemPtr), kContext) << "put back";
  // GameEffectCall1 is expected once for the whole render, not once per module.
  EXPECT_EQ(host.CallsOf(console::GameEffectCall1).size(), 1u);
}

// Four modules; the first two each make a build, a convert and a sprite draw (six records), and
// the others make none.
TEST_F(RowFlameRenderTest, SlotBDrawsItsTwoSpriteClasses) {
  Modules({0x96CE98, 0x96CF60, 0x98E544, 0x96CE78});
  RowFlameRenderB(Object(), kArgument);
  ASSERT_EQ(g_drawn.size(), 6u);
  const struct {
    uint32_t builder;
    const std::vector<float>& matrix;
  } expected[] = {{kSpriteA, kMT}, {kSpriteB, kMOnly}};
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(g_drawn[3 * i].function, expected[i].builder) << i;
    EXPECT_EQ(g_drawn[3 * i].self, Module(i) + 0xC0) << i;
    EXPECT_EQ(g_drawn[3 * i].position, kPlaced) << i;
    EXPECT_EQ(g_drawn[3 * i].matrix, expected[i].matrix) << i;
    EXPECT_EQ(g_drawn[3 * i + 1].function, kConvert);
    EXPECT_EQ(g_drawn[3 * i + 1].extra, (std::vector<uint32_t>{68})) << "the built record converted";
    EXPECT_EQ(g_drawn[3 * i + 2].function, kSpriteDraw);
    EXPECT_EQ(g_drawn[3 * i + 2].extra, (std::vector<uint32_t>{kArgument, 0xC7C7C7C7, 0, 0x80000000}));
    // Slot B's third callback argument is the module's +0xA0, where slot A's was +0x90.
    EXPECT_EQ(g_callbacks[i][2], Address(Module(i) + 0xA0));
  }
}

// With GameEffectSystemPtr at zero, the render draws nothing and never calls GameEffectCall1.
TEST_F(RowFlameRenderTest, NothingIsDrawnWithoutTheEffectSystem) {
  Modules({0x96DDDC});
  WriteHostU32(console::GameEffectSystemPtr, 0);
  RowFlameRenderA(Object(), kArgument);
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_TRUE(host.CallsOf(console::GameEffectCall1).empty());
}

TEST(MultiplyMatrix4Test, RowVectorsProduct) {
  const float a[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
  const float b[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1};
  float out[16];
  // Row-vector product out = a x b: row i of out is the sum over k of a[i][k] times row k of b.
  MultiplyMatrix4(out, a, b);
  // Row 0: 1 x (2,0,0,0) + 2 x (0,3,0,0); row 3: 3 x (2,0,0,0) + (1,1,1,1).
  const float expected[16] = {2, 6, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 1, 1, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
