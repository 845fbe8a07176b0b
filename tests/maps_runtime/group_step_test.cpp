// The effect actors' sine and cosine against a double reference, and the step of a
// group whose modules follow its frame.
#include <cmath>

#include "maps/extra_stages/runtime/group_step.h"
#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// ---- SinCosApprox

struct Pair {
  // Filled through the out-pointers of SinCosApprox.
  float sine, cosine;
};
Pair SinCos(float x) {
  Pair p{};
  SinCosApprox(x, &p.sine, &p.cosine);
  return p;
}

// Compares bit patterns, so the sine must be +0 rather than -0 and the cosine exactly 1.
TEST(SinCosApproxTest, ZeroIsExact) {
  const Pair p = SinCos(0.0f);
  EXPECT_EQ(FloatBits(p.sine), 0u);
  EXPECT_EQ(FloatBits(p.cosine), FloatBits(1.0f));
}

TEST(SinCosApproxTest, NearTheDoubleReference) {
  constexpr double kTolerance = 2e-5;  // the polynomials' own error at the band edges
  // Each edge is also tried at its float neighbours: nextafter toward 0 steps down and toward 2
  // steps up, since both edges lie between them.
  const float edges[] = {0.6683185f, 0.9083185f};
  std::vector<float> angles = {-1.5707964f, 6.2831855f, -7.0f, 0.1f, 1.0f, 2.0f, 3.0f, 3.5f, -2.5f, 5.0f, 12.0f};
  for (float edge : edges) {
    for (float x : {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 2.0f)}) {
      angles.push_back(x);
      // The negated angle checks the odd and even symmetry of sine and cosine; the angle plus a
      // half turn checks the edges again after reduction.
      angles.push_back(-x);
      angles.push_back(1.5707964f - x);  // the same edges reached from the cosine side
      angles.push_back(3.1415927f + x);
    }
  }
  for (float x : angles) {
    const Pair p = SinCos(x);
    // The float is widened before the reference is taken, so the reference has no single-precision
    // error of its own; the angle is printed on failure.
    EXPECT_NEAR(p.sine, std::sin(double{x}), kTolerance) << x;
    EXPECT_NEAR(p.cosine, std::cos(double{x}), kTolerance) << x;
  }
  // About minus a quarter turn the sine is held to 1e-6, far tighter than the band tolerance.
  const Pair down = SinCos(-1.5707964f);
  EXPECT_NEAR(down.sine, -1.0, 1e-6);
}

// A large angle is brought down by whole turns in single precision, whose rounding adds
// up: the reference is the double sine of that reduced angle.
TEST(SinCosApproxTest, LargeAngleAfterSinglePrecisionTurns) {
  // Repeats the reduction in float: 1e4 needs about 1591 subtractions, each rounded.
  float a = 1e4f;
  while (a >= 6.2831855f) a -= 6.2831855f;
  const Pair p = SinCos(1e4f);
  EXPECT_NEAR(p.sine, std::sin(double{a}), 2e-5);
  EXPECT_NEAR(p.cosine, std::cos(double{a}), 2e-5);
  // The loose bound against the true double sine shows how far the accumulated rounding drifts.
  EXPECT_NEAR(p.sine, std::sin(1e4), 0.05);
}

// ---- StepAttachedGroup

constexpr uint32_t kGroupAt = 0x1DA0000;
// Host addresses for the group's entry list and its modules, apart from the group itself.
constexpr uint32_t kEntriesAt = 0x1DA1000;
constexpr uint32_t kModulesAt = 0x1DA2000;
// Module i starts at kModulesAt + 0x200 × i.
constexpr uint32_t kModuleBytes = 0x200;
// The class word Lay writes into each accepted module's first word; a foreign module gets a
// different one.
constexpr uint32_t kModuleClass = 0x995AF4;

// Lets the planted plain functions record into the fixture's host.calls; set in SetUp.
std::vector<HostCall>* g_calls = nullptr;
// The vectors each module showed while the paired emitter ran.
std::vector<std::vector<float>> g_seen;

