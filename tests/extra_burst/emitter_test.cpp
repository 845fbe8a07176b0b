// The console burst's emitter: its particles against a double-precision oracle written
// from the emitter's formulas, its edge cases, the motion factors and the billboard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "extra/burst/ps4_burst.h"

namespace {

using namespace vesk::extra::cb;

// Bursts are 653,320 bytes each: kept out of the test thread's stack.
PS4Burst gBurst;
// Also static because of its size; it serves as the byte-for-byte comparison partner of gBurst.
PS4Burst gOther;

// Float results against the double oracle must agree within 2e-6.
constexpr float kTolerance = 2e-6f;
const double kPi = std::acos(-1.0);

TEST(Emitter, XorshiftOfSeedOneGivesItsFirstNumbers) {
  // From state 1: x ^= x << 13 gives 8193, x >> 17 adds nothing, x ^= x << 5 gives 270369, whose
  // top 24 bits are 270369 >> 8 = 1056, so draw returns 1056 / 2^24.
  uint32_t state = 1;
  const struct {
    uint32_t state;
    uint32_t top24;
  } expected[] = {{270369, 1056}, {67634689, 264198}, {2647435461u, 10341544}, {307599695, 1201561}};
  for (const auto& e : expected) {
    const double u = draw(state);
    EXPECT_EQ(state, e.state);
    EXPECT_EQ(u, e.top24 / 16777216.0);
  }
}

// The oracle: the rows as numbers, its own generator and the particle formulas in double.
struct OracleRow {
  // Life runs from lifeMin up to 120, and the fade-out from fadeMin to fadeMax inclusive.
  double lifeMin, sizeMin, sizeMax, cosMin, cosMax, directional, downward;
  int fadeMin, fadeMax;
};
const OracleRow kOracleRows[] = {
    {35, 0.01, 0.1, 0.8, 1, 0.0007, 0.001, 8, 10},     {45, 0.015, 0.075, 0.8, 1, 0.001, 0.0005, 8, 10},
    {55, 0.025, 0.075, 0.8, 1, 0.0007, 0.0005, 10, 15}, {45, 0.025, 0.075, 0.3, 0.8, 0.0007, 0.001, 10, 15},
    {45, 0.025, 0.075, 0.35, 0.95, 0.0007, 0.001, 10, 15},
};

struct OracleParticle {
  double life, size, spin, opacity, fadeIn, fadeOut, d[3], offset[3], velocity[3], acceleration[3], pitch, yaw;
};

struct Oracle {
  uint64_t x;
  // Masking the left shifts keeps a 32-bit xorshift in a 64-bit word; x >> 8 keeps the top 24 of
  // its 32 bits, giving a value in [0, 1).
  double U() {
    x ^= (x << 13) & 0xFFFFFFFFu;
    x ^= x >> 17;
    x ^= (x << 5) & 0xFFFFFFFFu;
    return static_cast<double>(x >> 8) / 16777216.0;
  }
  // Axis, U and W worked out by hand for the test's basis.
  OracleParticle Next(const OracleRow& row, const double a[3], const double u[3], const double w[3]) {
    OracleParticle p{};
    // The draw order is fixed at eleven per particle (life, size, spin, opacity, fade-in,
    // fade-out, angle, cosine, distance, speed, acceleration); one missing draw shifts every later
    // particle. For row 0, 35 + floor(U * 86) gives 35 to 120.
    p.life = row.lifeMin + std::floor(U() * (121 - row.lifeMin));
    p.size = row.sizeMin + U() * (row.sizeMax - row.sizeMin);
    p.spin = U() * kPi - kPi / 2;
    p.opacity = 0.5 + 0.25 * U();
    // The fade-in is 1 or 2 frames.
    p.fadeIn = std::floor(2 * U()) + 1;
    p.fadeOut = row.fadeMin + std::floor(U() * (row.fadeMax - row.fadeMin + 1));
    const double phi = U() * 2 * kPi - kPi;
    // c is the cosine to the axis and s the matching sine; fmax keeps the square root defined if c
    // * c rounds past 1.
    const double c = row.cosMin + U() * (row.cosMax - row.cosMin);
    const double s = std::sqrt(std::fmax(0.0, 1 - c * c));
    const double distance = 0.3 + 0.2 * U();
    const double speed = 0.5 + 0.5 * U();
    const double accel = row.directional + (0.0035 - row.directional) * U();
    for (int i = 0; i < 3; ++i) {
      // A direction in the cone around a, turned by phi in the plane of u and w.
      p.d[i] = c * a[i] + std::cos(phi) * s * u[i] + std::sin(phi) * s * w[i];
      p.offset[i] = distance * p.d[i];
      // The velocity gains 0.018 on z, and the acceleration loses the row's downward amount on y.
      p.velocity[i] = speed * p.d[i] + (i == 2 ? 0.018 : 0.0);
      p.acceleration[i] = accel * p.d[i] - (i == 1 ? row.downward : 0.0);
    }
    // Clamping d.y keeps asin defined if rounding pushes it past ±1.
    p.pitch = -std::asin(std::fmax(-1.0, std::fmin(1.0, p.d[1])));
    p.yaw = std::atan2(p.d[0], p.d[2]);
    return p;
  }
};

void ExpectParticle(const Particle& got, const OracleParticle& want, int index) {
  SCOPED_TRACE(index);
  // Life and both fades are whole frame counts, so they must match exactly.
  EXPECT_EQ(got.life, want.life);
  EXPECT_EQ(got.fadeIn, want.fadeIn);
  EXPECT_EQ(got.fadeOut, want.fadeOut);
  EXPECT_NEAR(got.size, want.size, kTolerance);
  EXPECT_NEAR(got.spin, want.spin, kTolerance);
  EXPECT_NEAR(got.opacity, want.opacity, kTolerance);
  const float* v[] = {&got.offset.x, &got.velocity.x, &got.acceleration.x};
  const double* w[] = {want.offset, want.velocity, want.acceleration};
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[f][i], w[f][i], kTolerance) << "field " << f << " axis " << i;
  EXPECT_NEAR(got.pitch, want.pitch, kTolerance);
  EXPECT_NEAR(got.yaw, want.yaw, kTolerance);
  // The oracle's own direction must be a unit vector, which holds only if the hand-worked a, u and
  // w are orthonormal.
  EXPECT_NEAR(std::sqrt(want.d[0] * want.d[0] + want.d[1] * want.d[1] + want.d[2] * want.d[2]), 1.0, 1e-6);
}

