// The kind-1 scene effect: what a spawn builds and binds, when it gives up, how its life
// and fade run, the alpha it draws with, and where its groups stand around the node.
#include <cmath>
#include <limits>
#include <random>

#include "tests/maps_scene_effects/scene_fixture.h"

namespace TarnMaps::ExtraStages::scene_test {
namespace {

// The actor block's size, and the only allocation a spawn is expected to make.
constexpr uint32_t kBlock = 356;
// The three group offsets are 0x64 apart. Each group has its 16-float frame at +0x14 and its
// 4-float position at +0x54.
constexpr uint32_t kGroups[3] = {0x18, 0x7C, 0xE0};
// Converts degrees to radians for the oracle.
constexpr double kPiDegrees = 3.14159265358979 / 180.0;

TEST_F(SceneTest, AForcedSpawnBindsEveryGroupThroughCopiesAAndBAndLinksALiveActor) {
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(AllocationSizes(), std::vector<uint32_t>{kBlock});
  const std::vector<HostCall> constructed = host.CallsOf(console::GameEffectConstruct);
  ASSERT_EQ(constructed.size(), 1u);
  // The construct call receives node 1 and these two fixed words.
  EXPECT_EQ(constructed[0].args, (std::vector<uintptr_t>{Node(1), 0xFFFFFFF9u, 0}));
  // Element 9, once under each module table per group, groups 0, 1, 2 in order.
  EXPECT_EQ(g_bank.views, (std::vector<View>(6, View{9, {}})));
  // Each group is bound once through copy A and then once through copy B.
  EXPECT_EQ(g_world.bindCopies, (std::vector<char>{'A', 'B', 'A', 'B', 'A', 'B'}));
  std::vector<uint32_t> targets;
  // Both bindings of a group target the same address, the group's start inside the actor.
  for (uint32_t group : kGroups) targets.insert(targets.end(), 2, static_cast<uint32_t>(object + group));
  EXPECT_EQ(g_world.bindTargets, targets);

  EXPECT_EQ(W(object, 0x04), 1u);                         // alive
  EXPECT_EQ(W(object, 0x10), 0xFFFFFFF8u);                // header word -8
  EXPECT_EQ(W(object, 0x144), static_cast<uint32_t>(HostObject()));
  EXPECT_EQ(W(object, 0x148), 1u);                        // forced
  EXPECT_EQ(F(object, 0x14C), 0.0f);                      // no life count
  EXPECT_EQ(F(object, 0x150), -1.0f);                     // not fading
  EXPECT_EQ(W(object, 0x154), 0x7FC00000u);               // no alpha override
  const EffectClassTable& table = SceneEffectClass(1);
  EXPECT_EQ(W(object, 0), Word(&table));
  EXPECT_EQ(table.slots[0], Word(reinterpret_cast<const void*>(&DestroySceneActor1)));
  EXPECT_EQ(table.slots[1], Word(reinterpret_cast<const void*>(&UpdateSceneActor1)));
  EXPECT_EQ(table.slots[2], Word(reinterpret_cast<const void*>(&RenderSceneActor1)));
  EXPECT_EQ(table.slots[5], Word(reinterpret_cast<const void*>(&FadeSceneActor1)));
  // Slot 3 is left at the host's base entry, while slots 0, 1, 2 and 5 are replaced.
  EXPECT_EQ(table.slots[3], console::kHostSlotBase + 3);
}

TEST_F(SceneTest, WithoutTheScenePackedNameAnEmptyActorIsLinkedWithAliveZero) {
  // A null key table means the name lookup is skipped. The actor is linked with no bank lookup and
  // no bindings.
  SetEffectKeysForTest(nullptr);  // the shipped key table: the name is not recorded
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  EXPECT_TRUE(host.CallsOf(console::GameEffectBankFind).empty());
  EXPECT_TRUE(g_world.bindTargets.empty());
  EXPECT_EQ(W(object, 0x04), 0u);
  EXPECT_EQ(W(object, 0x10), 0xFFFFFFF8u);
  // The word at +4 of each group stays 0 because no module was bound to it.
  for (uint32_t group : kGroups) EXPECT_EQ(W(object, group + 4), 0u);
}

TEST_F(SceneTest, SpawnsThatGiveUp) {
  enum Arrange { kSwitchesOff, kNoModel, kNineElements, kStrideZero, kCopiesRefused };
  const struct {
    const char* name;
    Arrange arrange;
    bool allocated;  // the block was taken, then freed
  } cases[] = {
      {"both switches off", kSwitchesOff, false},
      {"no model from the node or the owner", kNoModel, false},
      {"a definition of nine elements", kNineElements, true},
      {"a definition of stride zero", kStrideZero, true},
      {"the routine copies refused", kCopiesRefused, true},
  };
  // Saved so the no-model case can restore the owner record for the following cases.
  const uint32_t ownerRecord = vesk::test::ReadHostU32(kHostAt + 0x0C);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.arrange) {
      case kSwitchesOff: Settings(""); break;
      case kNoModel:
        host.answers.models.clear();
        vesk::test::WriteHostU32(kHostAt + 0x0C, 0);
        break;
      case kNineElements: Definitions(9); break;
      case kStrideZero: vesk::test::WriteHostU32(kDefinition + 0x1C, 0); break;
      case kCopiesRefused:
        SetSceneRoutinesForTest(nullptr);
        vesk::test::WriteHostU32(0xCB3A70, 0);  // the host's module table differs
        break;
    }
    host.TakeCalls();
    EXPECT_EQ(Spawn(1), 0u);
    EXPECT_TRUE(host.CallsOf(console::GameEffectConstruct).empty());
    // Failures before the allocation take nothing. Failures after it free exactly the one block
    // they took.
    EXPECT_EQ(AllocationSizes().size(), c.allocated ? 1u : 0u);
    EXPECT_EQ(host.CallsOf(console::GameFree).size(), c.allocated ? 1u : 0u);
    // Restores every default so the next case fails only because of its own arrangement. Ten
    // elements is the count that the passing spawns use.
    Settings("TITAN_TextureEffects=1\r\n");
    host.answers.models = {{Node(1), kModel}};
    vesk::test::WriteHostU32(kHostAt + 0x0C, ownerRecord);
    Definitions(10);
    SetSceneRoutinesForTest(&copies_);
  }
}

