// A created Schoolgirl effect as the host runs it: its update and draw slots, the
// children's draw wrappers and when the effect is stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "extra/costume/effects/child_draw.h"
#include "extra/costume/effects/schoolgirl_particles.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_glue.h"
#include "tests/extra_costume_effects/effects_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::test::fx {
namespace {

using namespace vesk::extra;

// Any return site will do for ResetObserverAfter here: these tests only need a reset to be on
// record, and they never read the value back.
constexpr uint32_t kReturnSite = 0x12345678;
constexpr uintptr_t kUpdateArgument = 0xA1;
constexpr uintptr_t kDrawArgument = 0xD1;
// A class pointer that is neither the sphere's nor the ribbon's, used to show that such children
// keep their class.
constexpr uint32_t kOtherClass = 0x00B20000;

// Gives the raw bits of a float, so float arguments recorded as uintptr_t can be compared exactly;
// for example, Bits(1.0f) is 0x3F800000.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

class Lifetime : public EffectsTest {
 protected:
  // The word at instance + 4: these tests read 1 as running and 0 as stopped.
  uint32_t Alive(uint32_t instance) { return Word(instance + 4); }
  // Floats 12..15 of the 64-byte matrix at +0x2C. This is the row the update fills from the
  // fighter's node position.
  std::vector<float> Position(uint32_t instance) {
    return {FloatAt(instance + 0x2C + 48), FloatAt(instance + 0x2C + 52), FloatAt(instance + 0x2C + 56),
            FloatAt(instance + 0x2C + 60)};
  }
  // Lays the child's scale (+0x10), a fixed envelope of 0.25 (+0x14), colour (+0x18) and alpha
  // (+0x1C), the fields the sphere log lines print. It returns the child so that calls can be
  // chained.
  static uint32_t Sphere(uint32_t child, float scale, float alpha, uint32_t colour) {
    PutFloat(child + 0x10, scale);
    PutFloat(child + 0x14, 0.25f);
    PutWord(child + 0x18, colour);
    PutFloat(child + 0x1C, alpha);
    return child;
  }
};

TEST_F(Lifetime, AfterAHostResetTheNextUpdateAndDrawStopItAndCallNoHostRoutine) {
  const uint32_t instance = Created();
  ResetObserverAfter(kReturnSite);
  ForgetCalls();
  EXPECT_EQ(SchoolgirlEmitterUpdate(instance, kUpdateArgument), 0u);
  EXPECT_EQ(Alive(instance), 0u);
  // Set running again by hand, so the stop checked next comes from the draw and not from the
  // earlier update.
  PutWord(instance + 4, 1);
  EXPECT_EQ(SchoolgirlEmitterDraw(instance, kDrawArgument), 0u);
  EXPECT_EQ(Alive(instance), 0u);
  EXPECT_TRUE(Calls().empty());
  // Nothing was swapped in, so the host's context pointer is still its own.
  EXPECT_EQ(ReadHostU32(GameEffectSystemPtr), At(kContext));
}

TEST_F(Lifetime, ARefusedRandomScopeStopsIt) {
  const uint32_t instance = Created();
  SetHostOnline(true);  // online without an admitted trial
  ForgetCalls();
  SchoolgirlEmitterUpdate(instance, kUpdateArgument);
  EXPECT_EQ(Alive(instance), 0u);
  PutWord(instance + 4, 1);
  SchoolgirlEmitterDraw(instance, kDrawArgument);
  EXPECT_EQ(Alive(instance), 0u);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Lifetime, AnOwnerThatIsNoLongerTheSidesFighterStopsIt) {
  const uint32_t instance = Created();
  // Clears the side 0 fighter slot in the fake's actor list, so the effect's owner is no longer
  // that side's fighter.
  vesk::test::Answers().actors[0] = 0;
  ForgetCalls();
  SchoolgirlEmitterUpdate(instance, kUpdateArgument);
  EXPECT_EQ(Alive(instance), 0u);
  EXPECT_TRUE(CallsTo("GameEffectSlot1").empty());
}

TEST_F(Lifetime, TheUpdateRunsTheHostsUpdateAndFollowsTheFighter) {
  const uint32_t instance = Created();
  Fake().position[0] = 5.0f;
  Fake().position[1] = -6.0f;
  ForgetCalls();
  EXPECT_EQ(SchoolgirlEmitterUpdate(instance, kUpdateArgument), 0x51u) << "the host's result";
  const auto update = CallsTo("GameEffectSlot1");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].self, instance);
  EXPECT_EQ(update[0].args, (std::vector<uintptr_t>{kUpdateArgument}));
  // x and y come from the fake (5, -6); z and w keep the fake's defaults of 3 and 1.
  EXPECT_EQ(Position(instance), (std::vector<float>{5.0f, -6.0f, 3.0f, 1.0f}));
  EXPECT_EQ(Alive(instance), 1u);
}

