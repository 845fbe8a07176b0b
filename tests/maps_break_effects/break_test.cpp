// The break effects: what each switch and variant spawns, the constructor lists each
// group runs (written out from the host's lists), the trail's fields, the counts of the
// log line, and a refused group that drops only itself.
#include <string>
#include <vector>

#include "tests/maps_break_effects/break_fixture.h"

namespace TarnMaps::ExtraStages::break_test {
namespace {

// The last argument to SpawnBreakEffects, which picks the stage's groups and log prefix.
constexpr uint8_t kTitan = 1;
constexpr uint8_t kAzuchi1 = 0;
// An allocation of this size marks a light; its description holds the radius as a float at byte
// 32.
constexpr uint32_t kLightBytes = 172;
constexpr uint32_t kRadiusByte = 32;  // the light description's radius

struct Runs {
  uint32_t times;
  uint32_t constructor;
};
// Expands runs in order, for example {{3,kA},{1,kB}} gives kA, kA, kA, kB.
std::vector<uint32_t> Seq(std::initializer_list<Runs> runs) {
  std::vector<uint32_t> list;
  for (const Runs& r : runs) list = Times(list, r.times, r.constructor);
  return list;
}

float LightRadius(const console::FakeConsoleHost& host) {
  float radius = 0.0f;
  std::memcpy(&radius, host.lightDescription.data() + kRadiusByte, sizeof radius);
  return radius;
}

// For example (true, false, "TITAN") gives "TITAN_TextureEffects=1\r\n"; with both switches off
// the text is empty.
std::string Switches(bool texture, bool additional, const char* stage) {
  std::string text;
  if (texture) text += std::string(stage) + "_TextureEffects=1\r\n";
  if (additional) text += std::string(stage) + "_AdditionalEffects=1\r\n";
  return text;
}

TEST_F(BreakTest, TitanSwitchesByVariant) {
  const struct {
    bool texture, additional;
    uint32_t variant;
    const char* line;  // null: no line
    float lightRadius;  // 0: no light
  } cases[] = {
      {false, false, 1, nullptr, 0.0f},
      {false, true, 0, "TITAN break effects variant 0: 4/4 actor groups created.", 0.0f},
      {false, true, 1, "TITAN break effects variant 1: 5/5 actor groups created.", 40.0f},  // light mode 0
      {false, true, 2, "TITAN break effects variant 2: 5/5 actor groups created.", 20.0f},  // light mode 1
      {true, false, 0, "TITAN break effects variant 0: 2/2 actor groups created.", 0.0f},
      {true, false, 2, "TITAN break effects variant 2: 2/2 actor groups created.", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.texture << c.additional << " variant " << c.variant);
    Settings(Switches(c.texture, c.additional, "TITAN"));
    NewLog();
    // Clears the calls and the light description for each case, so no earlier case's allocations
    // reach this case's checks.
    host.TakeCalls();
    host.lightDescription.clear();
    SpawnBreakEffects(HostObject(), Node(1), c.variant, kTitan);
    if (c.line == nullptr) {
      EXPECT_TRUE(host.calls.empty());
      EXPECT_TRUE(NewLog().empty());
      continue;
    }
    EXPECT_EQ(NewLog(), std::vector<std::string>{c.line});
    const std::vector<uint32_t> sizes = AllocationSizes();
    // A light exists when one allocation has the light's size.
    const bool light = std::find(sizes.begin(), sizes.end(), kLightBytes) != sizes.end();
    EXPECT_EQ(light, c.lightRadius != 0.0f);
    if (light) {
      EXPECT_EQ(LightRadius(host), c.lightRadius);
    }
  }
}

TEST_F(BreakTest, EachGroupRunsItsListOnItsElement) {
  Settings(Switches(true, true, "TITAN") + Switches(true, true, "AZUCHI1"));
  // One list per variant, each entry the element index and the constructors run on it; for
  // example, variant 0's first group runs kA×3, kB×1, kA×2 and kB×3 on element 0.
  const std::vector<View> titan[3] = {
      {{0, Seq({{3, kA}, {1, kB}, {2, kA}, {3, kB}})},
       {0, Seq({{2, kE}, {2, kD}, {1, kE}, {11, kD}})},
       {4, {kG}},
       {5, {kF}},
       {1, Seq({{5, kA}})},
       {8, {kT}}},
      {{2, Seq({{1, kB}, {3, kA}, {1, kB}, {3, kA}, {2, kC}, {1, kB}, {2, kA}, {2, kB}, {3, kA}, {1, kB}, {3, kA},
                {1, kB}})},
       {2, Seq({{3, kE}, {2, kD}, {1, kE}, {28, kD}})},
       {6, {kG}},
       {7, {kF}},
       {3, Seq({{4, kA}})},
       {9, {kT}}},
      {{0, Seq({{1, kB}, {3, kA}, {1, kB}, {4, kA}, {2, kC}, {1, kB}, {1, kC}, {2, kA}, {2, kB}, {3, kA}, {1, kB},
                {3, kA}, {1, kB}})},
       {0, Seq({{3, kE}, {2, kD}, {1, kE}, {1, kD}})},
       {2, {kG}},
       {3, {kF}},
       {1, Seq({{4, kA}})},
       {4, {kT}}},
  };
  const std::vector<View> azuchi1[3] = {
      {{0, Seq({{10, kA}})}, {1, Seq({{11, kD}})}},
      {{2, Seq({{10, kA}})}, {3, Seq({{16, kD}})}},
      {{0, Seq({{6, kA}})}, {0, Seq({{9, kE}})}},
  };
  // Both TITAN switches are on: variant 0 builds 4 additional groups plus 2 texture groups, giving
  // 6, and variants 1 and 2 build 5 plus 2, giving 7.
  const uint32_t counts[3][2] = {{6, 6}, {7, 7}, {7, 7}};  // TITAN created/attempted by variant
  for (uint32_t variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(testing::Message() << "variant " << variant);
    // Reset before each spawn, so views hold only that spawn's groups.
    g_bank = {};
    NewLog();
    SpawnBreakEffects(HostObject(), Node(1), variant, kTitan);
    EXPECT_EQ(g_bank.views, titan[variant]);
    EXPECT_EQ(g_bank.trailName, variant == 2 ? "EFF_aot_wagon_exp_z0_trail_hinoko" : "EFF_aot_explosion_z0_trail_hinoko");
    // Both trail names are 33 characters long.
    EXPECT_EQ(g_bank.trailLength, 33u);
    const std::string line = "TITAN break effects variant " + std::to_string(variant) + ": " +
                             std::to_string(counts[variant][0]) + "/" + std::to_string(counts[variant][1]) +
                             " actor groups created.";
    EXPECT_EQ(NewLog(), std::vector<std::string>{line});
    g_bank = {};
    SpawnBreakEffects(HostObject(), Node(1), variant, kAzuchi1);
    EXPECT_EQ(g_bank.views, azuchi1[variant]);
    EXPECT_EQ(NewLog(), std::vector<std::string>{"AZUCHI1 break effects variant " + std::to_string(variant) +
                                                 ": 2/2 actor groups created."});
  }
}

TEST_F(BreakTest, TheTrailCarriesItsWordsOwnerAndTheHostsSlotsButTheDraw) {
  Settings(Switches(false, true, "TITAN"));
  SpawnBreakEffects(HostObject(), Node(1), 0, kTitan);
  // Newest first, counted from the list head back to the head saved in SetUp.
  const std::vector<uintptr_t> linked = Linked();
  ASSERT_EQ(linked.size(), 4u);
  const uintptr_t trail = linked[0];  // the last one built
  EXPECT_EQ(HostWords(trail, 1)[0], EffectHostWord(&TitanTrailClass()));
  // All seven slots are the host's own except index 2, which forwards to ForwardEffectSlot.
  const std::vector<uint32_t> slots = HostWords(reinterpret_cast<uintptr_t>(&TitanTrailClass()), 7);
  EXPECT_EQ(slots, (std::vector<uint32_t>{console::kHostSlotBase, console::kHostSlotBase + 1,
                                          EffectHostWord(reinterpret_cast<const void*>(&ForwardEffectSlot)),
                                          console::kHostSlotBase + 3, console::kHostSlotBase + 4,
                                          console::kHostSlotBase + 5, console::kHostSlotBase + 6}));
  EXPECT_EQ(HostWords(trail + 0x28, 1)[0], Address(kTrailResourceAt));
  EXPECT_EQ(HostWords(trail + 0x2C, 16),
            (std::vector<uint32_t>{0x00050000, 0, 0x00050000, 0x40000000, 2, 2, 0x3C03126F, 0x00FFFFFF, 0x3F666666, 0,
                                   3, 3, 0, 1, 3, 0}));
  EXPECT_EQ(HostWords(trail + 0x6C, 3), (std::vector<uint32_t>{0, Address(kHostAt), 0}));
  // The last constructor filled the emitter at trail + 0x18.
  EXPECT_EQ(g_bank.targets.back(), static_cast<uint32_t>(trail + 0x18));
  // Three 92-byte groups and then the 132-byte trail, in the order they were built.
  EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{92, 92, 92, 132}));
  // The groups: owner +0x48 and variant +0x4C.
  EXPECT_EQ(HostWords(linked[3] + 0x48, 2), (std::vector<uint32_t>{Address(kHostAt), 0}));
}

