// The bounce, the measurements and the statistics as the Velo actor update runs them
// after its scope, on body objects, actors, model blocks and bone matrices below 4 GiB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "extra/physics/velo/body_bounce.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_install.h"
#include "testsupport/fake_host.h"
#include "tests/extra_body_bounce/node_blocks.h"
#include "tests/extra_body_bounce/spring_reference.h"
#include "tests/extra_costume/costume_builder.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// Node 1 and 2 are the hips, node 4 the right upper leg; the left one is missing.
const std::vector<NodeName> kNodes = {{"OPT_AS_Root", 64},
                                      {"OPT_AS_L_Hip", 64},
                                      {"OPT_AS_R_Hip", 72},
                                      {"OPT_AS_Spine", 64},
                                      {"OPT_AS_R_UpLeg_B", 80}};
constexpr uint32_t kNodeCount = 5;
constexpr uint32_t kCharacter = 7;
constexpr uint8_t kCostume = 3;
constexpr float kStep = 0.01f;  // metres along x per frame

std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.emplace_back(line); }

uint64_t g_now = 0;
uint64_t Clock() { return g_now; }

size_t Count(const std::string& text) {
  size_t n = 0;
  for (const std::string& line : g_lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

uint32_t BodyModelSize() { return static_cast<uint32_t>(NodeBlock(kNodes).size()); }

class BodyBounce : public ::testing::Test {
 protected:
  void SetUp() override {
    game_.Write("VeskExtra.ini", "[SoftEngineVelo]\r\nMetrics=0\r\n");
    SetEngineIniPath((game_.Path() / "VeskExtra.ini").string().c_str());
    ReloadEngineSettings(true);
    ResetBodyBounceForTests();
    SetBounceClockForTests(Clock);
    g_now = 1000;
    g_lines.clear();
    CaptureVeloLogForTests(Capture);
    const std::vector<uint8_t> block = NodeBlock(kNodes);
    std::memcpy(model_.Bytes(), block.data(), block.size());
    static_cast<uint8_t*>(actor_.Pointer())[kActorCostume] = kCostume;
    const uint32_t one = 1;
    std::memcpy(object_.Bytes(), &one, sizeof one);
    const uint32_t actor = actor_.Address();
    std::memcpy(object_.Bytes() + kBodyActor, &actor, sizeof actor);
    Settings(1, 1);
  }

  void TearDown() override {
    VeloFlag = 0;
    SetBodyBounceForTests(BodyBounceSettings{});
    SetBounceClockForTests(nullptr);
    CaptureVeloLogForTests(nullptr);
  }

  static void Settings(uint32_t enabled, uint32_t allModes) {
    BodyBounceSettings s;
    s.enabled = enabled;
    s.allModes = allModes;
    s.gain = 2.0f;
    s.hipMaxOffset = 0.04f;
    s.thighMaxOffset = 0.03f;
    SetBodyBounceForTests(s);
  }

  // The host's bone positions for frame t: node i at (0.1 i + t * kStep, 1, 0.5).
 public:
  static void Anchor(uint32_t node, int t, float out[3]) {
    out[0] = 0.1f * static_cast<float>(node) + static_cast<float>(t) * kStep;
    out[1] = 1.0f;
    out[2] = 0.5f;
  }

 protected:

  float* Position(uint32_t node) { return reinterpret_cast<float*>(bones_.Bytes() + node * 64 + 48); }

  // One actor update of one frame at frame t, 16 ms after the previous one, as the hook
  // runs it: the host has just written the bones, the call has a cache of its own.
  void Update(int t) {
    for (uint32_t node = 0; node < kNodeCount; ++node) Anchor(node, t, Position(node));
    g_now += 16;
    ReadableCache cache{};
    ReadableCache* previous = SwapCurrentReadableCache(&cache);
    AfterVeloActorUpdate(object_.Address(), 1.0f, bones_.Address(), cache);
    SwapCurrentReadableCache(previous);
  }

  bool Moved(uint32_t node, int t) {
    float anchor[3];
    Anchor(node, t, anchor);
    return std::memcmp(anchor, Position(node), sizeof anchor) != 0;
  }

  GameFolder game_;
  FakeModel model_{BodyModelSize(), 1};
  FakeActor actor_{model_, std::vector<uint8_t>(kNodeCount, 0), kCharacter};
  LowBlock object_{0x1000};
  LowBlock bones_{kNodeCount * 64};
};

// The offset at frame t of a spring that started at rest at frame t - 1: the reference
// over 4 substeps, times the gain 2 (under both limits here).
void ExpectOffset(const float* position, uint32_t node, int t, double stiffness, double damping) {
  float first[3];
  float second[3];
  BodyBounce::Anchor(node, t - 1, first);
  BodyBounce::Anchor(node, t, second);
  Reference r = AtRest(first);
  double lag[3];
  ReferenceStep(r, second, 1.0, 4, stiffness, damping, lag);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(position[c], second[c] + 2.0 * lag[c], 2e-6) << node << c;
  EXPECT_GT(std::fabs(lag[0]), 1e-3) << "the case must show a lag";
}

TEST_F(BodyBounce, MovesOnlyTheBonesFound) {
  VeloFlag = 1;
  Update(0);
  EXPECT_EQ(Count("Body bounce model: actor="), 1u);
  EXPECT_EQ(Count("character=7 hips=1,2 thighs=-1,4"), 1u);
  for (uint32_t node = 0; node < kNodeCount; ++node) EXPECT_FALSE(Moved(node, 0)) << node;  // springs start at rest

  Update(1);
  EXPECT_FALSE(Moved(0, 1));
  EXPECT_FALSE(Moved(3, 1));
  ExpectOffset(Position(1), 1, 1, 150.0, 6.0);
  ExpectOffset(Position(2), 2, 1, 150.0, 6.0);
  ExpectOffset(Position(4), 4, 1, 220.0, 10.0);
  EXPECT_EQ(Count("Body bounce model:"), 1u);  // the bones are looked up once
}

// The actor's node flag block says how many bone matrices there are.
TEST_F(BodyBounce, OnlyBonesUnderTheActorsNodeCountMove) {
  VeloFlag = 1;
  actor_.SetNodeLength(2);  // the left hip (node 1) is the last bone
  Update(0);
  Update(1);
  EXPECT_TRUE(Moved(1, 1));
  EXPECT_FALSE(Moved(2, 1));
  EXPECT_FALSE(Moved(4, 1));

  actor_.SetNodeLength(4097);  // more than 4096: nothing
  Update(2);
  Update(3);
  for (uint32_t node = 0; node < kNodeCount; ++node) EXPECT_FALSE(Moved(node, 3)) << node;
  actor_.SetNodeRange(0, kNodeCount);  // no block
  Update(4);
  EXPECT_FALSE(Moved(1, 4));
}

TEST_F(BodyBounce, NativePhysicsMovesNothingUnlessAllModes) {
  Settings(1, 0);
  VeloFlag = 0;
  Update(0);
  Update(1);
  for (uint32_t node = 0; node < kNodeCount; ++node) EXPECT_FALSE(Moved(node, 1)) << node;
  EXPECT_EQ(Count("Body bounce model:"), 0u);

  Settings(1, 1);
  Update(2);
  Update(3);
  EXPECT_TRUE(Moved(1, 3));
  EXPECT_TRUE(Moved(4, 3));
  EXPECT_FALSE(Moved(3, 3));
}

TEST_F(BodyBounce, APauseOf251MillisecondsRestartsTheSprings) {
  VeloFlag = 1;
  Update(0);
  g_now += 250 - 16;  // the next update comes 250 ms after: the springs go on
  Update(1);
  EXPECT_TRUE(Moved(1, 1));
  g_now += 251 - 16;
  Update(2);
  EXPECT_FALSE(Moved(1, 2));
  EXPECT_FALSE(Moved(4, 2));
  Update(3);
  ExpectOffset(Position(1), 1, 3, 150.0, 6.0);
}

TEST_F(BodyBounce, ThePeaksAreLoggedEvery600Updates) {
  VeloFlag = 1;
  for (int t = 0; t < 599; ++t) Update(t % 2);
  EXPECT_EQ(Count("Body bounce applied:"), 0u);
  Update(1);
  ASSERT_EQ(Count("Body bounce applied:"), 1u);
  EXPECT_EQ(Count(" Velo=1 hipPeak=0.0"), 1u);
}

// A model block starts with "TMC" and a zero byte.
TEST_F(BodyBounce, OnlyABlockThatStartsWithTMCAndAZeroByteMoves) {
  const struct {
    const char* magic;
    bool moves;
  } cases[] = {{"TMC\0", true}, {"TMCX", false}, {"TMD\0", false}, {"tMC\0", false}};
  for (const auto& c : cases) {
    SetUp();
    VeloFlag = 1;
    std::memcpy(model_.Bytes(), c.magic, 4);
    Update(0);
    Update(1);
    EXPECT_EQ(Moved(1, 1), c.moves) << c.magic;
    EXPECT_EQ(Moved(4, 1), c.moves) << c.magic;
    EXPECT_EQ(Count("Body bounce model:"), c.moves ? 1u : 0u) << c.magic;
  }
}

// An update whose node block gives no bone count is not counted towards the line.
TEST_F(BodyBounce, UpdatesWithoutANodeBlockAreNotCounted) {
  VeloFlag = 1;
  uint32_t start = 0;
  std::memcpy(&start, static_cast<const uint8_t*>(actor_.Pointer()) + kActorNodeStart, sizeof start);
  actor_.SetNodeRange(0, 0);
  for (int t = 0; t < 600; ++t) Update(t % 2);
  EXPECT_EQ(Count("Body bounce applied:"), 0u);
  actor_.SetNodeRange(start, start - 1);  // its end below its start
  for (int t = 0; t < 600; ++t) Update(t % 2);
  EXPECT_EQ(Count("Body bounce applied:"), 0u);
  EXPECT_FALSE(Moved(1, 1));
  actor_.SetNodeRange(start, start + kNodeCount);
  for (int t = 0; t < 599; ++t) Update(t % 2);
  EXPECT_EQ(Count("Body bounce applied:"), 0u) << "599 counted updates";
  Update(1);
  EXPECT_EQ(Count("Body bounce applied:"), 1u);
}

TEST_F(BodyBounce, StatisticsOncePer600UpdatesAndNeverAFourthLine) {
  Settings(0, 1);
  ReadableCache cache{};
  cache.hits = 2;
  cache.misses = 1;
  const auto updates = [&cache](int n) {
    for (int i = 0; i < n; ++i) AfterVeloActorUpdate(0, 1.0f, 0, cache);
  };
  updates(599);
  EXPECT_EQ(Count("Velo memory checks"), 0u);
  updates(1);
  EXPECT_EQ(Count("Velo memory checks over 600 actor updates: reused=1200 system=600"), 1u);
  updates(600);
  EXPECT_EQ(Count("Velo memory checks over 600 actor updates: reused=1200 system=600"), 2u);
  // Another thread counts its own updates but shares the three lines.
  std::thread other([&] { updates(600); });
  other.join();
  EXPECT_EQ(Count("Velo memory checks over 600 actor updates: reused=1200 system=600"), 3u);
  updates(1800);
  EXPECT_EQ(Count("Velo memory checks"), 3u);
}

class Measurements : public BodyBounce {
 protected:
  void SetUp() override {
    BodyBounce::SetUp();
    game_.Write("VeskExtra.ini", "[SoftEngineVelo]\r\nMetrics=1\r\n");
    ReloadEngineSettings(true);
    Settings(0, 1);
    VeloFlag = 1;
  }
  void TearDown() override {
    game_.Write("VeskExtra.ini", "[SoftEngineVelo]\r\nMetrics=0\r\n");
    ReloadEngineSettings(true);
    BodyBounce::TearDown();
  }
  void SetValues(uint32_t at, float first, float step) {
    for (int i = 0; i < 18; ++i) {
      const float v = first + step * static_cast<float>(i);
      std::memcpy(object_.Bytes() + at + 4 * i, &v, sizeof v);
    }
  }
  void Run(int n) {
    const ReadableCache cache{};
    for (int i = 0; i < n; ++i) AfterVeloActorUpdate(object_.Address(), 1.0f, 0, cache);
  }
};

TEST_F(Measurements, TheLargestMagnitudesAtThe300thUpdate) {
  SetValues(140, -0.25f, -0.25f);  // -0.25 .. -4.5
  SetValues(468, 1.0f, 0.0f);
  Run(1);
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(object_.Bytes() + 140, &nan, sizeof nan);
  const float five = 5.0f;
  std::memcpy(object_.Bytes() + 144, &five, sizeof five);
  Run(298);
  EXPECT_EQ(Count("Velo mesure moteur="), 0u);
  Run(1);
  ASSERT_EQ(Count("Velo mesure moteur=maison obj="), 1u);
  EXPECT_EQ(Count(" personnage=7 costume=3 | cote0 0.2500 5.0000 0.7500 1.0000 1.2500 1.5000 1.7500 2.0000 "
                  "2.2500 2.5000 2.7500 3.0000 3.2500 3.5000 3.7500 4.0000 4.2500 4.5000 | cote1 1.0000 1.0000"),
            1u);
  // Cleared: the next 300 start again from these values.
  SetValues(140, 0.5f, 0.0f);
  Run(300);
  ASSERT_EQ(Count("Velo mesure moteur="), 2u);
  EXPECT_EQ(Count("| cote0 0.5000 0.5000 0.5000"), 1u);
}

TEST_F(Measurements, TheValuesStopBefore1008Characters) {
  SetValues(140, 1e30f, 0.0f);
  SetValues(468, 1e30f, 0.0f);
  Run(300);
  ASSERT_EQ(Count("Velo mesure moteur="), 1u);
  std::string line;
  for (const std::string& logged : g_lines) {
    if (logged.starts_with("Velo mesure")) line = logged;
  }
  ASSERT_GE(line.size(), 1008u);
  EXPECT_LT(line.size(), 1024u);
  const size_t last = line.rfind(' ');
  EXPECT_LT(last, 1008u);  // the last value began under the limit, none after it
  EXPECT_EQ(line.size() - last, std::string(" 1000000015047466219876688855040.0000").size());
}

}  // namespace
}  // namespace vesk::test