TEST_F(Lifetime, ANodePositionThatIsNaNOrBeyondTenThousandLeavesTheMatrix) {
  const uint32_t instance = Created();
  // ReadHost takes a host offset, so kBase is taken off the instance's address.
  const std::vector<uint8_t> matrix = ReadHost(instance - kBase + 0x2C, 64);
  // NaN, infinity, and any magnitude past 10000 (10000.5 or -10001) must leave all 64 bytes as
  // they were.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), 10000.5f, -10001.0f,
                    std::numeric_limits<float>::infinity()}) {
    Fake().position[2] = bad;
    SchoolgirlEmitterUpdate(instance, kUpdateArgument);
    EXPECT_EQ(ReadHost(instance - kBase + 0x2C, 64), matrix) << bad;
  }
  Fake().position[2] = 10000.0f;
  SchoolgirlEmitterUpdate(instance, kUpdateArgument);
  EXPECT_EQ(FloatAt(instance + 0x2C + 56), 10000.0f) << "the limit itself is a position";
}

TEST_F(Lifetime, TheDrawRunsOverACopiedContextAndPutsTheHostsPointerBack) {
  const uint32_t instance = Created();
  ForgetCalls();
  EXPECT_EQ(SchoolgirlEmitterDraw(instance, kDrawArgument), 0xC2u);
  const auto spawn = CallsTo("GameEffectSpawn");
  const auto draw = CallsTo("GameEffectCall2");
  ASSERT_EQ(spawn.size(), 1u);
  ASSERT_EQ(draw.size(), 1u);
  // The spawn runs on a copy of the context, not on the host's own block at kContext.
  EXPECT_NE(spawn[0].self, At(kContext));
  EXPECT_EQ(draw[0].self, instance + 0x18);
  EXPECT_EQ(draw[0].args, (std::vector<uintptr_t>{kDrawArgument, spawn[0].self, Bits(0.2f), 0xC0000000}))
      << "the copy installed, its +0x70 at 0.2, its other bytes the host's";
  EXPECT_EQ(ReadHostU32(GameEffectSystemPtr), At(kContext));
  EXPECT_EQ(FloatAt(At(kContext + 0x70)), 1.0f) << "the host's context untouched";
  EXPECT_EQ(Alive(instance), 1u);

  // With the host's context pointer at 0, the draw does nothing, returns 0, and leaves the pointer
  // at 0.
  WriteHostU32(GameEffectSystemPtr, 0);
  ForgetCalls();
  EXPECT_EQ(SchoolgirlEmitterDraw(instance, kDrawArgument), 0u);
  EXPECT_TRUE(Calls().empty()) << "no context, no draw this frame";
  EXPECT_EQ(ReadHostU32(GameEffectSystemPtr), 0u);
}

TEST_F(Lifetime, SpheresAndRibbonsGetTheirWrappersOnceAndOtherChildrenKeepTheirClass) {
  // Three spheres, three ribbons and one other child. Only children 0, 1, 2 and 6 are checked
  // below.
  LayChildren({At(GameSphereClass), At(GameRibbonClass), kOtherClass, At(GameSphereClass), At(GameSphereClass),
               At(GameRibbonClass), At(GameRibbonClass)});
  const uint32_t instance = Created();
  EXPECT_EQ(Word(Child(0)), SphereWrapperClass());
  EXPECT_EQ(Word(Child(1)), RibbonWrapperClass());
  EXPECT_EQ(Word(Child(2)), kOtherClass);
  EXPECT_EQ(Word(Child(6)), RibbonWrapperClass());
  EXPECT_EQ(Word(instance + 0xD4), 1u);

  // The private child tables: the host's with the wrapper in slot 2.
  EXPECT_EQ(Word(SphereWrapperClass() - 4), kHostChildSlots + 0);
  EXPECT_EQ(Word(SphereWrapperClass() + 4), kHostChildSlots + 2);
  EXPECT_EQ(Word(SphereWrapperClass() + 8), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SphereDrawWrapper)));
  EXPECT_EQ(Word(RibbonWrapperClass() + 8), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&RibbonDrawWrapper)));
  EXPECT_EQ(Word(RibbonWrapperClass() + 12), kHostChildSlots + 0x104);

  const std::vector<std::string> lines = Pushed();
  // Three children of each kind are wrapped, but each kind is logged only twice.
  EXPECT_EQ(Count(lines, "Schoolgirl sphere camera-facing draw wrapper attached to native child instance."), 2u);
  EXPECT_EQ(Count(lines, "Schoolgirl ribbon RGB balance attached to native child instance."), 2u);

  PutWord(Child(0), At(GameSphereClass));
  AttachSchoolgirlDrawWrappers(instance);
  SchoolgirlEmitterUpdate(instance, kUpdateArgument);
  EXPECT_EQ(Word(Child(0)), At(GameSphereClass)) << "attached once";
}

TEST_F(Lifetime, WhileTheSecondListEmitsLaterChildrenAreStillWrapped) {
  LayChildren({At(GameSphereClass)});
  const uint32_t instance = Created();
  // Putting a second list at +0x24 and clearing +0xD4 makes a later attach still walk the first
  // list.
  PutWord(instance + 0x24, At(kNodes));
  PutWord(instance + 0xD4, 0);
  LayChildren({At(GameSphereClass), At(GameRibbonClass)});
  AttachSchoolgirlDrawWrappers(instance);
  EXPECT_EQ(Word(Child(1)), RibbonWrapperClass());
  // While the second list is set, the flag stays clear, so later children keep being wrapped.
  EXPECT_EQ(Word(instance + 0xD4), 0u);
}