TEST_F(BreakTest, TheTextureGroupsVariantWordCarriesThePart) {
  Settings(Switches(true, false, "TITAN"));
  SpawnBreakEffects(HostObject(), Node(1), 2, kTitan);
  const std::vector<uintptr_t> linked = Linked();
  ASSERT_EQ(linked.size(), 2u);
  // The older texture group carries variant 2 and the newer one carries 2 + 256, the part number 1
  // placed above the variant byte.
  EXPECT_EQ(HostWords(linked[1] + 0x4C, 1)[0], 2u);
  EXPECT_EQ(HostWords(linked[0] + 0x4C, 1)[0], 2u + 256u);
}

TEST_F(BreakTest, Azuchi1WithoutTheSmallResourceCreatesNothing) {
  Settings(Switches(true, true, "AZUCHI1"));
  // With this resource missing, variant 1 creates none of its 2 groups and allocates nothing.
  g_bank.missingHashes = {0x88D15E3A};
  NewLog();
  host.TakeCalls();
  SpawnBreakEffects(HostObject(), Node(1), 1, kAzuchi1);
  EXPECT_EQ(NewLog(), std::vector<std::string>{"AZUCHI1 break effects variant 1: 0/2 actor groups created."});
  EXPECT_TRUE(host.CallsOf(console::GameAlloc).empty());
}

