// The deterministic maths, as both players' machines run it: the i686 product build
// and the x86_64 test build must give the same bits for every input, the edge cases
// (signed zeros, NaN, infinities, subnormals, quadrant and branch boundaries) and a
// sweep of values and raw bit patterns from a fixed seed.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes BytesOf(const T& value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// A fixed sequence of 32-bit values (a linear congruential generator).
class Sequence {
 public:
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  // A float in [-range, range], or (one time in four) any bit pattern.
  float Float(float range) {
    const uint32_t bits = Next();
    if ((bits & 3) == 0) return std::bit_cast<float>(Next());
    return (static_cast<float>(Next() >> 8) / 16777216.0f * 2.0f - 1.0f) * range;
  }
  double Double(double range) {
    const uint64_t bits = (static_cast<uint64_t>(Next()) << 32) | Next();
    if ((bits & 3) == 0) return std::bit_cast<double>((static_cast<uint64_t>(Next()) << 32) | Next());
    return (static_cast<double>(bits >> 11) / 9007199254740992.0 * 2.0 - 1.0) * range;
  }

 private:
  uint32_t state_ = 20240611;
};

constexpr size_t kArea = 128;

class MathsAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Machine* m : {&x86, &x64}) {
      m->LoadLibrary(LibraryPath(m->arch()));
      // Four input buffers and one output buffer, reused by every call.
      areas_.push_back(m->Alloc(5 * kArea));
    }
  }

  // Runs export(inputs..., out) in one machine; the output's first outSize bytes, and
  // the call's result in front when withResult.
  Bytes RunIn(size_t machine, const std::string& name, const std::vector<Bytes>& inputs, size_t outSize,
              bool withResult) {
    Machine& m = machine == 0 ? x86 : x64;
    std::vector<uint64_t> arguments;
    for (size_t i = 0; i < inputs.size(); ++i) {
      m.Write(areas_[machine] + kArea * i, inputs[i]);
      arguments.push_back(areas_[machine] + kArea * i);
    }
    const uint64_t out = areas_[machine] + 4 * kArea;
    m.Write(out, Bytes(kArea, 0xEE));
    arguments.push_back(out);
    const uint64_t result = m.Call(name, arguments);
    Bytes bytes = withResult ? Bytes{static_cast<uint8_t>(result & 0xFF)} : Bytes{};
    const Bytes written = m.Read(out, outSize);
    bytes.insert(bytes.end(), written.begin(), written.end());
    return bytes;
  }

  // The i686 bytes, after checking that the x86_64 build gives the same.
  Bytes Agree(const std::string& name, const std::vector<Bytes>& inputs, size_t outSize, bool withResult = false) {
    const Bytes i686 = RunIn(0, name, inputs, outSize, withResult);
    EXPECT_EQ(i686, RunIn(1, name, inputs, outSize, withResult)) << name;
    return i686;
  }

  Machine x86{Arch::X86};
  Machine x64{Arch::X64};
  std::vector<uint64_t> areas_;
  Sequence sequence_;
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInfinityD = std::numeric_limits<double>::infinity();
constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();

TEST_F(MathsAgreement, SineAndCosine) {
  std::vector<float> angles = {0.0f,       -0.0f,      1.0f,        -1.0f,     0.7853982f, 0.7853981f, 1.5707964f,
                               1.5707963f, 3.1415927f, -3.1415927f, 4.712389f, 6.2831855f, 1e-45f,     1e-30f,
                               100000.0f,  1e10f,      3.4e38f,     -3.4e38f,  kInfinity,  -kInfinity, kNaN};
  for (int i = 0; i < 1500; ++i) angles.push_back(sequence_.Float(i % 2 == 0 ? 10.0f : 100000.0f));
  for (const float angle : angles) Agree("DetSinCos", {BytesOf(angle)}, 8);
  // The value the x86_64 build gives in its own tests.
  EXPECT_EQ(Agree("DetSinCos", {BytesOf(1.0f)}, 8), (Bytes{0xA4, 0x6A, 0x57, 0x3F, 0x40, 0x51, 0x0A, 0x3F}));
}

