// The scene generator against the standard MT19937 seeded the same way, its seed from
// the host's generator or, when that cannot be read, its base alone, and the host's
// generator left as it was.
#include <windows.h>

#include <random>
#include <vector>

#include "tests/maps_scene_effects/scene_fixture.h"

namespace TarnMaps::ExtraStages::scene_test {
namespace {

constexpr uint32_t kGameRng = 0x1087AB0;
constexpr uint32_t kGeneratorBytes = 2504;  // 624 words, next pointer, count
constexpr uint32_t kBase = 0x54495441;

// 0x54495441 folded with each word: h = (h ^ w) * 0x01000193 modulo 2^32.
uint32_t Folded(const uint32_t (&words)[4]) {
  uint64_t h = kBase;
  for (uint32_t w : words) h = ((h ^ w) * 0x01000193ull) & 0xFFFFFFFFull;
  return static_cast<uint32_t>(h);
}

class SceneRandomTest : public SceneTest {
 protected:
  void Draws(std::mt19937& reference, int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(SceneRandom(), reference()) << i;
  }
};

TEST_F(SceneRandomTest, TheDrawsAreTheStandardSequenceOfTheFoldedHostWords) {
  const uint32_t words[4] = {0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x00000001};
  std::vector<uint8_t> state(kGeneratorBytes);
  for (uint32_t i = 0; i < kGeneratorBytes; ++i) state[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(state.data(), words, sizeof words);
  vesk::test::WriteHost(kGameRng, state);
  ResetSceneRandomForTest();

  std::mt19937 reference(Folded(words));
  Draws(reference, 3 * 624 + 5);  // across three refills
  EXPECT_EQ(vesk::test::ReadHost(kGameRng, kGeneratorBytes), state) << "the host's generator is only read";
}

TEST_F(SceneRandomTest, AnUnreadableHostGeneratorSeedsWithTheBaseAlone) {
  EXPECT_EQ(SceneSeed(nullptr), kBase);
  const uint8_t zeros[16] = {};
  EXPECT_EQ(SceneSeed(zeros), Folded({0, 0, 0, 0}));

  void* page = vesk::test::Host(kGameRng);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(page, 16, PAGE_NOACCESS, &old));
  ResetSceneRandomForTest();
  const uint32_t first = SceneRandom();
  DWORD ignored = 0;
  ASSERT_TRUE(VirtualProtect(page, 16, old, &ignored));
  std::mt19937 reference(kBase);
  EXPECT_EQ(first, reference());
  Draws(reference, 700);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::scene_test