TEST_F(SceneTest, ARefusedBindingDestroysTheHalfBuiltActor) {
  // Views are counted 0..5, two per group, so index 3 is group 1's second binding.
  g_bank.refuseView = 3;  // group 1's second binding
  EXPECT_EQ(Spawn(1), 0u);
  // Tearing down the half-built actor stops six emitters, then destructs and frees it once each.
  EXPECT_EQ(host.CallsOf(console::GameEmitterStop).size(), 6u);
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 1u);
  EXPECT_EQ(host.CallsOf(console::GameFree).size(), 1u);
}

// The oracle of the unforced draws: fractions float(r) 2^-32 below 1 from the standard
// generator seeded by the folded host words; the mask 9 f (again while 0), the life 61 f + 60.
struct Draw {
  uint32_t mask;
  float life;
};
// Draws in the same order the actor does: the mask first, redrawn while it is 0, then the life.
Draw ExpectedDraw(std::mt19937& reference) {
  auto fraction = [&reference] {
    for (;;) {
      // A float keeps only 24 bits, so values of r near 2^32 round to 1.0f. The loop draws again
      // in that case to keep the fraction below 1.
      const float f = static_cast<float>(reference()) * 0x1p-32f;
      if (f < 1.0f) return f;
    }
  };
  uint32_t mask = 0;
  while (mask == 0) mask = static_cast<uint32_t>(9.0f * fraction());
  // 61f + 60 stays below 121 and truncates, so a life is a whole number from 60 to 120.
  return {mask, static_cast<float>(static_cast<uint32_t>(61.0f * fraction() + 60.0f))};
}

TEST_F(SceneTest, UnforcedSpawnsTakeTheirGroupsAndLivesFromTheSceneGenerator) {
  const uint32_t words[4] = {0x0BADF00D, 0x12345678, 0, 0xFFFFFFFF};
  vesk::test::WriteHost(0x1087AB0, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words),
                                                        reinterpret_cast<const uint8_t*>(words) + 16));
  // The generator is reset so that it reseeds from the four words just written.
  ResetSceneRandomForTest();
  uint64_t h = 0x54495441;
  // Each word is xored in and multiplied by 0x01000193, keeping only 32 bits.
  for (uint32_t w : words) h = ((h ^ w) * 0x01000193ull) & 0xFFFFFFFFull;
  std::mt19937 reference(static_cast<uint32_t>(h));
  uint32_t seen = 0;
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    // The expected draw is computed before the spawn, so the reference generator stays in step
    // with the scene generator.
    const Draw expected = ExpectedDraw(reference);
    g_world.bindTargets.clear();
    const uintptr_t object = Spawn(0);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(F(object, 0x14C), expected.life);
    std::vector<uint32_t> targets;
    for (uint32_t g = 0; g < 3; ++g) {
      // Group g is bound only when bit g of the mask is set. A mask of 8 sets none of bits 0..2.
      if ((expected.mask & (1u << g)) == 0) continue;
      targets.insert(targets.end(), 2, static_cast<uint32_t>(object + kGroups[g]));
    }
    EXPECT_EQ(g_world.bindTargets, targets);
    EXPECT_EQ(W(object, 0x04), targets.empty() ? 0u : 1u);  // mask 8: linked without modules
    seen |= 1u << expected.mask;
  }
  EXPECT_NE(seen & (1u << 8), 0u) << "the draws should meet a mask of 8 at least once";
}

