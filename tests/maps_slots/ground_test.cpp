// The ground, surface, centre, volume and wagon-scene slots against the recording
// stand-ins: what each answers and writes, the ray it casts, and its refusals.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "maps/extra_stages/slots/interface_slots.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

constexpr uint32_t kTenth = 0x3DCCCCCD;  // 0.1f
constexpr uint32_t kTwo = 0x40000000;    // 2.0f
// Four 0xEE bytes, the fill put into the out record; a word still equal to it was left alone by
// the slot.
constexpr uint32_t kKept = 0xEEEEEEEE;

// The ray runs from y = 100 down to y = -100 at the given x and z, all 17 words are checked, and
// the slot's last argument, 1 here, goes on as the final word.
TEST_F(SlotsTest, GroundHeightCastsTheVerticalRayAndAnswersTheHitsY) {
  answers.rayHit = Address(kHitRecordAt);
  answers.rayY = 3.5f;
  EXPECT_EQ(GroundHeightSlot(Interface(), 1.5f, -2.0f, 1), 3.5f);
  const std::vector<HostCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<uintptr_t> expected = {Address(kHostAt + 0x130),
                                           FloatBits(1.5f),
                                           FloatBits(100.0f),
                                           FloatBits(-2.0f),
                                           0,
                                           FloatBits(1.5f),
                                           FloatBits(-100.0f),
                                           FloatBits(-2.0f),
                                           0,
                                           0,  // the hit point zeroed
                                           0,
                                           0,  // the normal {0, 1, 0, 0}
                                           FloatBits(1.0f),
                                           0,
                                           0,
                                           0,
                                           1};
  EXPECT_EQ(calls[0].args, expected);

  // An infinite hit y, and then a missing hit record, each answer 0.0.
  answers.rayY = INFINITY;
  EXPECT_EQ(GroundHeightSlot(Interface(), 1.5f, -2.0f, 0), 0.0f);
  answers.rayY = 3.5f;
  answers.rayHit = 0;
  EXPECT_EQ(GroundHeightSlot(Interface(), 1.5f, -2.0f, 0), 0.0f);
  // Drains the calls of those two casts so they do not reach later checks.
  Calls();
}

// A non-finite x or z, a null interface and an untagged one each answer 0.0 before any ray is
// cast.
TEST_F(SlotsTest, GroundHeightRefusesWithoutARay) {
  answers.rayHit = Address(kHitRecordAt);
  answers.rayY = 3.5f;
  EXPECT_EQ(GroundHeightSlot(Interface(), INFINITY, 0.0f, 0), 0.0f);
  EXPECT_EQ(GroundHeightSlot(Interface(), 0.0f, NAN, 0), 0.0f);
  EXPECT_EQ(GroundHeightSlot(0, 0.0f, 0.0f, 0), 0.0f);
  Untag();
  EXPECT_EQ(GroundHeightSlot(Interface(), 0.0f, 0.0f, 0), 0.0f);
  EXPECT_TRUE(Calls().empty());
}

