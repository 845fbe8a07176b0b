// The bounce spring against an integrator written here from the rules: substeps of
// 1/240 s with the anchor moving linearly, the restarts and the offset limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "extra/physics/velo/body_bounce.h"
#include "tests/extra_body_bounce/spring_reference.h"

namespace vesk::test {
namespace {

using extra::BodySpring;
using extra::BodySpringStep;

constexpr float kHipStiffness = 150.0f;
constexpr float kHipDamping = 6.0f;

BodySpring Inactive() { return BodySpring{-1, 0, {}, {}, {}}; }

float Step(BodySpring& s, const float anchor[3], float frames, float out[3], float gain = 1.0f, float max = 1.0f) {
  return BodySpringStep(s, anchor, frames, kHipStiffness, kHipDamping, max, gain, out);
}

struct Substeps {
  float frames;
  int substeps;   // what the rules give
  int otherCount;  // a count the result must not match
};

class SpringSubsteps : public ::testing::TestWithParam<Substeps> {};

// Three updates of a hip moving on a curve: the first restarts the spring at rest, the
// next two follow the reference with the expected substep count, not the other one.
TEST_P(SpringSubsteps, FollowsTheReference) {
  const Substeps p = GetParam();
  const float anchors[3][3] = {{0.10f, 1.00f, 0.20f}, {0.13f, 0.99f, 0.21f}, {0.17f, 0.97f, 0.23f}};
  BodySpring s = Inactive();
  float out[3] = {9, 9, 9};
  EXPECT_EQ(Step(s, anchors[0], p.frames, out), 0.0f);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(s.active, 1);
  Reference expected = AtRest(anchors[0]);
  Reference other = AtRest(anchors[0]);
  for (int i = 1; i < 3; ++i) {
    double want[3];
    double wrong[3];
    ReferenceStep(expected, anchors[i], p.frames, p.substeps, kHipStiffness, kHipDamping, want);
    ReferenceStep(other, anchors[i], p.frames, p.otherCount, kHipStiffness, kHipDamping, wrong);
    const float length = Step(s, anchors[i], p.frames, out);
    EXPECT_NEAR(length, std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]), 1e-6);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(out[c], want[c], 2e-7) << i << c;
      ASSERT_GT(std::fabs(want[c] - wrong[c]), 2e-6) << "the case does not tell the counts apart";
      EXPECT_EQ(s.lastAnchor[c], anchors[i][c]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, SpringSubsteps,
                         ::testing::Values(Substeps{1.0f, 4, 5}, Substeps{1.01f, 5, 4}, Substeps{2.0f, 8, 9}));

// An active spring with a lag, then one update that must restart it at the anchor.
BodySpring Lagging(const float anchor[3]) {
  BodySpring s{-1, 1, {}, {}, {}};
  for (int c = 0; c < 3; ++c) {
    s.lastAnchor[c] = anchor[c];
    s.point[c] = anchor[c] - 0.01f;
    s.velocity[c] = 0.5f;
  }
  return s;
}

void ExpectRestartedAt(const BodySpring& s, const float anchor[3], const float out[3]) {
  EXPECT_EQ(s.active, 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(out[c], 0.0f);
    EXPECT_EQ(s.point[c], anchor[c]);
    EXPECT_EQ(s.lastAnchor[c], anchor[c]);
    EXPECT_EQ(s.velocity[c], 0.0f);
  }
}

TEST(BodySpringStep, MoreThanSixFramesRestarts) {
  const float a[3] = {0.0f, 1.0f, 0.0f};
  const float b[3] = {0.01f, 1.0f, 0.0f};
  BodySpring s = Lagging(a);
  float out[3];
  EXPECT_EQ(Step(s, b, 6.5f, out), 0.0f);
  ExpectRestartedAt(s, b, out);
  // 6 frames exactly is still a step: the spring keeps its lag.
  BodySpring six = Lagging(a);
  EXPECT_GT(Step(six, b, 6.0f, out), 0.0f);
  EXPECT_NE(six.point[0], b[0]);
}

TEST(BodySpringStep, AnAnchorJumpOverAQuarterMetreRestarts) {
  const float a[3] = {0.0f, 1.0f, 0.0f};
  const float jump[3] = {0.3f, 1.0f, 0.0f};
  BodySpring s = Lagging(a);
  float out[3];
  EXPECT_EQ(Step(s, jump, 1.0f, out), 0.0f);
  ExpectRestartedAt(s, jump, out);
  // 0.24 m is a move, not a jump.
  const float move[3] = {0.24f, 1.0f, 0.0f};
  BodySpring moved = Lagging(a);
  EXPECT_GT(Step(moved, move, 1.0f, out), 0.0f);
  EXPECT_NE(moved.point[0], move[0]);
}

TEST(BodySpringStep, ANonFiniteAnchorStopsTheSpring) {
  const float a[3] = {0.0f, 1.0f, 0.0f};
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    BodySpring s = Lagging(a);
    const BodySpring before = s;
    const float anchor[3] = {0.0f, bad, 0.0f};
    float out[3] = {9, 9, 9};
    EXPECT_EQ(Step(s, anchor, 1.0f, out), 0.0f);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(s.point[0], before.point[0]);
    EXPECT_EQ(s.lastAnchor[1], before.lastAnchor[1]);
  }
}

TEST(BodySpringStep, FramesThatAreNotAPositiveNormalNumberChangeNothing) {
  const float a[3] = {0.0f, 1.0f, 0.0f};
  const float b[3] = {0.01f, 1.0f, 0.0f};
  for (const float frames : {0.0f, -1.0f, std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    BodySpring s = Lagging(a);
    float out[3] = {9, 9, 9};
    EXPECT_EQ(Step(s, b, frames, out), 0.0f) << frames;
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(s.point[0], a[0] - 0.01f);
    EXPECT_EQ(s.lastAnchor[0], a[0]);
    EXPECT_EQ(s.velocity[0], 0.5f);
  }
}

// No spring force (stiffness and damping 0, velocity 0): the point stays 0.05 m above
// the anchor, gain 2 makes that 0.1, the limit 0.04. The point is pulled to 0.02 m and
// the spring takes the anchor's velocity (0.01 m in one frame: 0.6 m/s).
TEST(BodySpringStep, TheOffsetLimitPullsThePointIn) {
  const float anchor[3] = {0.51f, 1.0f, 0.0f};
  BodySpring s{-1, 1, {0.51f, 1.05f, 0.0f}, {0, 0, 0}, {0.50f, 1.0f, 0.0f}};
  float out[3];
  const float length = BodySpringStep(s, anchor, 1.0f, 0.0f, 0.0f, 0.04f, 2.0f, out);
  EXPECT_EQ(length, 0.04f);
  EXPECT_NEAR(out[0], 0.0f, 1e-7);
  EXPECT_NEAR(out[1], 0.04f, 1e-6);
  EXPECT_NEAR(s.point[1] - anchor[1], 0.02f, 1e-6);
  EXPECT_NEAR(s.point[0], anchor[0], 1e-7);
  EXPECT_NEAR(s.velocity[0], 0.6f, 1e-4);
  EXPECT_NEAR(s.velocity[1], 0.0f, 1e-7);
  // Under the limit the gained offset comes back as it is.
  BodySpring under{-1, 1, {0.51f, 1.01f, 0.0f}, {0, 0, 0}, {0.51f, 1.0f, 0.0f}};
  EXPECT_NEAR(BodySpringStep(under, anchor, 1.0f, 0.0f, 0.0f, 0.04f, 2.0f, out), 0.02f, 1e-6);
  EXPECT_NEAR(out[1], 0.02f, 1e-6);
  EXPECT_NEAR(under.point[1], 1.01f, 1e-7);
}

}  // namespace
}  // namespace vesk::test