TEST_F(MathsAgreement, ArcTangent) {
  const double tanPiOver12 = std::bit_cast<double>(0x3FD126145E9ECD56ULL);
  const double specials[] = {
      0.0,    -0.0,  1.0,        -1.0,        0.5,   2.0,         1e-300,
      5e-324, 1e300, kInfinityD, -kInfinityD, kNaND, tanPiOver12, std::nextafter(tanPiOver12, 1.0)};
  for (const double y : specials) {
    for (const double x : specials) Agree("DetAtan2Core", {BytesOf(y), BytesOf(x)}, 8);
  }
  for (int i = 0; i < 1500; ++i) {
    const double y = sequence_.Double(i % 2 == 0 ? 2.0 : 1e6);
    Agree("DetAtan2Core", {BytesOf(y), BytesOf(sequence_.Double(2.0))}, 8);
  }
  for (const double z : {0.0, -0.0, 0.25, -0.2679, 1.0, 1e-8}) Agree("DetAtanSeries", {BytesOf(z)}, 8);
  // atan2(1, 1): the shifted series plus pi/6, as the x86_64 build gives it.
  EXPECT_EQ(Agree("DetAtan2Core", {BytesOf(1.0), BytesOf(1.0)}, 8), BytesOf(0x3FE921FB54442D32ULL));
}

TEST_F(MathsAgreement, Floor) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                1.5,
                                -2.5,
                                4503599627370495.5,
                                -4503599627370495.5,
                                4503599627370496.0,
                                1e300,
                                kInfinityD,
                                -kInfinityD,
                                kNaND,
                                5e-324,
                                -5e-324};
  for (int i = 0; i < 500; ++i) values.push_back(sequence_.Double(1e6));
  for (const double x : values) Agree("DetFloor", {BytesOf(x)}, 8);
}

// A matrix of values in [-range, range] (or raw bit patterns now and then).
Bytes RandomMatrix(Sequence& sequence, float range) {
  float m[16];
  for (float& v : m) v = sequence.Float(range);
  return BytesOf(m);
}

TEST_F(MathsAgreement, MatrixRoutines) {
  for (int i = 0; i < 200; ++i) {
    const float range = i % 3 == 0 ? 1.0f : 10.0f;
    const Bytes a = RandomMatrix(sequence_, range);
    const Bytes b = RandomMatrix(sequence_, range);
    Agree("MultiplyMatrices", {a, b}, 64);
    Agree("InvertMatrix", {a}, 68, true);  // the inverse, then the determinant
    Agree("QuaternionFromMatrix", {a}, 16);
    const float axis[3] = {sequence_.Float(2.0f), sequence_.Float(2.0f), sequence_.Float(2.0f)};
    Agree("RotationAxisMatrix", {BytesOf(axis), BytesOf(sequence_.Float(7.0f))}, 64);
    const float p[3][3] = {{sequence_.Float(5.0f), sequence_.Float(5.0f), sequence_.Float(5.0f)},
                           {sequence_.Float(5.0f), sequence_.Float(5.0f), sequence_.Float(5.0f)},
                           {sequence_.Float(5.0f), sequence_.Float(5.0f), sequence_.Float(5.0f)}};
    Agree("PlaneThroughPoints", {BytesOf(p[0]), BytesOf(p[1]), BytesOf(p[2])}, 16);
  }
  // A singular matrix, a zero axis, three equal points.
  const float singular[16] = {1, 2, 3, 4, 5, -6, 7, 8, 1, 2, 3, 4, 0, 1, -1, 2};
  EXPECT_EQ(Agree("InvertMatrix", {BytesOf(singular)}, 68, true)[0], 0);
  const float zero[3] = {0, 0, 0};
  Agree("RotationAxisMatrix", {BytesOf(zero), BytesOf(0.7f)}, 64);
  Agree("PlaneThroughPoints", {BytesOf(zero), BytesOf(zero), BytesOf(zero)}, 16);
}

}  // namespace
}  // namespace emu
