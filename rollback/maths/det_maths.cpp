/*
 * Computes floor, sine and cosine, arctangent and five matrix routines from basic IEEE-754
 * operations in a fixed order, and the preprocessor checks stop any build whose floating-point
 * settings could change a result's bits. DetSinCos reduces the angle by the nearest multiple of
 * pi/2 in double, evaluates Taylor polynomials on the remainder and swaps and negates them by
 * quadrant. DetAtan2Core folds its arguments into a ratio in [0, 1] before the series, then
 * unfolds by octant and sign. The matrix routines stay in single precision with each sum bracketed
 * left to right.
 */
#include "rollback/maths/det_maths.h"

#include <emmintrin.h>

#include <bit>
#include <climits>
#include <cmath>

// The results must be the same bits on every build and processor: binary32 and binary64
// operations rounded to nearest, no fused multiply-add, no reassociation. The build
// passes -msse2 -mfpmath=sse (x86-32) and -ffp-contract=off to every plug-in.
#if defined(__FAST_MATH__)
#error "deterministic maths needs strict IEEE arithmetic: build without -ffast-math"
#endif
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "deterministic maths needs SSE2 arithmetic on x86-32: build with -msse2 -mfpmath=sse"
#endif
#if __FLT_EVAL_METHOD__ != 0
#error "deterministic maths needs each operation rounded to its own type"
#endif

