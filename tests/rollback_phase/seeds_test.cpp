// The effect generators' seeds: worked out by hand from FNV-1a and the frame, the same
// on every machine with the same random state, and handed to the host's seeding function
// generator by generator.
#include <vector>

#include "phase_fixture.h"
#include "rollback/phase/arming/effect_seeds.h"

namespace vesk::rollback {
namespace {

struct SeedCall {
  uint32_t generator;
  uintptr_t zero;
  uint32_t seed;
};
std::vector<SeedCall> g_calls;

// The host's seeding function: generator in ecx, 0 in edx, the seed on the stack.
void RecordSeed(uintptr_t generator, uintptr_t zero, uint32_t seed) {
  g_calls.push_back({static_cast<uint32_t>(generator - HostBase()), zero, seed});
}

using Seeds = PhaseTest;

TEST_F(Seeds, WorkedOutByHandForAnEmptyState) {
  // h = 0x811C9DC5 (no byte); frame 0 leaves it; generator 0: 0x85EBCA6B ^ h.
  EffectSeeds seeds = SeedsFor(nullptr, 0, 0);
  EXPECT_EQ(seeds.generators[0], 0x04F757AEu);
  EXPECT_EQ(seeds.generators[1], 0x8ACB0913u);  // (0x85EBCA6B - 0x7A143595) ^ h
  EXPECT_EQ(seeds.g1, 0xA29A2347u);
  // Frame 1 mixes in 0x9E3779B9: s = 0x1F2BE47C.
  seeds = SeedsFor(nullptr, 0, 1);
  EXPECT_EQ(seeds.generators[0], 0x85EBCA6Bu ^ 0x1F2BE47Cu);
  // One byte 0x61: h = (0x811C9DC5 ^ 0x61) x 16777619 = 0xE40C292C.
  const uint8_t a = 0x61;
  EXPECT_EQ(SeedsFor(&a, 1, 0).g1, 0xE40C292Cu ^ 0x2386BE82u);
}

TEST_F(Seeds, TheSameStateAndFrameGiveTheSameSeeds) {
  std::vector<uint8_t> one(kGameRngBytes), two(kGameRngBytes);
  for (size_t i = 0; i < one.size(); ++i) one[i] = two[i] = static_cast<uint8_t>(i * 7 + 3);
  const EffectSeeds first = SeedsFor(one.data(), one.size(), 4321);
  const EffectSeeds second = SeedsFor(two.data(), two.size(), 4321);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_NE(SeedsFor(one.data(), one.size(), 4322).generators[0], first.generators[0]);
  two[100] ^= 1;
  EXPECT_NE(SeedsFor(two.data(), two.size(), 4321).generators[0], first.generators[0]);
}

TEST_F(Seeds, EachGeneratorIsSeededThroughTheHostFunction) {
  std::vector<uint8_t> state(kGameRngBytes);
  for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i);
  test::WriteHost(kGameRng, state);
  PlantJump(kGameSeedGenerator, reinterpret_cast<const void*>(&RecordSeed));
  const EffectSeeds expected = SeedsFor(state.data(), state.size(), 900);
  for (uint8_t g1 : {0, 1}) {
    g_calls.clear();
    GraineG1 = g1;
    ReseedEffectGenerators(900);
    const std::vector<uint32_t> order = {0x2071378, 0x2072A58, 0x2070830, 0x206FE58, 0x206DE88};
    ASSERT_EQ(g_calls.size(), order.size() + g1);
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(g_calls[i].generator, order[i]);
      EXPECT_EQ(g_calls[i].zero, 0u);
      EXPECT_EQ(g_calls[i].seed, expected.generators[i]);
    }
    if (g1 == 0) continue;
    EXPECT_EQ(g_calls.back().generator, 0x20906E0u);
    EXPECT_EQ(g_calls.back().seed, expected.g1);
  }
}

TEST_F(Seeds, AFaultingSeederStopsTheSeedingQuietly) {
  PlantFault(kGameSeedGenerator);
  ReseedEffectGenerators(900);
  SUCCEED();
}

}  // namespace
}  // namespace vesk::rollback