TEST_F(BreakTest, ARefusedGroupIsReleasedAndTheRestAreBuiltAndCounted) {
  Settings(Switches(false, true, "TITAN"));
  g_bank.refuseView = 0;  // the additional group's
  NewLog();
  host.TakeCalls();
  SpawnBreakEffects(HostObject(), Node(1), 0, kTitan);
  EXPECT_EQ(NewLog(), std::vector<std::string>{"TITAN break effects variant 0: 3/4 actor groups created."});
  ASSERT_EQ(g_bank.views.size(), 4u);
  // The refused view runs no constructors; the other three views still build.
  EXPECT_TRUE(g_bank.views[0].constructors.empty());
  EXPECT_EQ(Linked().size(), 3u);
  const uintptr_t refused = host.CallsOf(console::GameEffectConstruct).at(0).self;
  EXPECT_EQ(host.CallsOf(console::GameFree).size(), 1u);
  // The refused group is freed at its object minus 12, where its allocation begins, and is
  // destructed once.
  EXPECT_EQ(host.CallsOf(console::GameFree).at(0).args, (std::vector<uintptr_t>{refused - 12}));
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 1u);
}

TEST_F(BreakTest, NoModelWritesTheBankLineAndSpawnsNothing) {
  Settings(Switches(true, false, "TITAN") + Switches(false, true, "AZUCHI1"));
  host.answers.models = {};
  vesk::test::WriteHostU32(kHostAt + 0x0C, 0);  // no stage resource record either
  NewLog();
  SpawnBreakEffects(HostObject(), Node(1), 0, kTitan);
  SpawnBreakEffects(HostObject(), Node(1), 0, kAzuchi1);
  // Each stage writes its own line when the bank cannot be found.
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN textures: effect bank unavailable.",
                                                 "AZUCHI1 textures: effect bank unavailable."}));
  EXPECT_TRUE(host.CallsOf(console::GameAlloc).empty());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::break_test