// Third row (0, 1.2, 1.6): A = -(0, 0.6, 0.8); |A.y| < 0.9 so h = (0, 1, 0),
// U = h x A = (-0.8, 0, 0) normalised to (-1, 0, 0), W = A x U = (0, 0.8, -0.6).
TEST(Emitter, TheFirstParticlesOfAStartFollowTheirFormulas) {
  float basis[16] = {};
  basis[0] = basis[5] = basis[15] = 1.0f;
  // The third row (0, 1.2, 1.6) has length 2, so its negation normalised is a = (0, -0.6, -0.8).
  basis[9] = 1.2f;
  basis[10] = 1.6f;
  gBurst.start({1.0f, -2.0f, 3.0f}, 12345, basis);
  ASSERT_EQ(gBurst.active, 1);
  const double a[3] = {0, -0.6, -0.8}, u[3] = {-1, 0, 0}, w[3] = {0, 0.8, -0.6};
  // Same seed as the start, so the two streams run in step.
  Oracle oracle{12345};
  // The first records: step 6 row 0, step 7 rows 0 and 1, step 8 rows 0 to 4; the
  // first particle of each row and the first five of the burst are checked.
  const struct {
    uint32_t first, row;
  } records[] = {{0, 0}, {200, 0}, {400, 1}, {600, 0}, {800, 1}, {1000, 2}, {1200, 3}, {1700, 4}, {2200, 0}};
  for (size_t r = 0; r + 1 < std::size(records); ++r) {
    // Every particle is drawn from the oracle, checked or not, so its stream stays in step with
    // the burst's.
    for (uint32_t i = records[r].first; i < records[r + 1].first; ++i) {
      const OracleParticle want = oracle.Next(kOracleRows[records[r].row], a, u, w);
      // Particles 0 to 4 and the first of each record are compared.
      if (i < 5 || i == records[r].first) ExpectParticle(gBurst.particles[i], want, static_cast<int>(i));
    }
  }
  EXPECT_EQ(gBurst.position.x, 1.0f);
  EXPECT_EQ(gBurst.position.z, 3.0f);
}

TEST(Emitter, WithoutABasisTheAxisPointsDownZ) {
  // A null basis still starts the burst.
  gBurst.start({0, 0, 0}, 9, nullptr);
  ASSERT_EQ(gBurst.active, 1);
  // A = (0, 0, -1), U = (0, 1, 0) x A = (-1, 0, 0), W = A x U = (0, 1, 0).
  const double a[3] = {0, 0, -1}, u[3] = {-1, 0, 0}, w[3] = {0, 1, 0};
  Oracle oracle{9};
  ExpectParticle(gBurst.particles[0], oracle.Next(kOracleRows[0], a, u, w), 0);
}