namespace vesk::rollback {
namespace {

// Reinterprets a 64-bit pattern as a double at compile time, so each constant below is fixed to
// the exact bit.
constexpr double Bits(uint64_t bits) { return std::bit_cast<double>(bits); }

constexpr double kTwoOverPi = Bits(0x3FE45F306DC9C883);
// pi/2 in two parts: P1 has its low 22 bits clear, so k * P1 is exact for every k the
// single-precision argument can give.
constexpr double kHalfPiHigh = Bits(0x3FF921FB54400000);
constexpr double kHalfPiLow = Bits(0x3DD0B4611A626331);
constexpr double kTanPiOver12 = Bits(0x3FD126145E9ECD56);
constexpr double kSqrt3 = Bits(0x3FFBB67AE8584CAA);
constexpr double kPiOver6 = Bits(0x3FE0C152382D7365);
constexpr double kPiOver2 = Bits(0x3FF921FB54442D18);
constexpr double kPi = Bits(0x400921FB54442D18);

// The doubles nearest to 1/N! (a correctly rounded division of exact integers).
constexpr double kS3 = 1.0 / 6.0;
constexpr double kS5 = 1.0 / 120.0;
constexpr double kS7 = 1.0 / 5040.0;
constexpr double kS9 = 1.0 / 362880.0;
constexpr double kS11 = 1.0 / 39916800.0;
constexpr double kS13 = 1.0 / 6227020800.0;
constexpr double kC4 = 1.0 / 24.0;
constexpr double kC6 = 1.0 / 720.0;
constexpr double kC8 = 1.0 / 40320.0;
constexpr double kC10 = 1.0 / 3628800.0;
constexpr double kC12 = 1.0 / 479001600.0;
constexpr double kC14 = 1.0 / 87178291200.0;

// Every double at or above 2^52 in magnitude is an integer.
constexpr double kTwoPow52 = 4503599627370496.0;
constexpr int kAtanLastDegree = 21;

// Uses the SSE2 square-root instruction on the low lane, which IEEE-754 requires to round
// correctly, so the result does not rest on a C runtime sqrt.
double Sqrt(double x) {
  const __m128d v = _mm_set_sd(x);
  return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
}

float SqrtToSingle(float x) { return static_cast<float>(Sqrt(static_cast<double>(x))); }

// What the processor's truncating conversion gives: the integer indefinite for NaN and
// for values out of range.
int32_t TruncateToInt32(double v) {
  // NaN fails both comparisons and lands here. The bounds are open at -2^31 - 1 and 2^31:
  // -2147483648.9 truncates to INT32_MIN normally, and 2147483648.0 or beyond also gives
  // INT32_MIN.
  if (!(v > static_cast<double>(INT32_MIN) - 1.0 && v < -static_cast<double>(INT32_MIN))) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// s = 2 * sqrt(x), computed as root + root with the root rounded to single.
float TwiceRoot(float x) {
  const float root = SqrtToSingle(x);
  return root + root;
}

}  // namespace

double DetFloor(double x) {
  // Zero returns as given, keeping -0.0; NaN, infinities and magnitudes of 2^52 or more are
  // already integral and return unchanged.
  if (x == 0.0 || !(std::fabs(x) < kTwoPow52)) return x;
  // Adding and removing 2^52 rounds to the nearest integer; one step down when that
  // went above x.
  double nearest = x > 0.0 ? (x + kTwoPow52) - kTwoPow52 : (x - kTwoPow52) + kTwoPow52;
  // Rests on round-to-nearest-even. Trace 2.5: 2^52 + 2.5 rounds to 2^52 + 2, giving 2, not above
  // 2.5, so 2. Trace -2.5: gives -2, above -2.5, so the step down makes -3.
  if (nearest > x) nearest = nearest - 1.0;
  return nearest;
}

void DetSinCos(float angle, float* sine, float* cosine) {
  const double w = static_cast<double>(angle);
  // k is w * 2/pi rounded to the nearest integer as floor(v + 0.5), so r lies near [-pi/4, pi/4].
  // Trace angle 2.0: 1.273 + 0.5 floors to 1, and r is about 0.429.
  const double k = DetFloor(w * kTwoOverPi + 0.5);
  const double r = (w - k * kHalfPiHigh) - k * kHalfPiLow;
  const double z = r * r;
  const double s = ((((((z * kS13 - kS11) * z + kS9) * z - kS7) * z + kS5) * z - kS3) * z + 1.0) * r;
  const double c = ((((((kC12 - z * kC14) * z - kC10) * z + kC8) * z - kC6) * z + kC4) * z - 0.5) * z + 1.0;
  // k modulo 4 in 0..3 for negative k too, since DetFloor rounds toward minus infinity: k = -1
  // gives -1 - (-1 * 4) = 3.
  const int32_t quadrant = TruncateToInt32(k - DetFloor(k * 0.25) * 4.0);
  // These defaults are quadrant 3's: sin(r - pi/2) is -cos r and cos(r - pi/2) is sin r. Trace
  // angle 2.0, quadrant 1: sine cos(0.429), about 0.909; cosine -sin(0.429), about -0.416.
  double sin = -c;
  double cos = s;
  if (quadrant == 0) {
    sin = s;
    cos = c;
  } else if (quadrant == 1) {
    sin = c;
    cos = -s;
  } else if (quadrant == 2) {
    sin = -s;
    cos = -c;
  }
  *sine = static_cast<float>(sin);
  *cosine = static_cast<float>(cos);
}

// Horner form from degree 21 down: each pass adds plus or minus 1/n and multiplies by t = z^2,
// negative when bit 1 of n is set (3, 7, 11, ...), giving z(1 - z^2/3 + z^4/5 - ...). From
// DetAtan2Core, |z| stays at about tan(pi/12) or less.
double DetAtanSeries(double z) {
  const double t = z * z;
  double v = 0.0;
  for (int n = kAtanLastDegree; n >= 3; n -= 2) {
    const double e = (n & 2) != 0 ? -1.0 : 1.0;
    v = (v + e / static_cast<double>(n)) * t;
  }
  return (v + 1.0) * z;
}

double DetAtan2Core(double y, double x) {
  // Both zero: the signed-zero cases of atan2, 0 when x is +0 and pi when x is -0, each with the
  // sign of y.
  if (x == 0.0 && y == 0.0) return std::copysign(std::signbit(x) ? kPi : 0.0, y);
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double t = ax >= ay ? ay / ax : ax / ay;
  // Above tan(pi/12) the series converges slowly: atan(t) = atan((t*sqrt3 - 1) / (t +
  // sqrt3)) + pi/6.
  double u = t <= kTanPiOver12 ? DetAtanSeries(t) : DetAtanSeries((t * kSqrt3 - 1.0) / (t + kSqrt3)) + kPiOver6;
  // Unfolds: a direction steeper than 45 degrees takes the complement, negative x mirrors to pi -
  // u, negative y negates. Trace y = 1, x = -1: t = 1 maps to tan(pi/12), u = pi/12 + pi/6 = pi/4,
  // then x < 0 gives 3pi/4.
  if (ax < ay) u = kPiOver2 - u;
  if (x < 0.0) u = kPi - u;
  if (y < 0.0) u = -u;
  return u;
}

// Builds the product in a local so out may be m1 or m2; entry (i, j) is row i of m1 times column j
// of m2, summed left to right.
void MultiplyMatrices(DetMatrix* out, const DetMatrix* m1, const DetMatrix* m2) {
  const float* a = m1->m;
  const float* b = m2->m;
  DetMatrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[4 * i + j] =
          ((a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j]) + a[4 * i + 2] * b[8 + j]) + a[4 * i + 3] * b[12 + j];
    }
  }
  *out = r;
}