TEST_F(SceneTest, AForcedActorNeverFadesByItselfUntilSlotFiveStartsTheFade) {
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  // A forced actor ignores life entirely, so 500 steps later it is still alive and at full alpha.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(Step(object, 1.0f), 1u) << i;
  EXPECT_EQ(F(object, 0x150), -1.0f);
  EXPECT_EQ(DrawnAlpha(object), 1.0f);
  // Slot five starts a 20-unit fade. Steps 1..19 keep the actor alive and the twentieth returns 0.
  FadeSceneActor1(object, 0);
  EXPECT_EQ(F(object, 0x150), 20.0f);
  for (int i = 1; i < 20; ++i) ASSERT_EQ(Step(object, 1.0f), 1u) << i;
  EXPECT_EQ(Step(object, 1.0f), 0u);
}

TEST_F(SceneTest, ALifeOfSixtyFadesLinearlyOverTwentyUnitsThenTheActorDies) {
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  PutF(object, 0x14C, 60.0f);
  std::memset(reinterpret_cast<void*>(object + 0x148), 0, 4);  // unforced
  for (int k = 1; k <= 59; ++k) {
    ASSERT_EQ(Step(object, 1.0f), 1u) << k;
    ASSERT_EQ(DrawnAlpha(object), 1.0f) << k;
  }
  // Step k draws at (80 - k) / 20: k = 60 gives 1.0 and k = 79 gives 0.05. Step 80 ends the actor.
  for (int k = 60; k <= 79; ++k) {
    ASSERT_EQ(Step(object, 1.0f), 1u) << k;
    EXPECT_NEAR(DrawnAlpha(object), (80 - k) / 20.0f, 1e-6f) << k;
  }
  EXPECT_EQ(Step(object, 1.0f), 0u);
  // Update alone does not destroy anything, so group 0's module word at +4 is still set.
  EXPECT_NE(W(object + 0x18, 4), 0u) << "the modules remain";
}