// A burst laid down by hand: records and particles as a row would give them.
void HandBurst(std::initializer_list<EmissionRecord> records, const Particle& particle) {
  // Clears the whole burst, then appends each record and copies the particle into every slot that
  // record covers.
  std::memset(&gBurst, 0, sizeof gBurst);
  gBurst.position = {10.0f, 20.0f, 30.0f};
  gBurst.active = 1;
  for (const EmissionRecord& r : records) {
    gBurst.records[gBurst.recordCount++] = r;
    for (uint32_t i = r.first; i < r.first + r.count; ++i) gBurst.particles[i] = particle;
    gBurst.particleCount += r.count;
  }
}

// The buffer is sized for the maximum and trimmed to the count evaluate returns.
std::vector<VisibleParticle> Shown(double age) {
  std::vector<VisibleParticle> out(kMaxParticles);
  out.resize(gBurst.evaluate(age, out.data(), out.size()));
  return out;
}

// The cases below rely on life 30, size 0.05, opacity 0.6, fade-in 2 and fade-out 10.
const Particle kHandParticle{{1, 2, 3}, {0.5f, 0.25f, -0.5f}, {0.01f, -0.02f, 0.04f}, 30, 0.05f, 0.1f, 0.2f, 0.3f,
                             0.6f, 2, 10};