// Reads host memory directly through the 32-bit module address plus a byte offset.
float* Vec(uint32_t module, uint32_t at) { return reinterpret_cast<float*>(uintptr_t{module} + at); }

// Functions planted at the host's module step and emitter update, recording each call in place of
// the host.
struct GroupStand {
  // The host's step moves the module: its kept vectors are the moved ones.
  static void Step(uintptr_t module, uintptr_t record) {
    const auto* words = reinterpret_cast<const uint32_t*>(record);
    g_calls->push_back({host_fn::ModuleStep, module, {words[0], words[1], words[2]}});
    // Moves x by 0.5, so position x 1.1 becomes 1.6 and the test can check the module keeps the
    // moved value.
    Vec(static_cast<uint32_t>(module), 0x9C)[0] += 0.5f;
  }
  static void Update(uintptr_t emitter, uintptr_t record) {
    const auto* words = reinterpret_cast<const uint32_t*>(record);
    g_calls->push_back({console::GameEmitterUpdate, emitter, {words[0], words[1], words[2]}});
    // The emitter is group+8, so its word at +4 is the list head Lay writes at group+0x0C; each
    // entry's first word is the next entry and its word at +8 the module.
    for (uint32_t entry = *reinterpret_cast<const uint32_t*>(emitter + 4); entry != 0;
         entry = *reinterpret_cast<const uint32_t*>(uintptr_t{entry})) {
      const uint32_t module = *reinterpret_cast<const uint32_t*>(uintptr_t{entry} + 8);
      // Two snapshots per module in list order: position at 0x9C, then direction at 0x13C.
      g_seen.emplace_back(Vec(module, 0x9C), Vec(module, 0x9C) + 4);
      g_seen.emplace_back(Vec(module, 0x13C), Vec(module, 0x13C) + 4);
    }
  }
};

class GroupStepTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    g_calls = &host.calls;
    g_seen.clear();
    vesk::test::stages::PlantHostFunction(host_fn::ModuleStep, reinterpret_cast<const void*>(&GroupStand::Step));
    vesk::test::stages::PlantHostFunction(console::GameEmitterUpdate,
                                          reinterpret_cast<const void*>(&GroupStand::Update));
    // Clears the group's header words, including the list head at +0x0C.
    std::memset(vesk::test::Host(kGroupAt), 0, 100);
    // Rows 0 to 2 are the axes a module's x, y and z scale; the fourth column is zero.
    const float frame[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
    // Placed right after the 64-byte frame at +0x14.
    const float translation[4] = {10, 20, 30, 1};
    std::memcpy(vesk::test::Host(kGroupAt + 0x14), frame, sizeof frame);
    std::memcpy(vesk::test::Host(kGroupAt + 0x54), translation, sizeof translation);
  }
  static uint32_t Module(uint32_t i) { return Address(kModulesAt + kModuleBytes * i); }
  static uintptr_t Group() { return At(kGroupAt); }
  // count modules in the paired emitter's list, the given one of another class.
  static void Lay(uint32_t count, uint32_t foreign = 99) {
    // An empty group gets a null head, not a pointer to an unused entry.
    vesk::test::WriteHostU32(kGroupAt + 0x0C, count ? Address(kEntriesAt) : 0);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t entry = kEntriesAt + 12 * i;
      // Entries sit 12 bytes apart; the last one's link is zero to end the walk.
      vesk::test::WriteHostU32(entry, i + 1 < count ? Address(entry + 12) : 0);
      vesk::test::WriteHostU32(entry + 8, Module(i));
      const uint32_t module = kModulesAt + kModuleBytes * i;
      vesk::test::WriteHostU32(module, i == foreign ? Address(0x995A44) : Address(kModuleClass));
      const float position[4] = {1.1f, 1.0f, 1.0f, 5.0f};
      const float direction[4] = {1.0f, 0.0f, 2.0f, 7.0f};
      std::memcpy(vesk::test::Host(module + 0x9C), position, sizeof position);
      // The fourth components, 5 and 7, let the test check they are passed through unchanged.
      std::memcpy(vesk::test::Host(module + 0x13C), direction, sizeof direction);
    }
  }
  static constexpr uint32_t kStep[3] = {0x11, 0x22, 0x33};
};