// Fills c with the adjugate, then expands the determinant along row 0 of m with c[0], c[4], c[8]
// and c[12], the cofactors of that row.
bool InvertMatrix(DetMatrix* out, float* det, const DetMatrix* matrix) {
  const float* m = matrix->m;
  // c[k] is entry k of the adjugate (the transposed matrix of cofactors), each the sum of
  // six signed products of three entries, taken left to right.
  float c[16];
  c[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
         m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  c[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
         m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  c[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] -
         m[12] * m[7] * m[9];
  c[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
          m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  c[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
         m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  c[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
         m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  c[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
         m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  c[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
          m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  c[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
         m[13] * m[3] * m[6];
  c[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] +
         m[12] * m[3] * m[6];
  c[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] -
          m[12] * m[3] * m[5];
  c[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] +
          m[12] * m[2] * m[5];
  c[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
         m[9] * m[3] * m[6];
  c[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
         m[8] * m[3] * m[6];
  c[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
          m[8] * m[3] * m[5];
  c[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
          m[8] * m[2] * m[5];
  const float determinant = ((m[0] * c[0] + m[1] * c[4]) + m[2] * c[8]) + m[3] * c[12];
  if (det != nullptr) *det = determinant;
  if (determinant == 0.0f) return false;
  // One reciprocal times each entry rather than sixteen divisions; c[k] / determinant can round
  // differently, so this order fixes the bits.
  const float inverse = 1.0f / determinant;
  for (int k = 0; k < 16; ++k) out->m[k] = c[k] * inverse;
  return true;
}

void RotationAxisMatrix(DetMatrix* out, const DetVector3* axis, float angle) {
  float x = axis->x;
  float y = axis->y;
  float z = axis->z;
  // A zero-length axis stays unnormalised, and the matrix then comes out as diag(c, c, c, 1).
  const float length = SqrtToSingle((x * x + y * y) + z * z);
  if (length != 0.0f) {
    x = x / length;
    y = y / length;
    z = z / length;
  }
  float s = 0.0f;
  float c = 0.0f;
  DetSinCos(angle, &s, &c);
  const float t = 1.0f - c;
  float* o = out->m;
  o[0] = (t * x) * x + c;
  o[1] = (t * y) * x + s * z;
  o[2] = (t * z) * x - s * y;
  o[3] = 0.0f;
  o[4] = (t * x) * y - s * z;
  o[5] = (t * y) * y + c;
  o[6] = (t * z) * y + s * x;
  o[7] = 0.0f;
  o[8] = (t * x) * z + s * y;
  o[9] = (t * y) * z - s * x;
  o[10] = (t * z) * z + c;
  o[11] = 0.0f;
  o[12] = 0.0f;
  o[13] = 0.0f;
  o[14] = 0.0f;
  o[15] = 1.0f;
}

void QuaternionFromMatrix(DetQuaternion* q, const DetMatrix* matrix) {
  const float* m = matrix->m;
  const float trace = ((m[0] + m[5]) + m[10]) + 1.0f;
  // A trace above 1 means m[0] + m[5] + m[10] > 0; s is 4w. Identity: trace 4, s = 2 * 2 = 4, w =
  // 1, x = y = z = 0.
  if (trace > 1.0f) {
    const float s = TwiceRoot(trace);
    *q = {(m[6] - m[9]) / s, (m[8] - m[2]) / s, (m[1] - m[4]) / s, s * 0.25f};
    return;
  }
  const bool yLargest = m[5] > m[0];
  // Otherwise the largest diagonal entry picks the component taken from the root, z tested first,
  // a tie of m[0] and m[5] choosing x. Trace diag(-1, -1, 1): z branch, s = 2 * sqrt(4) = 4,
  // giving (0, 0, 1, 0).
  if (m[10] > (yLargest ? m[5] : m[0])) {
    const float s = TwiceRoot(((m[10] + 1.0f) - m[0]) - m[5]);
    *q = {(m[8] + m[2]) / s, (m[9] + m[6]) / s, s * 0.25f, (m[1] - m[4]) / s};
    return;
  }
  if (!yLargest) {
    const float s = TwiceRoot(((m[0] + 1.0f) - m[5]) - m[10]);
    *q = {s * 0.25f, (m[4] + m[1]) / s, (m[8] + m[2]) / s, (m[6] - m[9]) / s};
    return;
  }
  const float s = TwiceRoot(((m[5] + 1.0f) - m[0]) - m[10]);
  *q = {(m[4] + m[1]) / s, s * 0.25f, (m[9] + m[6]) / s, (m[8] - m[2]) / s};
}

void PlaneThroughPoints(DetPlane* out, const DetVector3* p1, const DetVector3* p2, const DetVector3* p3) {
  const DetVector3 e1 = {p2->x - p1->x, p2->y - p1->y, p2->z - p1->z};
  const DetVector3 e2 = {p3->x - p1->x, p3->y - p1->y, p3->z - p1->z};
  const DetVector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const float length = SqrtToSingle((n.x * n.x + n.y * n.y) + n.z * n.z);
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  // Collinear or repeated points give a zero normal, and then a, b, c and d all come out zero.
  if (length != 0.0f) {
    a = n.x / length;
    b = n.y / length;
    c = n.z / length;
  }
  *out = {a, b, c, -((a * p1->x + b * p1->y) + c * p1->z)};
}

}  // namespace vesk::rollback