TEST(Emitter, EdgeCases) {
  // Each row gets its own copy of this identity basis, so the row that zeroes b[8] to b[10] does
  // not reach later rows.
  float basis[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const struct {
    const char* what;
    void (*check)(float* basis);
  } rows[] = {
      {"same inputs, same bytes; seed 0 is 0x9E3779B9",
       [](float* b) {
         // With gOther filled with 0xA5 first, equal bytes need start to set every byte of the
         // burst.
         std::memset(&gOther, 0xA5, sizeof gOther);
         gBurst.start({1, 2, 3}, 0, b);
         gOther.start({1, 2, 3}, 0x9E3779B9u, b);
         EXPECT_EQ(std::memcmp(&gBurst, &gOther, sizeof gBurst), 0);
         gOther.start({1, 2, 3}, 1, b);
         EXPECT_NE(std::memcmp(&gBurst, &gOther, sizeof gBurst), 0);
       }},
      {"zero third row",
       [](float* b) {
         // With the third row zeroed there is no axis, so the burst stays inactive and shows
         // nothing.
         b[8] = b[9] = b[10] = 0;
         gBurst.start({1, 2, 3}, 5, b);
         EXPECT_EQ(gBurst.active, 0);
         EXPECT_EQ(gBurst.particleCount, 0u);
         EXPECT_EQ(gBurst.recordCount, 0u);
         EXPECT_EQ(Shown(60).size(), 0u);
       }},
      {"infinite z, NaN x",
       [](float* b) {
         for (const Vec origin : {Vec{1, 2, INFINITY}, Vec{NAN, 2, 3}}) {
           gBurst.start(origin, 5, b);
           EXPECT_EQ(gBurst.active, 0);
           EXPECT_EQ(gBurst.particleCount, 0u);
           EXPECT_EQ(gBurst.recordCount, 0u);
         }
       }},
      {"a full start",
       [](float* b) {
         gBurst.start({1, 2, 3}, 5, b);
         EXPECT_EQ(gBurst.active, 1);
         // Rows 0 to 2 each appear in 6 steps at 200 (3600), rows 3 and 4 in 6 steps at 500
         // (6000): 9600 in all.
         EXPECT_EQ(gBurst.particleCount, 9600u);
         ASSERT_EQ(gBurst.recordCount, 30u);
         const uint32_t expected[30][2] = {
             {6, 0},  {7, 0},  {7, 1},  {8, 0},  {8, 1},  {8, 2},  {8, 3},  {8, 4},  {9, 0},  {9, 1},
             {9, 2},  {9, 3},  {9, 4},  {10, 0}, {10, 1}, {10, 2}, {10, 3}, {10, 4}, {11, 0}, {11, 1},
             {11, 2}, {11, 3}, {11, 4}, {12, 1}, {12, 2}, {12, 3}, {12, 4}, {13, 2}, {13, 3}, {13, 4}};
         const uint32_t perStep[5] = {200, 200, 200, 500, 500};
         uint32_t first = 0;
         // Records are contiguous: each first is the sum of the earlier counts.
         for (uint32_t i = 0; i < 30; ++i) {
           const EmissionRecord& r = gBurst.records[i];
           EXPECT_EQ(r.step, expected[i][0]) << i;
           EXPECT_EQ(r.row, expected[i][1]) << i;
           EXPECT_EQ(r.first, first) << i;
           EXPECT_EQ(r.count, perStep[expected[i][1]]) << i;
           first += perStep[expected[i][1]];
         }
       }},
      {"age 7.5: steps 6 and 7 only",
       [](float* b) {
         gBurst.start({1, 2, 3}, 5, b);
         VisibleParticle out[kMaxPerRecord];
         // Record 3 belongs to step 8, which lies after age 7.5.
         EXPECT_EQ(gBurst.evaluateRecord(3, 7.5, out), PS4Burst::kNotStarted);
         // Every particle of steps 6 and 7 lives at least 35 frames and has begun to fade in.
         const std::vector<VisibleParticle> shown = Shown(7.5);
         // Records 0 to 2 at 200 each; the first two are row 0, the third row 1.
         ASSERT_EQ(shown.size(), 600u);
         for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].kind, i < 400 ? 0u : 1u) << i;
       }},
      {"a record not started hides every later one",
       [](float*) {
         // Steps 6, 9, 7: at age 8 the step-9 record hides the step-7 one after it, leaving 1; at
         // 9.5 all three show.
         HandBurst({{0, 1, 6, 0}, {1, 1, 9, 0}, {2, 1, 7, 0}}, kHandParticle);
         EXPECT_EQ(Shown(8.0).size(), 1u);
         EXPECT_EQ(Shown(9.5).size(), 3u);
       }},
      {"the start of a record, both sides of 0.00001 frames",
       [](float*) {
         HandBurst({{0, 1, 7, 0}, {1, 1, 6, 0}}, kHandParticle);
         // 6.999995 lies within 0.00001 of step 7, so the first record counts as started and the
         // step-6 one shows; 6.99998 is 0.00002 short, so the first hides both.
         EXPECT_EQ(Shown(6.999995).size(), 1u);  // started, at tf 0: nothing of it shows yet
         EXPECT_EQ(Shown(6.99998).size(), 0u);
       }},
      {"fin 0.5 at tf 1 with fade-in 2",
       [](float*) {
         HandBurst({{0, 1, 6, 0}}, kHandParticle);
         // Step 6 at age 7 is tf 1; fade-in 2 gives 0.5, times the opacity 0.6.
         const std::vector<VisibleParticle> shown = Shown(7.0);
         ASSERT_EQ(shown.size(), 1u);
         EXPECT_NEAR(shown[0].alpha, 0.5 * 0.6, kTolerance);
         // tf 1 under drag 0.225: fv = 1 - 0.225 / 2, fa = 1 / 2.
         const double fv = 1 - 0.225 / 2;
         // Centre = burst position + offset + fv * velocity + fa * acceleration, with fa = 0.5.
         EXPECT_NEAR(shown[0].centre[0], 10 + 1 + fv * 0.5 + 0.5 * 0.01, 1e-5);
         EXPECT_NEAR(shown[0].centre[1], 20 + 2 + fv * 0.25 - 0.5 * 0.02, 1e-5);
         EXPECT_NEAR(shown[0].centre[2], 30 + 3 - fv * 0.5 + 0.5 * 0.04, 1e-5);
         EXPECT_NEAR(shown[0].angles[0], 0.1f, kTolerance);
         EXPECT_NEAR(shown[0].angles[1], 0.2f, kTolerance);
         EXPECT_NEAR(shown[0].angles[2], 0.3 + 0.15, kTolerance);
         EXPECT_EQ(shown[0].size, 0.05f);
         EXPECT_EQ(shown[0].kind, 0u);
       }},
      {"fout 0.25 five frames before the end of a row-0 particle with fade-out 10",
       [](float*) {
         HandBurst({{0, 1, 6, 0}, {1, 1, 6, 3}}, kHandParticle);
         // Age 31 is tf 25, five frames before life 30; 5 / 10 = 0.5, which row 0 squares to 0.25.
         const std::vector<VisibleParticle> shown = Shown(6.0 + 25);
         ASSERT_EQ(shown.size(), 2u);
         EXPECT_NEAR(shown[0].alpha, 0.25 * 0.6, kTolerance);
         EXPECT_NEAR(shown[1].alpha, 0.5 * 0.6, kTolerance);  // row 3 fades out unsquared
         EXPECT_EQ(shown[1].kind, 2u);
         // At tf 30 the particle has reached its life, so neither record shows.
         EXPECT_EQ(Shown(6.0 + 30).size(), 0u);  // its life is over
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh copy of the basis for each row.
    float copy[16];
    std::memcpy(copy, basis, sizeof copy);
    row.check(copy);
  }
}

TEST(Emitter, MotionFactorsAtTheStartAndAfterOneFrameForEachRowsDrag) {
  const float drags[kEmitterRows] = {0.225f, 0.225f, 0.225f, 0.25f, 0.3f};
  for (size_t row = 0; row < kEmitterRows; ++row) {
    const float k = drags[row];
    // Each row's drag in the spec table is checked too.
    EXPECT_EQ(ps4EmitterSpecs[row].drag, k) << row;
    const MotionFactors zero = motionFactors(0.0f, k);
    // At tf 0 fv is exactly 0, while fa only has to be within 1e-12.
    EXPECT_EQ(zero.fv, 0.0) << k;
    EXPECT_NEAR(zero.fa, 0.0, 1e-12) << k;
    const MotionFactors one = motionFactors(1.0f, k);
    // At tf 1, fv = 1 - k / 2 (0.8875 for drag 0.225), and fa is 0.5 for every drag.
    EXPECT_NEAR(one.fv, 1 - static_cast<double>(k) / 2, 1e-12) << k;
    EXPECT_NEAR(one.fa, 0.5, 1e-12) << k;
  }
}

void ExpectMatrix(const float* got, const std::vector<float>& want) {
  // Element by element, within 1e-6.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << "element " << i;
}

TEST(Billboard, FacesTheEyeAndFallsBackWhenUpLiesAlongTheView) {
  float out[16];
  // Eye straight along +z: F = (0, 0, 1), R = up x F = (1, 0, 0), U = F x R = (0, 1, 0).
  ASSERT_TRUE(billboard({1, 2, 3}, {1, 2, 8}, {0, 1, 0}, {0, 0, 0}, 1, 1, out));
  ExpectMatrix(out, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
  // Just past the shortest view: |F|^2 = 4e-12.
  ASSERT_TRUE(billboard({1, 2, 3}, {1, 2, 3.000002f}, {0, 1, 0}, {0, 0, 0}, 1, 1, out));
  // The same matrix as with the eye 5 away: only the direction of F counts.
  ExpectMatrix(out, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
  // Yaw pi/2 turns the quad: row 0 = -F x width, row 1 = U x height, row 2 = R.
  ASSERT_TRUE(billboard({1, 2, 3}, {1, 2, 8}, {0, 1, 0}, {0, static_cast<float>(kPi / 2), 0}, 2, 3, out));
  // The last row holds the centre (1, 2, 3) as the translation.
  ExpectMatrix(out, {0, 0, -2, 0, 0, 3, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1});
  // Up along the view (F = (0, 0, 1)): h = (0, 1, 0), R = h x F = (1, 0, 0).
  ASSERT_TRUE(billboard({1, 2, 3}, {1, 2, 8}, {0, 0, 2}, {0, 0, 0}, 1, 1, out));
  // With up lying along F, the fallback gives the same matrix as the first case.
  ExpectMatrix(out, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
  // Eye straight above (F = (0, 1, 0)), up along it: h = (1, 0, 0), R = (0, 0, 1), U = (1, 0, 0).
  ASSERT_TRUE(billboard({0, 0, 0}, {0, 3, 0}, {0, 1, 0}, {0, 0, 0}, 1, 1, out));
  // Rows R = (0, 0, 1), U = (1, 0, 0) and F = (0, 1, 0), centred at the origin.
  ExpectMatrix(out, {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1});
}

TEST(Billboard, ADegenerateViewGivesFalseAndWritesNothing) {
  // The eye at the centre, 1e-7 away in z, with NaN x or with infinite x: each view must fail.
  const Vec eyes[] = {{1, 2, 3}, {1, 2, 3.0000001f}, {NAN, 2, 8}, {INFINITY, 2, 8}};
  for (const Vec eye : eyes) {
    // out[0] = 7 is a marker; the other elements start at 0.
    float out[16] = {7};
    EXPECT_FALSE(billboard({1, 2, 3}, eye, {0, 1, 0}, {0, 0, 0}, 1, 1, out)) << eye.x << " " << eye.z;
    // A false result must leave out untouched.
    EXPECT_EQ(out[0], 7.0f);
  }
}

}  // namespace