TEST_F(Lifetime, RibbonsAreLeftAloneWhenTheHostsChildDrawHasMoved) {
  LayChildren({At(GameSphereClass), At(GameRibbonClass)});
  // One changed byte at the host's sphere draw is enough to make the ribbons be skipped. Spheres
  // are still wrapped.
  WriteHost(GameSphereDraw + 8, {0x01});
  Created();
  EXPECT_EQ(Word(Child(0)), SphereWrapperClass());
  EXPECT_EQ(Word(Child(1)), At(GameRibbonClass));
}

TEST_F(Lifetime, ASphereDrawsWithTheCappedAlphaAndDimmedColourThenGetsThemBack) {
  const uint32_t child = Sphere(Child(0), 2.0f, 1.0f, 0xFF808080);
  EXPECT_EQ(SphereDrawWrapper(child, kDrawArgument), 0xD0u);
  const auto draw = CallsTo("GameSphereDraw");
  ASSERT_EQ(draw.size(), 1u);
  EXPECT_EQ(draw[0].self, child);
  // Worked numbers: alpha 1.0 is drawn as 0.4, and each RGB byte 0x80 is halved to 0x40 while the
  // top byte 0xFF is kept.
  EXPECT_EQ(draw[0].args, (std::vector<uintptr_t>{kDrawArgument, 0xFF404040, Bits(0.4f)}));
  // After the draw, the child's own colour and alpha are written back.
  EXPECT_EQ(Word(child + 0x18), 0xFF808080u);
  EXPECT_EQ(FloatAt(child + 0x1C), 1.0f);

  ForgetCalls();
  Sphere(child, 2.0f, 1.5f, 0xFF808080);
  SphereDrawWrapper(child, kDrawArgument);
  EXPECT_EQ(CallsTo("GameSphereDraw")[0].args, (std::vector<uintptr_t>{kDrawArgument, 0xFF808080, Bits(1.5f)}))
      << "an alpha above 1 is drawn as it is";

  ForgetCalls();
  // When the host's sphere draw bytes no longer match, the same reduced values go to the fallback
  // instead.
  WriteHost(GameSphereDraw + 8, {0x01});
  Sphere(child, 2.0f, 1.0f, 0xFF808080);
  SphereDrawWrapper(child, kDrawArgument);
  EXPECT_TRUE(CallsTo("GameSphereDraw").empty());
  ASSERT_EQ(CallsTo("Fallback").size(), 1u);
  EXPECT_EQ(CallsTo("Fallback")[0].args, (std::vector<uintptr_t>{kDrawArgument, 0xFF404040, Bits(0.4f)}));
  EXPECT_EQ(Word(child + 0x18), 0xFF808080u);
}

TEST_F(Lifetime, TheFirstSixteenSphereDrawsDescribeTwoOfThem) {
  const uint32_t child = Sphere(Child(0), 2.0f, 1.0f, 0xFF808080);
  // 24 draws produce only four lines: two pre-override and submission pairs.
  for (int call = 0; call < 24; ++call) SphereDrawWrapper(child, kDrawArgument);
  const std::vector<std::string> lines = Pushed();
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i : {0u, 2u}) {
    EXPECT_TRUE(lines[i].starts_with("Sphere pre-override instance=")) << lines[i];
    EXPECT_NE(lines[i].find(" envelope=0.2500 native_scale=2.0000 color=FF808080 alpha=1.0000"), std::string::npos)
        << lines[i];
    EXPECT_TRUE(lines[i + 1].starts_with("Sphere submission instance=")) << lines[i + 1];
    char tail[160];
    std::snprintf(tail, sizeof tail,
                  " draw=%08X alpha=0.40000 context_alpha=0.50000 product=0.20000 rgb=FF404040 material=1.00000",
                  At(GameSphereDraw));
    EXPECT_NE(lines[i + 1].find(tail), std::string::npos) << lines[i + 1];
  }
}

TEST_F(Lifetime, ARibbonDrawsWithItsOwnBrightnessThenGetsItsColourBack) {
  Glue().effectsWord.store(PackEffectsWord(80, 50, 25, 1));
  const uint32_t child = Sphere(Child(0), 2.0f, 1.0f, 0x80FF8040);
  EXPECT_EQ(RibbonDrawWrapper(child, kDrawArgument), 0xD0u);
  const auto draw = CallsTo("GameSphereDraw");
  ASSERT_EQ(draw.size(), 1u);
  // With this packed word, each RGB byte drops to about a quarter (0xFF to 0x3F, 0x80 to 0x20,
  // 0x40 to 0x10). The top byte 0x80 is kept and the alpha passed is 1.0.
  EXPECT_EQ(draw[0].args, (std::vector<uintptr_t>{kDrawArgument, 0x803F2010, Bits(1.0f)}));
  EXPECT_EQ(Word(child + 0x18), 0x80FF8040u);
}

}  // namespace
}  // namespace vesk::test::fx