TEST_F(GroupStepTest, ModulesSeeTheGroupFrameThenGetTheirVectorsBack) {
  Lay(2);
  ASSERT_TRUE(StepAttachedGroup(Group(), kStep));
  // Each module is stepped in list order with the record's third word zeroed, then the emitter
  // gets it with the first word zeroed.
  EXPECT_EQ(Calls(), (std::vector<HostCall>{{host_fn::ModuleStep, Module(0), {0x11, 0x22, 0}},
                                            {host_fn::ModuleStep, Module(1), {0x11, 0x22, 0}},
                                            {console::GameEmitterUpdate, Group() + 8, {0, 0x22, 0x33}}}));
  // position (1.6, 1, 1) after the host's step: 1.6 x (1,2,3) + (4,5,6) + (7,8,9) + (10,20,30);
  // direction (1, 0, 2): (1,2,3) + 2 x (7,8,9); the fourth components untouched.
  const std::vector<float> position = {1.6f * 1 + 4 + 7 + 10, 1.6f * 2 + 5 + 8 + 20, 1.6f * 3 + 6 + 9 + 30, 5.0f};
  const std::vector<float> direction = {15.0f, 18.0f, 21.0f, 7.0f};
  // Two vectors per module, and two modules.
  ASSERT_EQ(g_seen.size(), 4u);
  for (uint32_t i = 0; i < 2; ++i) {
    for (uint32_t k = 0; k < 4; ++k) {
      // The position is a sum of floats, so it is compared within ULPs; the direction's values are
      // whole numbers and compared exactly.
      EXPECT_FLOAT_EQ(g_seen[2 * i][k], position[k]) << i << k;
      EXPECT_EQ(g_seen[2 * i + 1][k], direction[k]) << i << k;
    }
    // After the emitter ran, each module holds its own moved position again, not the framed one.
    const float kept[4] = {1.1f + 0.5f, 1.0f, 1.0f, 5.0f};
    EXPECT_EQ(std::memcmp(Vec(Module(i), 0x9C), kept, sizeof kept), 0) << i;
    const float direction0[4] = {1.0f, 0.0f, 2.0f, 7.0f};
    EXPECT_EQ(std::memcmp(Vec(Module(i), 0x13C), direction0, sizeof direction0), 0) << i;
  }
}

// Eight modules are the most a group may have; with nine the step is refused before any host call.
TEST_F(GroupStepTest, EightModulesStepNineDoNot) {
  Lay(8);
  EXPECT_TRUE(StepAttachedGroup(Group(), kStep));
  EXPECT_EQ(host.CallsOf(host_fn::ModuleStep).size(), 8u);
  // Called here only to empty the record of the eight-module run.
  Calls();
  Lay(9);
  EXPECT_FALSE(StepAttachedGroup(Group(), kStep));
  EXPECT_TRUE(Calls().empty());
}

// Module 2 has the foreign class; module 0's unchanged position shows that no module was framed
// before the refusal.
TEST_F(GroupStepTest, AModuleOfAnotherClassStopsTheStep) {
  Lay(3, 2);
  EXPECT_FALSE(StepAttachedGroup(Group(), kStep));
  EXPECT_TRUE(Calls().empty());
  const float position[4] = {1.1f, 1.0f, 1.0f, 5.0f};
  EXPECT_EQ(std::memcmp(Vec(Module(0), 0x9C), position, sizeof position), 0);
}

// With no modules the emitter still runs with the same record.
TEST_F(GroupStepTest, EmptyGroupStepsOnlyItsEmitter) {
  Lay(0);
  EXPECT_TRUE(StepAttachedGroup(Group(), kStep));
  EXPECT_EQ(Calls(), (std::vector<HostCall>{{console::GameEmitterUpdate, Group() + 8, {0, 0x22, 0x33}}}));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
