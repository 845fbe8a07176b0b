// The deterministic maths against true values (mpmath at 60 digits) and against the bits
// of a second implementation of the fixed-order algorithm (IEEE binary64 and binary32
// in Python); reference_values.py prints both. A changed order of operations, a fused
// multiply-add or a changed coefficient moves the pinned bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "rollback/maths/det_maths.h"

namespace vesk::rollback {
namespace {

// Builds a float from its bit pattern, so a case can name an input exactly rather than through a
// decimal literal that the compiler rounds.
float F(uint32_t bits) { return std::bit_cast<float>(bits); }
// The Bits overloads pick their width from the argument type: a float gives 32 bits and a double
// gives 64. Comparing bits separates +0 from -0 and catches one-ulp changes that EXPECT_EQ on the
// values would accept or report only vaguely.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

// Within one single-precision step of the true value.
::testing::AssertionResult NearTrueSingle(float got, double truth) {
  // The true value is first rounded to single precision, and the step is measured at that single.
  const float rounded = static_cast<float>(truth);
  // The step is the gap to the next single above the magnitude. For a truth of 1.0 it is 2^-23,
  // about 1.19e-7. For a truth of 0 it is the smallest subnormal, so the result must then be zero
  // or nearly so. Taking fabs makes negative truths use the same gap as their positive mirror.
  const float step = std::nextafter(std::fabs(rounded), std::numeric_limits<float>::infinity()) - std::fabs(rounded);
  // The distance is taken in double, so the single result is judged against the unrounded truth
  // and not against its rounded copy.
  if (std::fabs(static_cast<double>(got) - truth) <= step) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is more than one step (" << step << ") from " << truth;
}

// Fills the entries in index order m[0] to m[15], the same order in which the bit tables below are
// written.
DetMatrix Matrix(const uint32_t (&bits)[16]) {
  DetMatrix m;
  for (int k = 0; k < 16; ++k) m.m[k] = F(bits[k]);
  return m;
}

// Each of the 16 entries is checked on its own, so one failure names the index that moved.
void ExpectBits(const DetMatrix& got, const uint32_t (&bits)[16]) {
  for (int k = 0; k < 16; ++k) EXPECT_EQ(Bits(got.m[k]), bits[k]) << "entry " << k;
}

// An input angle as single bits, the true sine and cosine in double, and the pinned result bits.
struct SinCosCase {
  uint32_t angle;
  double trueSine;
  double trueCosine;
  uint32_t sine;
  uint32_t cosine;
};

// Every case must pass two checks: lie within one single step of the true value, and match the
// pinned bits exactly.
TEST(DetMaths, SineAndCosineInEveryQuadrant) {
  const SinCosCase cases[] = {
      {0x00000000, 0.0, 1.0, 0x00000000, 0x3F800000},
      {0x3FC90FDB, 0.99999999999999904466, -4.3711390001862414389e-8, 0x3F800000, 0xB33BBD2E},
      {0x3F800000, 0.84147098480789650665, 0.5403023058681397174, 0x3F576AA4, 0x3F0A5140},
      {0xBF800000, -0.84147098480789650665, 0.5403023058681397174, 0xBF576AA4, 0x3F0A5140},
      {0x3F000000, 0.47942553860420300027, 0.87758256189037271612, 0x3EF57744, 0x3F60A940},
      {0x40400000, 0.1411200080598672221, -0.98999249660044545727, 0x3E1081C3, 0xBF7D7026},
      {0xC0200000, -0.59847214410395649405, -0.80114361554693371483, 0xBF193578, 0xBF4D17BF},
      {0x41200000, -0.5440211108893698134, -0.83907152907645245226, 0xBF0B44F8, 0xBF56CD64},
      {0x42C80000, -0.50636564110975879366, 0.8623188722876839341, 0xBF01A12E, 0x3F5CC0EE},
      {0x447A0000, 0.82687954053200256026, 0.56237907629070299108, 0x3F53AE61, 0x3F0FF813},
      {0x47C35000, 0.035748797972016509316, -0.99936080743821245189, 0x3D126D55, 0xBF7FD61C},
      {0xC0E80000, -0.82308087901150545842, 0.56792417328869486442, 0xBF52B56E, 0x3F11637B},
      {0x3A83126F, 0.00099999988083076922333, 0.99999949999999416922, 0x3A83126E, 0x3F7FFFF8},
      {0x40C90FDB, 1.7484556000744882237e-7, 0.99999999999998471452, 0x343BBD2E, 0x3F800000},
      {0x40490FDB, -8.7422780003724745258e-8, -0.99999999999999617863, 0xB3BBBD2E, 0xBF800000},
      {0x40000000, 0.9092974268256816954, -0.416146836547142387, 0x3F68C7B7, 0xBED51133},
  };
  for (const SinCosCase& c : cases) {
    float sine = 0.0f;
    float cosine = 0.0f;
    // Both outputs start at 0 and come back through pointers in one call.
    DetSinCos(F(c.angle), &sine, &cosine);
    EXPECT_TRUE(NearTrueSingle(sine, c.trueSine)) << std::hex << c.angle;
    EXPECT_TRUE(NearTrueSingle(cosine, c.trueCosine)) << std::hex << c.angle;
    // The hex angle in the failure message is the bit pattern, the same form used in the table.
    EXPECT_EQ(Bits(sine), c.sine) << std::hex << c.angle;
    EXPECT_EQ(Bits(cosine), c.cosine) << std::hex << c.angle;
  }
}

TEST(DetMaths, HalfPiReducesByOneQuarterAndTakesTheCosineBranch) {
  // pi/2 as a single lies just below pi/2: k = 1, r is tiny and positive, so the sine
  // is C (1) and the cosine is -S (a tiny negative number).
  float sine = 0.0f;
  float cosine = 0.0f;
  DetSinCos(F(0x3FC90FDB), &sine, &cosine);
  EXPECT_EQ(sine, 1.0f);
  // Together with the next line, this bounds the cosine to a tiny negative value, which rules out
  // a zero or a sign flip at the quadrant boundary.
  EXPECT_LT(cosine, 0.0f);
  EXPECT_GT(cosine, -1e-7f);
}

// The inputs, the true arc tangent, and the pinned bits of the double result.
struct Atan2Case {
  double y;
  double x;
  double truth;
  uint64_t bits;
};

TEST(DetMaths, ArcTangentInEveryQuadrantAndOnTheAxes) {
  const Atan2Case cases[] = {
      {1.0, 1.0, 0.78539816339744830962, 0x3FE921FB54442D32ULL},
      {1.0, -1.0, 2.3561944901923449288, 0x4002D97C7F3321CCULL},
      {-1.0, -1.0, -2.3561944901923449288, 0xC002D97C7F3321CCULL},
      {-1.0, 1.0, -0.78539816339744830962, 0xBFE921FB54442D32ULL},
      {0.1, 1.0, 0.099668652491162032875, 0x3FB983E282E2CC4CULL},
      {1.0, 0.1, 1.4711276743037345864, 0x3FF789BD2C160053ULL},
      {3.0, -4.0, 2.4980915447965088517, 0x4003FC176B7A8560ULL},
      {-2.5, 0.3, -1.4513674007765581718, 0xBFF738CD060D0DB0ULL},
      {0.001, 5.0, 0.0001999999973333334015, 0x3F2A36E2E53F1004ULL},
      // Either side of tan(pi/12): the plain series, then the shifted one.
      {0.26, 1.0, 0.25436805855326593975, 0x3FD04790F72887EEULL},
      {0.27, 1.0, 0.26371183446226613672, 0x3FD0E0A79A255982ULL},
      {1.0, 0.0, 1.5707963267948966192, 0x3FF921FB54442D18ULL},
      {0.0, -1.0, 3.1415926535897932385, 0x400921FB54442D18ULL},
      {-1.0, 0.0, -1.5707963267948966192, 0xBFF921FB54442D18ULL},
      {1e-300, 1e-300, 0.78539816339744830962, 0x3FE921FB54442D32ULL},
      {123456.0, -0.5, 1.570800376820816763, 0x3FF921FF936FD691ULL},
  };
  // DetAtan2Core takes y first, then x, in the order of atan2.
  for (const Atan2Case& c : cases) {
    const double u = DetAtan2Core(c.y, c.x);
    // The series stops at degree 21: a few 1e-15 off at tan(pi/12).
    EXPECT_NEAR(u, c.truth, 4e-15) << c.y << ", " << c.x;
    // The pinned bits are stricter than the tolerance: any change in the order of operations that
    // stays inside 4e-15 still fails here.
    EXPECT_EQ(Bits(u), c.bits) << c.y << ", " << c.x;
  }
}

// These checks go through bits because -0.0 == 0.0 would hide a wrong sign.
TEST(DetMaths, ArcTangentOfSignedZeros) {
  const uint64_t kPiBits = 0x400921FB54442D18ULL;
  // Setting the top bit of the pi pattern flips only the sign, so the expected result for (-0, -0)
  // is -pi.
  EXPECT_EQ(Bits(DetAtan2Core(+0.0, -0.0)), kPiBits);
  EXPECT_EQ(Bits(DetAtan2Core(-0.0, -0.0)), kPiBits | (1ULL << 63));
  EXPECT_EQ(Bits(DetAtan2Core(+0.0, +0.0)), 0ULL);
  EXPECT_EQ(Bits(DetAtan2Core(-0.0, +0.0)), 1ULL << 63);
  // Off the origin the sign of y turns the result only when y < 0.
  EXPECT_EQ(Bits(DetAtan2Core(-0.0, 1.0)), 0ULL);
  EXPECT_EQ(Bits(DetAtan2Core(-0.0, -1.0)), kPiBits);
}

// The series is also called directly, apart from the argument reduction in DetAtan2Core.
TEST(DetMaths, SeriesOfTheArcTangent) {
  // The first term left out, 0.25^23 / 23, is 6.2e-16.
  EXPECT_NEAR(DetAtanSeries(0.25), 0.24497866312686415417, 7e-16);
  EXPECT_EQ(Bits(DetAtanSeries(0.25)), 0x3FCF5B75F92C80F2ULL);
  // A negative-zero argument must come back as negative zero; a sum starting from +0 would lose
  // the sign.
  EXPECT_EQ(Bits(DetAtanSeries(-0.0)), 1ULL << 63);
}

// std::floor is the reference here, and the bit comparison means floor(-0.0) must stay -0.0 and
// floor(-0.49999999999999994) must be -1.
TEST(DetMaths, FloorOfDoubles) {
  // Halves, the doubles next to integers, around 2^52, signed zeros, large values.
  const double halves[] = {0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 4503599627370495.5, -4503599627370495.5};
  const double nearIntegers[] = {0.49999999999999994, -0.49999999999999994, 3.9999999999999996, -3.0000000000000004};
  const double others[] = {0.0, -0.0, 1.0, -1.0, 1e15, -1e15 - 0.5, 4503599627370496.0, 1e300, -1e300};
  std::vector<double> inputs(std::begin(halves), std::end(halves));
  inputs.insert(inputs.end(), std::begin(nearIntegers), std::end(nearIntegers));
  inputs.insert(inputs.end(), std::begin(others), std::end(others));
  // The input value is streamed on failure, so the message names the failing input.
  for (const double x : inputs) EXPECT_EQ(Bits(DetFloor(x)), Bits(std::floor(x))) << x;
  // A NaN never compares equal, so it is checked with isnan. Minus infinity is compared by value.
  EXPECT_TRUE(std::isnan(DetFloor(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(DetFloor(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
}

// Bit patterns of the left operand in entry order; the second operand is built from decimals by
// B().
constexpr uint32_t kA[16] = {0x3FC00000, 0xC0000000, 0x3E800000, 0x40400000, 0x3F000000, 0x3F800000,
                             0xBFA00000, 0x40000000, 0xC0400000, 0x3F400000, 0x40200000, 0xBF000000,
                             0x40800000, 0xBF800000, 0x3E000000, 0x3F800000};
// 0.3, 1.7, -2.2, 0.9 / -1.1, 0.4, 2.6, -0.8 / 1.9, -0.6, 0.2, 1.3 / -0.7, 2.1, -1.5, 0.5 as singles.
DetMatrix B() {
  // Each literal is rounded to single on storage, so the matrix holds those singles and not the
  // decimals listed above.
  const float values[16] = {0.3f, 1.7f,  -2.2f, 0.9f, -1.1f, 0.4f, 2.6f,  -0.8f,
                            1.9f, -0.6f, 0.2f,  1.3f, -0.7f, 2.1f, -1.5f, 0.5f};
  DetMatrix m;
  for (int k = 0; k < 16; ++k) m.m[k] = values[k];
  return m;
}

// Pinned bits of A times B; the reference values below check the same product to 2e-6.
constexpr uint32_t kAB[16] = {0x3F833334, 0x40FCCCCD, 0xC14F3333, 0x4098CCCC, 0xC0973333, 0x40C66666,
                              0xBFE00001, 0xBF79999A, 0x4057FFFF, 0xC0EB3334, 0x411CCCCD, 0xBE999990,
                              0x3FEB3334, 0x4106CCCD, 0xC14E0000, 0x40A20000};
constexpr double kTrueAB[16] = {1.02500009537,  7.89999976754, -12.94999988,   4.77499997616,
                                -4.72499996424, 6.19999986887, -1.75000012293, -0.974999964237,
                                3.37499988079,  -7.3500001505, 9.80000007898,  -0.300000056624,
                                1.83750008047,  8.42500008643, -12.875000095,  5.06249991059};
// Pinned bits of B times A. They differ from kAB because the matrix product depends on operand
// order.
constexpr uint32_t kBA[16] = {0x41380000, 0xBFB9999A, 0xC0EE0000, 0x40C9999A, 0xC1473333, 0x40AB3334,
                              0x40B40000, 0xC0933334, 0x40E4CCCC, 0xC0B1999A, 0x3FF1999A, 0x40B66666,
                              0x40D00000, 0x3FF00000, 0xC0CF999A, 0x40566666};

// MultiplyMatrices takes the output first, then the left and right operands.
TEST(DetMaths, MatrixProduct) {
  const DetMatrix a = Matrix(kA);
  const DetMatrix b = B();
  DetMatrix ab;
  MultiplyMatrices(&ab, &a, &b);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(ab.m[k], kTrueAB[k], 2e-6) << k;
  ExpectBits(ab, kAB);
}

TEST(DetMaths, MatrixProductInPlace) {
  // Into the first operand (rows still to be read are not corrupted), then into the
  // second.
  DetMatrix a = Matrix(kA);
  const DetMatrix b = B();
  // The output aliases the left operand and must still equal the non-aliased product bit for bit.
  MultiplyMatrices(&a, &a, &b);
  ExpectBits(a, kAB);
  const DetMatrix a2 = Matrix(kA);
  DetMatrix b2 = B();
  // The output aliases the left operand again, with the operands swapped, which gives the kBA
  // product.
  MultiplyMatrices(&b2, &b2, &a2);
  ExpectBits(b2, kBA);
  // The previous call overwrote b2, so it is rebuilt before b2 is used as the right operand.
  b2 = B();
  // The output aliases the right operand; the result must still be A times B.
  MultiplyMatrices(&b2, &a2, &b2);
  ExpectBits(b2, kAB);
}

constexpr uint32_t kInverseB[16] = {0x404CED94, 0x3F878488, 0xBEE25F49, 0xC03AE2A4, 0x3FF2B08A, 0x3F5F9C95,
                                    0xBE8C3370, 0xBFA6D246, 0xBDD298F1, 0x3EA93013, 0x3E76175A, 0x3DB633B7,
                                    0xC0727E0F, 0xBF98F806, 0x3FA043D1, 0x4069C450};
constexpr double kTrueInverseB[16] = {3.20200159939,   1.05873253349,  -0.442133377508, -2.92008390804,
                                      1.89601327944,   0.873483352206, -0.27383000194,  -1.3032924493,
                                      -0.102830708783, 0.330444852223, 0.240323524069,  0.0889659026814,
                                      -3.78894537557,  -1.19506983435, 1.25206981016,   3.6526083449};

// The determinant comes back through its own pointer and is checked both against its true value
// and against pinned bits.
TEST(DetMaths, InverseAndDeterminant) {
  const DetMatrix b = B();
  DetMatrix inverse;
  float det = 0.0f;
  // A true return means the matrix was invertible and the output was written.
  ASSERT_TRUE(InvertMatrix(&inverse, &det, &b));
  EXPECT_NEAR(det, 2.5965006077885021742, 1e-6);
  EXPECT_EQ(Bits(det), 0x40262D14u);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(inverse.m[k], kTrueInverseB[k], 2e-5) << k;
  ExpectBits(inverse, kInverseB);
  // In place: the cofactors are complete before the matrix is written.
  DetMatrix inPlace = B();
  // A null determinant pointer is passed here, and the inverse must still match the pinned bits.
  ASSERT_TRUE(InvertMatrix(&inPlace, nullptr, &inPlace));
  ExpectBits(inPlace, kInverseB);
}

TEST(DetMaths, SingularMatrixLeavesTheOutputAlone) {
  // Two equal rows of small integers: every product and sum is exact, the determinant 0.
  const DetMatrix singular = {{1, 2, 3, 4, 5, -6, 7, 8, 1, 2, 3, 4, 0, 1, -1, 2}};
  DetMatrix out;
  // Every entry is preset to 7, so any write to the output on failure shows up below.
  for (float& v : out.m) v = 7.0f;
  // The determinant is preset to 1, so the check below proves that it is written even when
  // inversion fails.
  float det = 1.0f;
  EXPECT_FALSE(InvertMatrix(&out, &det, &singular));
  EXPECT_EQ(det, 0.0f);
  for (const float v : out.m) EXPECT_EQ(v, 7.0f);
}

// The axis has length 3, and the expected matrix is that of the unit axis (1/3, 2/3, -2/3).
TEST(DetMaths, RotationAboutAnAxis) {
  const DetVector3 axis = {1.0f, 2.0f, -2.0f};
  DetMatrix r;
  RotationAxisMatrix(&r, &axis, 0.7f);
  // Worked entry 0: cos 0.7 is about 0.764842. Adding (1 - cos 0.7) times x squared, 0.235158 / 9
  // or about 0.026129, gives 0.790971, which matches the first value.
  const double truth[16] = {0.790970839968,
                            -0.377221162072,
                            -0.481735742088,
                            0,
                            0.481735742088,
                            0.86935677498,
                            0.110224646024,
                            0,
                            0.377221162072,
                            -0.319253806056,
                            0.86935677498,
                            0,
                            0,
                            0,
                            0,
                            1};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(r.m[k], truth[k], 3e-7) << k;
  ExpectBits(r, {0x3F4A7D11, 0xBEC12322, 0xBEF6A612, 0x00000000, 0x3EF6A612, 0x3F5E8E2B, 0x3DE1BD76, 0x00000000,
                 0x3EC12322, 0xBEA3753C, 0x3F5E8E2B, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x3F800000});
}

// A zero axis cannot be scaled to unit length; the test pins what comes out instead of failing.
TEST(DetMaths, ZeroAxisIsUsedAsItIs) {
  const DetVector3 axis = {0.0f, 0.0f, 0.0f};
  DetMatrix r;
  RotationAxisMatrix(&r, &axis, 0.7f);
  // Only the cosine stays on the diagonal.
  ExpectBits(r, {0x3F43CCB3, 0, 0, 0, 0, 0x3F43CCB3, 0, 0, 0, 0, 0x3F43CCB3, 0, 0, 0, 0, 0x3F800000});
}

// The branch name appears only in failure messages; the truth and bits arrays are in x, y, z, w
// order.
struct QuaternionCase {
  const char* branch;
  uint32_t matrix[16];
  double truth[4];
  uint32_t bits[4];
};

TEST(DetMaths, QuaternionOfEachBranch) {
  // Rotation matrices of unit quaternions whose largest part is w, x, y and z in turn.
  const QuaternionCase cases[] = {
      {"trace",
       {0x3F39EFD5, 0x3F1C4B74, 0xBEA1AF28, 0, 0xBF06BCA2, 0x3F4A1AF3, 0x3EA1AF28, 0, 0x3EE25B9F, 0xBD8158ED,
        0x3F650D79, 0, 0, 0, 0, 0x3F800000},
       {0.102597835209, 0.205195670417, 0.307793505626, 0.923380516877},
       {0x3DD21ED0, 0x3E521ED1, 0x3E9D971D, 0x3F6C62AA}},
      {"x",
       {0x3F629320, 0x3EDFA1D7, 0x3E24C818, 0, 0x3EC8178A, 0xBF629320, 0x3E8178A5, 0, 0x3E8178A5, 0xBE24C818,
        0xBF743ADA, 0, 0, 0, 0, 0x3F800000},
       {0.964901281354, 0.214422506968, 0.107211253484, 0.107211253484},
       {0x3F7703C5, 0x3E5B9192, 0x3DDB9194, 0x3DDB9194}},
      {"y",
       {0xBF629320, 0x3EDFA1D7, 0xBE24C818, 0, 0x3EC8178A, 0x3F629320, 0x3E8178A5, 0, 0x3E8178A5, 0x3E24C818,
        0xBF743ADA, 0, 0, 0, 0, 0x3F800000},
       {0.214422506968, 0.964901281354, 0.107211253484, 0.107211253484},
       {0x3E5B9192, 0x3F7703C5, 0x3DDB9194, 0x3DDB9194}},
      {"z",
       {0xBF743ADA, 0x3E8178A5, 0x3E24C818, 0, 0xBE24C818, 0xBF629320, 0x3EDFA1D7, 0, 0x3E8178A5, 0x3EC8178A,
        0x3F629320, 0, 0, 0, 0, 0x3F800000},
       {0.107211253484, 0.214422506968, 0.964901281354, 0.107211253484},
       {0x3DDB9194, 0x3E5B9192, 0x3F7703C5, 0x3DDB9194}},
  };
  // Each matrix is built from its bit table, so the input is exact and only the conversion can
  // move the pinned bits.
  for (const QuaternionCase& c : cases) {
    const DetMatrix m = Matrix(c.matrix);
    DetQuaternion q;
    QuaternionFromMatrix(&q, &m);
    // The components are gathered in x, y, z, w order to line up with the truth and bits arrays.
    const float got[4] = {q.x, q.y, q.z, q.w};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[i], c.truth[i], 2e-7) << c.branch << " " << i;
      EXPECT_EQ(Bits(got[i]), c.bits[i]) << c.branch << " " << i;
    }
  }
}

// All three diagonal entries are -1/3, so the trace is -1 and w is 0. The diagonal entries tie,
// and the test pins the branch for x.
TEST(DetMaths, EqualDiagonalBelowTheTraceTakesTheFirstAxis) {
  const float third = -1.0f / 3.0f;
  const DetMatrix m = {{third, 0, 0, 0, 0, third, 0, 0, 0, 0, third, 0, 0, 0, 0, 1.0f}};
  DetQuaternion q;
  QuaternionFromMatrix(&q, &m);
  // x = sqrt(4/3) / 2, the others 0.
  EXPECT_EQ(Bits(q.x), 0x3F13CD3Au);
  EXPECT_NEAR(q.x, 0.57735026918962576451, 1e-7);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 0.0f);
}

// The resulting normal (a, b, c) has unit length, and d places the plane through the points.
TEST(DetMaths, PlaneThroughThreePoints) {
  const DetVector3 p1 = {1.0f, 2.0f, 3.0f};
  const DetVector3 p2 = {4.0f, -1.0f, 0.5f};
  const DetVector3 p3 = {-2.0f, 0.25f, 5.0f};
  DetPlane plane;
  PlaneThroughPoints(&plane, &p1, &p2, &p3);
  // Worked d: -(a*1 + b*2 + c*3) = -(-0.586474 + 0.169583 - 2.416554) = 2.833445, which matches
  // the last value.
  const double truth[4] = {-0.586473589054, 0.0847913622728, -0.805517941592, 2.83344468928};
  const float got[4] = {plane.a, plane.b, plane.c, plane.d};
  // Pinned bits of a, b, c and d in that order, checked together with the tolerance of 3e-7.
  const uint32_t bits[4] = {0xBF162322, 0x3DADA718, 0xBF4E366D, 0x40355729};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[i], truth[i], 3e-7) << i;
    EXPECT_EQ(Bits(got[i]), bits[i]) << i;
  }
  // Two equal points: no normal to scale; the plane is zero (d = -0).
  PlaneThroughPoints(&plane, &p1, &p1, &p3);
  EXPECT_EQ(Bits(plane.a), 0u);
  EXPECT_EQ(Bits(plane.b), 0u);
  EXPECT_EQ(Bits(plane.c), 0u);
  EXPECT_EQ(Bits(plane.d), 0x80000000u);
}

}  // namespace
}  // namespace vesk::rollback
