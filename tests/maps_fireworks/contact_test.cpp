// The ball's contact box: the pure rule as a table (bones given in the box's own
// space through a hand-built matrix), and the host test reading node 102's matrix and
// the fighter's bones.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/maps_fireworks/fireworks_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kBodiesRecord = 0xFCAEB0;

// Scale 2 on x, a quarter turn about y (x -> -z, z -> x), translation (10, 20, 30):
// the local point (a, b, c) lies at world (10 + c, 20 + b, 30 - 2a).
struct Matrix {
  float m[16] = {0, 0, -2, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
};
void World(float a, float b, float c, float (&out)[3]) {
  out[0] = 10 + c;
  out[1] = 20 + b;
  out[2] = 30 - 2 * a;
}

TEST(BallBoxContactTest, BonesInAndOutOfTheBox) {
  struct Case {
    float a, b, c;
    uint32_t expected;
  };
  for (const Case k : {Case{0.29f, 0, -0.29f, 19}, Case{0.31f, 0, 0, 0}, Case{0, -0.31f, 0, 0},
                       Case{0, 0, 0.29f, 19}, Case{0, 0, 0.31f, 0}, Case{0, 0, 0, 19}}) {
    float bone[1][3];
    World(k.a, k.b, k.c, bone[0]);
    EXPECT_EQ(BallBoxContact(Matrix().m, bone, 1), k.expected) << k.a << " " << k.b << " " << k.c;
  }
}

TEST(BallBoxContactTest, ANonFiniteBoneIsSkippedAndTheNextOneCounts) {
  float bones[2][3];
  World(0, 0, 0, bones[0]);
  bones[0][1] = kNaN;
  World(0.5f, 0, 0, bones[1]);
  EXPECT_EQ(BallBoxContact(Matrix().m, bones, 2), 0u);
  World(0.1f, 0.1f, 0.1f, bones[1]);
  EXPECT_EQ(BallBoxContact(Matrix().m, bones, 2), 19u);
}

TEST(BallBoxContactTest, MatricesThatGiveNoBox) {
  float bone[1][3];
  World(0, 0, 0, bone[0]);
  struct Case {
    const char* what;
    uint32_t at;
    float value;
  };
  for (const Case c : {Case{"singular", 5, 0.0f}, Case{"last column w 0.5", 15, 0.5f}, Case{"last column x", 3, 0.1f},
                       Case{"not finite", 13, std::numeric_limits<float>::infinity()}, Case{"NaN", 0, kNaN}}) {
    Matrix matrix;
    matrix.m[c.at] = c.value;
    EXPECT_EQ(BallBoxContact(matrix.m, bone, 1), 0u) << c.what;
  }
}

class BallContactHostTest : public FireworksTest {
 protected:
  void SetUp() override {
    FireworksTest::SetUp();
    std::memcpy(vesk::test::Host(kNodesAt + kNodeBytes * 102 + kNodeWorldMatrix), Matrix().m, sizeof Matrix().m);
    // Player 1's bones at +0x20, +0x00, +0x40: away, away, inside.
    const float away[3] = {0, 0, 0};
    float inside[3];
    World(0.2f, 0.2f, 0.2f, inside);
    std::memcpy(vesk::test::Host(kBodiesRecord + 0x300 + 0x20), away, sizeof away);
    std::memcpy(vesk::test::Host(kBodiesRecord + 0x300 + 0x00), away, sizeof away);
    std::memcpy(vesk::test::Host(kBodiesRecord + 0x300 + 0x40), inside, sizeof inside);
    std::memset(vesk::test::Host(kBodiesRecord), 0, 0x60);
  }
};

TEST_F(BallContactHostTest, ThePlayersThirdBoneTouchesTheFlyingBall) {
  EXPECT_EQ(BallContactTest(HostObject(), 1, 1), 19u);
  EXPECT_EQ(BallContactTest(HostObject(), 0, 1), 0u);
}

TEST_F(BallContactHostTest, RefusalsGiveZero) {
  EXPECT_EQ(BallContactTest(HostObject(), 1, 0), 0u) << "not armed";
  EXPECT_EQ(BallContactTest(HostObject(), 2, 1), 0u) << "player 2";
  SetNodeCount(102);
  EXPECT_EQ(BallContactTest(HostObject(), 1, 1), 0u) << "no node 102";
  SetNodeCount(110);
  vesk::test::WriteHostU32(kHostAt + kHostStageId, 23);
  EXPECT_EQ(BallContactTest(HostObject(), 1, 1), 0u) << "another stage";
  vesk::test::WriteHostU32(kHostAt + kHostStageId, 18);
  vesk::test::WriteHostU32(kHostAt + 0x14C, 0);
  EXPECT_EQ(BallContactTest(HostObject(), 1, 1), 0u) << "untagged";
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