TEST_F(SceneTest, TheDrawAlphaFollowsTheScenesObjectAndTheOverride) {
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  // Alpha is the override when it is finite, otherwise the scene object's value when all three
  // links exist, otherwise 1. It is scaled by fade/20 while fade is not negative: 0.5 × 10/20 =
  // 0.25, and 1 × 15/20 = 0.75.
  const struct {
    const char* name;
    uint32_t scenePtr, stageRecord, sceneObject;
    uint32_t override;
    float fade;
    float alpha;
  } cases[] = {
      {"no stage scene", 0, 1, 1, 0x7FC00000, -1.0f, 1.0f},
      {"no scene record", 1, 0, 1, 0x7FC00000, -1.0f, 1.0f},
      {"no scene object", 1, 1, 0, 0x7FC00000, -1.0f, 1.0f},
      {"no scene object, fading", 1, 1, 0, 0x7FC00000, 5.0f, 0.25f},
      {"the scene's fade", 1, 1, 1, 0x7FC00000, -1.0f, 0.5f},
      {"the scene's fade, fading", 1, 1, 1, 0x7FC00000, 10.0f, 0.25f},
      {"an override", 1, 1, 1, 0x3E800000, -1.0f, 0.25f},     // 0.25
      {"an override, fading", 0, 0, 0, 0x3F800000, 15.0f, 0.75f},
      {"an infinite override", 0, 0, 0, 0x7F800000, -1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vesk::test::WriteHostU32(kStageScenePtr, c.scenePtr);
    vesk::test::WriteHostU32(kStageAt + 0x2C, c.stageRecord != 0 ? Address(kRecordAt) : 0);
    vesk::test::WriteHostU32(kRecordAt + 0xE8, c.sceneObject != 0 ? Address(kSceneObjectAt) : 0);
    std::memcpy(reinterpret_cast<void*>(object + 0x154), &c.override, 4);
    PutF(object, 0x150, c.fade);
    EXPECT_EQ(DrawnAlpha(object), c.alpha);
  }
}

TEST_F(SceneTest, RenderingPutsTheEffectSystemPointerBackAndSkipsWithoutIt) {
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(DrawnAlpha(object), 1.0f);
  EXPECT_EQ(g_world.plainDraws.size(), 6u);  // two modules a group
  // Rendering leaves the effect-system word at the context address.
  EXPECT_EQ(vesk::test::ReadHostU32(0xEC8F98), Address(kContextAt));
  vesk::test::WriteHostU32(0xEC8F98, 0);
  // With that word zero the render draws nothing and the fixture reports NaN. The word stays zero.
  EXPECT_TRUE(std::isnan(DrawnAlpha(object)));
  EXPECT_EQ(vesk::test::ReadHostU32(0xEC8F98), 0u);
}

// R by the group's angles, in double precision (the oracle).
void Turn(double a, double b, double r[16]) {
  const double sa = std::sin(a * kPiDegrees), ca = std::cos(a * kPiDegrees);
  const double sb = std::sin(b * kPiDegrees), cb = std::cos(b * kPiDegrees);
  const double rows[16] = {ca * sb, -sa, ca * cb, 0, -sa * sb, -ca, -sa * cb, 0, cb, 0, -sb, 0, 0, 0, 0, 1};
  std::copy(rows, rows + 16, r);
}

TEST_F(SceneTest, WithTheIdentityNodeTheGroupFramesAreTheirTurnsAndStandAtTheSwappedOffsets) {
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  const struct {
    double offset[3], a, b;
  } groups[3] = {{{1.9, 0.5, 3.0}, -14.19, 129.84},
                 {{1.9, -1.1, 3.0}, -14.51, 130.09},
                 {{-1.9, -1.1, 3.3}, -16.35, 221.09}};
  for (uint32_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    double r[16];
    Turn(groups[g].a, groups[g].b, r);
    // With the identity node, a group's frame at +0x14 is exactly its turn.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(F(object + kGroups[g], 0x14 + 4 * i), r[i], 1e-4) << i;
    // P + o S with S's rows (0, 0, 1), (0, -1, 0), (1, 0, 0): (1 + o.z, 2 - o.y, 3 + o.x), w = P.w.
    const double* o = groups[g].offset;
    const double expected[4] = {1 + o[2], 2 - o[1], 3 + o[0], 1};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(F(object + kGroups[g], 0x54 + 4 * i), expected[i], 1e-5) << i;
  }
}

TEST_F(SceneTest, TheNodesTurnAndScaleReachTheFramesAndOffsetsThroughTheSwap) {
  // N: a half-turn about y and twice the size, then moved: rows (-2, 0, 0, 0), (0, 2, 0, 0),
  // (0, 0, -2, 0), (4, 5, 6, 1); P = (1, 2, 3, 1).
  const float n[16] = {-2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 4, 5, 6, 1};
  // Set before the spawn, because the group frames and positions are computed while the actor is
  // built.
  std::memcpy(g_world.nodeFrame, n, sizeof n);
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  // S N S = diag(-2, 2, -2) with the translation row swapped to (6, -5, 4, 1).
  double r[16];
  Turn(-14.19, 129.84, r);
  const double sns[16] = {-2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 6, -5, 4, 1};
  for (uint32_t row = 0; row < 4; ++row) {
    for (uint32_t col = 0; col < 4; ++col) {
      double v = 0;
      // Row of S N S times column of the turn gives the expected frame entry.
      for (uint32_t k = 0; k < 4; ++k) v += sns[row * 4 + k] * r[k * 4 + col];
      EXPECT_NEAR(F(object + kGroups[0], 0x14 + 4 * (row * 4 + col)), v, 1e-4) << row << "," << col;
    }
  }
  // o S = (3.0, -0.5, 1.9), w = 1; times N: (-6 + 4, -1 + 5, -3.8 + 6) = (-2, 4, 2.2); plus P.
  const double expected[4] = {-1, 6, 5.2, 1};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(F(object + kGroups[0], 0x54 + 4 * i), expected[i], 1e-5) << i;
}

TEST_F(SceneTest, AModuleIsDrawnFromACopyTurnedIntoItsGroup) {
  g_world.nodePosition[0] = 10.0f;  // P = (10, 2, 3, 1)
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  DrawnAlpha(object);
  ASSERT_EQ(g_world.plainDraws.size(), 6u);
  // The module at (1, 0, 0): the first row of group 0's frame, w 0, plus its translation.
  double r[16];
  Turn(-14.19, 129.84, r);
  // The frame's first row, plus P = (10, 2, 3), plus group 0's swapped offset (3.0, -0.5, 1.9).
  const double expected[4] = {r[0] + 10 + 3.0, r[1] + 2 - 0.5, r[2] + 3 + 1.9, 1};
  const Drawn& first = g_world.plainDraws.front();  // group 0 is drawn first
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(first.position[i], expected[i], 1e-4) << i;
  for (const Drawn& d : g_world.plainDraws) {
    // Draws must use copies of the modules, never addresses inside the scene's module block.
    EXPECT_FALSE(d.module >= Address(kSceneModules) && d.module < Address(kSceneModules + 0x10000))
        << "a copy is drawn, not the module";
  }
}

TEST_F(SceneTest, AMatrixModuleIsDrawnByCopyCWithItsMatrixTurnedByTheGroup) {
  // A module of class C sends every draw down the copy-C path with a matrix callback.
  g_world.moduleClass = Address(kModuleClassC);
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  // Every module's callback hands back a matrix moved by (7, 8, 9).
  static const float kOwn[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
  using Callback = float* (*)(float*, uintptr_t, uintptr_t, uintptr_t, uint32_t);
  static Callback own = [](float* out, uintptr_t, uintptr_t, uintptr_t, uint32_t) {
    std::memcpy(out, kOwn, sizeof kOwn);
    return out;
  };
  for (uint32_t i = 0; i < g_world.nextModule; ++i) {
    // Each module's matrix callback sits at +0x08 of its 0x100-byte record.
    vesk::test::WriteHostU32(kSceneModules + 0x100 * i + 0x08, Word(reinterpret_cast<const void*>(own)));
  }
  RenderSceneActor1(object, 0x5151);
  EXPECT_TRUE(g_world.plainDraws.empty());
  ASSERT_EQ(g_world.copyCDraws.size(), 6u);
  const Drawn& d = g_world.copyCDraws.front();
  EXPECT_EQ(d.callback, Word(reinterpret_cast<const void*>(&PrecomputedMatrixGetter)));
  // own x frame: the frame's rows, the last row (7, 8, 9, 1) turned and moved by it.
  double r[16];
  Turn(-14.19, 129.84, r);
  // The callback's upper 3×3 is the identity, so the first three rows are the group frame
  // unchanged.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_NEAR(d.matrix[i], r[i], 1e-4) << i;
  for (uint32_t c = 0; c < 3; ++c) {
    // Row (7, 8, 9, 1) times the frame: each translation column is 7, 8 and 9 times the frame's
    // first three rows.
    EXPECT_NEAR(d.matrix[12 + c], 7 * r[c] + 8 * r[4 + c] + 9 * r[8 + c], 1e-3) << c;
  }
  EXPECT_NEAR(d.matrix[15], 1.0, 1e-6);
}

// The host's matrix callbacks may answer a matrix of their own and leave the buffer as
// it was: the draw takes the answered matrix times the group frame.
TEST_F(SceneTest, AMatrixCallbackThatAnswersItsOwnMatrixIsTheOneDrawn) {
  g_world.moduleClass = Address(kModuleClassC);
  const uintptr_t object = Spawn(1);
  ASSERT_NE(object, 0u);
  static const float kOwn[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -3, 5, 2, 1};
  using Callback = const float* (*)(float*, uintptr_t, uintptr_t, uintptr_t, uint32_t);
  // Returns its own static matrix and leaves the output buffer untouched, so the draw must use the
  // returned pointer.
  static Callback own = [](float*, uintptr_t, uintptr_t, uintptr_t, uint32_t) { return &kOwn[0]; };
  for (uint32_t i = 0; i < g_world.nextModule; ++i) {
    vesk::test::WriteHostU32(kSceneModules + 0x100 * i + 0x08, Word(reinterpret_cast<const void*>(own)));
  }
  RenderSceneActor1(object, 0x5151);
  ASSERT_EQ(g_world.copyCDraws.size(), 6u);
  const Drawn& d = g_world.copyCDraws.front();
  // kOwn x frame: the frame's first three rows doubled, the last row (-3, 5, 2, 1) turned.
  double r[16];
  Turn(-14.19, 129.84, r);
  // kOwn's 2× scale doubles the frame's first three rows.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_NEAR(d.matrix[i], 2 * r[i], 1e-4) << i;
  for (uint32_t c = 0; c < 3; ++c) {
    // Translation row (-3, 5, 2, 1) is turned by the frame's first three rows.
    EXPECT_NEAR(d.matrix[12 + c], -3 * r[c] + 5 * r[4 + c] + 2 * r[8 + c], 1e-3) << c;
  }
  EXPECT_NEAR(d.matrix[15], 1.0, 1e-6);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::scene_test