// AZUCHI1 answers 1 and TITAN 0 without a ray. FIREWORKS casts one: bit 7 of the hit's byte at
// +0x10 gives 13 whatever the flags, else bit 1 or 9 of the flags at +0x14 gives 7, else 0; no hit
// gives 0, and a non-finite x gives 0 with no ray.
TEST_F(SlotsTest, SurfaceKindByStageAndHitRecord) {
  struct Case {
    const char* what;
    uint32_t stage;
    bool hit;
    uint8_t kindByte;
    uint16_t flags;
    float x;
    uint32_t kind;
    bool rays;
  } cases[] = {
      {"AZUCHI1", 23, true, 0x80, 0, 0.0f, 1, false},
      {"TITAN", 28, true, 0x80, 0, 0.0f, 0, false},
      {"FIREWORKS, no hit", 18, false, 0, 0, 0.0f, 0, true},
      {"FIREWORKS, bit 7", 18, true, 0x80, 0x0202, 0.0f, 13, true},
      {"FIREWORKS, bit 1", 18, true, 0x7F, 0x0002, 0.0f, 7, true},
      {"FIREWORKS, bit 9", 18, true, 0x00, 0x0200, 0.0f, 7, true},
      {"FIREWORKS, other bits", 18, true, 0x7F, 0xFDFD, 0.0f, 0, true},
      {"FIREWORKS, x not finite", 18, true, 0x80, 0, -INFINITY, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageId(c.stage);
    answers.rayHit = c.hit ? Address(kHitRecordAt) : 0;
    vesk::test::Host(kHitRecordAt)[0x10] = c.kindByte;
    std::memcpy(vesk::test::Host(kHitRecordAt + 0x14), &c.flags, 2);
    EXPECT_EQ(SurfaceKindSlot(Interface(), c.x, 4.0f), c.kind);
    const std::vector<HostCall> calls = Calls();
    ASSERT_EQ(calls.size(), c.rays ? 1u : 0u);
    if (c.rays) {
      // Here the ray carries a zeroed normal and a final word of 0.
      EXPECT_EQ(calls[0].args[11], 0u);  // normal zeroed
      EXPECT_EQ(calls[0].args[12], 0u);
      EXPECT_EQ(calls[0].args[16], 0u);  // no flag
    }
  }
  // Once untagged, even stage 23's fixed answer is refused.
  Untag();
  StageId(23);
  EXPECT_EQ(SurfaceKindSlot(Interface(), 0.0f, 0.0f), 0u);
}

// Stage 28 needs queryC 1 and answers zeros; 18 and 23 need queryC 0, with 18 giving (2, 0.5,
// -12). Other pairings, and stage 32, answer 0.
TEST_F(SlotsTest, StageCentreByStage) {
  struct Case {
    uint32_t stage;
    uint8_t queryC;
    bool answer;
    float out[4];
  } cases[] = {
      {28, 1, true, {0, 0, 0, 0}},   {18, 0, true, {2.0f, 0.5f, -12.0f, 0}}, {23, 0, true, {0, 0, 0, 0}},
      {18, 1, false, {9, 9, 9, 9}},  {23, 1, false, {9, 9, 9, 9}},         {32, 0, false, {9, 9, 9, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    StageId(c.stage);
    answers.queryC = c.queryC;
    // Nines mark where a refusal left the record untouched.
    const float nines[4] = {9, 9, 9, 9};
    std::memcpy(vesk::test::Host(kOutAt), nines, sizeof nines);
    EXPECT_EQ(StageCentreSlot(Interface(), Out()), c.answer ? 1u : 0u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(OutFloat(4 * i), c.out[i]) << i;
  }
  EXPECT_EQ(StageCentreSlot(Interface(), 0), 0u);
}

// TITAN has 5 volumes, FIREWORKS 2. A filled record takes the node's x, y, z and the sizes 0.1 and
// 2, and the 0xEE words show which fields stay the caller's.
TEST_F(SlotsTest, VolumesFillTheRecordAndKeepTheCallersOtherFields) {
  EXPECT_EQ(TitanVolumeCount(Interface()), 5u);
  EXPECT_EQ(FireworksVolumeCount(Interface()), 2u);
  SetNodePosition(44, 1.0f, 2.0f, 3.0f);
  std::memset(vesk::test::Host(kOutAt), 0xEE, 0x40);
  EXPECT_EQ(TitanVolume(Interface(), 4, Out()), 1u);
  const uint32_t expected[16] = {FloatBits(1.0f), FloatBits(2.0f), FloatBits(3.0f), kKept, kTenth, kTwo, kTenth, kKept,
                                 0,               kTwo,            0,               kKept, kKept,  0,    0,      kKept};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(OutWord(4 * i), expected[i]) << "word " << i;

  SetNodePosition(30, -1.0f, 0.0f, 8.0f);
  EXPECT_EQ(FireworksVolume(Interface(), 1, Out()), 1u);
  EXPECT_EQ(OutFloat(0), -1.0f);
  EXPECT_EQ(OutFloat(8), 8.0f);

  // Each refusal below (index at or past the count, a NaN or infinite node position, a removed
  // node, a null record) must leave all 16 words at 0xEE.
  std::memset(vesk::test::Host(kOutAt), 0xEE, 0x40);
  EXPECT_EQ(TitanVolume(Interface(), 5, Out()), 0u);
  EXPECT_EQ(FireworksVolume(Interface(), 2, Out()), 0u);
  SetNodePosition(16, 0.0f, NAN, 0.0f);
  EXPECT_EQ(TitanVolume(Interface(), 0, Out()), 0u);
  SetNodePosition(17, -INFINITY, 0.0f, 0.0f);
  EXPECT_EQ(TitanVolume(Interface(), 1, Out()), 0u);
  RemoveNode(18);
  EXPECT_EQ(TitanVolume(Interface(), 2, Out()), 0u);
  EXPECT_EQ(TitanVolume(Interface(), 3, 0), 0u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(OutWord(4 * i), kKept) << "word " << i;
  // Untagged, the count is 0 and the lookup that worked before is refused.
  Untag();
  EXPECT_EQ(TitanVolumeCount(Interface()), 0u);
  EXPECT_EQ(TitanVolume(Interface(), 4, Out()), 0u);
}

// Only with TITAN_Wagon=1, console scenes installed and scene 0x4F1 does the slot place (0, -20)
// at angle pi/2 itself, with no host call; otherwise it calls the kept native and returns its 7.
TEST_F(SlotsTest, TheWagonScenePlacesOnlyInItsSceneElseTheKeptNativeAnswers) {
  Settings("TITAN_Wagon=1\r\n");
  ConsoleScenesInstalled() = true;
  answers.scene = 0x4F1;
  EXPECT_EQ(TitanWagonSceneSlot(Interface(), Out(), Out(0x10)), 1u);
  EXPECT_EQ(OutFloat(0), 0.0f);
  EXPECT_EQ(OutFloat(8), -20.0f);
  EXPECT_EQ(OutFloat(0x10), 1.5707964f);
  EXPECT_TRUE(Calls().empty());

  answers.scene = 0x4F2;
  EXPECT_EQ(TitanWagonSceneSlot(Interface(), Out(), Out(0x10)), 7u);
  ASSERT_EQ(Calls(), (std::vector<HostCall>{{slot_fn::KeptWagon, Interface(), {Out(), Out(0x10)}}}));
  answers.scene = 0x4F1;
  ConsoleScenesInstalled() = false;
  EXPECT_EQ(TitanWagonSceneSlot(Interface(), Out(), Out(0x10)), 7u);
  ConsoleScenesInstalled() = true;
  Settings("TITAN_Wagon=0\r\n");
  EXPECT_EQ(TitanWagonSceneSlot(Interface(), Out(), Out(0x10)), 7u);
  // Console scenes off, then the switch off, each made one native call.
  EXPECT_EQ(Calls().size(), 2u);
  KeptWagonSceneNative() = 0;
  // With no kept native the slot answers 0.
  EXPECT_EQ(TitanWagonSceneSlot(Interface(), Out(), Out(0x10)), 0u);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
