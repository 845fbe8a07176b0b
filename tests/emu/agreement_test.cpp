// What two peers of a match must compute alike: the i686 product build and the x86_64
// test build of the same functions, each run in its own emulated machine with the same
// stand-ins, must give the same bits over a table of inputs.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

// Both builds, loaded.
class AgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x86.LoadLibrary(LibraryPath(Arch::X86));
    x64.LoadLibrary(LibraryPath(Arch::X64));
  }
  Machine x86{Arch::X86};
  Machine x64{Arch::X64};
};

// A settings file as GetPrivateProfileIntW reads it: the keys present, by name.
void ServeSettings(Machine& m, const std::map<std::u16string, uint32_t>& keys) {
  m.Provide("GetPrivateProfileIntW", m.arch() == Arch::X86 ? 16 : 0, [keys](Machine& m, const Args& a) -> uint64_t {
    const auto found = keys.find(m.ReadWide(a[1]));
    return found != keys.end() ? found->second : a[2] & 0xFFFFFFFF;
  });
}

uint32_t Fingerprint(Machine& m, const std::map<std::u16string, uint32_t>& gimmicks) {
  ServeSettings(m, gimmicks);
  const uint64_t path = m.PutWide(u"Tarn-ExtraStages.ini");
  return static_cast<uint32_t>(m.Call("ComputeSettingsFingerprint", {path, path}));
}

TEST_F(AgreementTest, SettingsFingerprint) {
  const std::map<std::u16string, uint32_t> cases[] = {
      {},
      {{u"AZUCHI1_Fall", 1}},
      {{u"AZUCHI2_Fall", 1}, {u"AZUCHI2_StartCourtyard", 1}},
      {{u"AZUCHI2_MeshFallback", 0}},
      {{u"AZUCHI1_Fall", 0xFFFFFFFF}, {u"AZUCHI2_MeshFallback", 0x80000000}},
  };
  // Without a stages file, the fingerprint of the compiled settings.
  EXPECT_EQ(Fingerprint(x86, {}), 0x2A25D08Du);
  for (const auto& gimmicks : cases) {
    EXPECT_EQ(Fingerprint(x86, gimmicks), Fingerprint(x64, gimmicks)) << gimmicks.size();
  }
}

// The fold of one (name, value) pair, and of an address list, from a fresh state.
TEST_F(AgreementTest, FingerprintFolds) {
  struct Fold {
    std::u16string name;
    uint32_t value;
  };
  for (const Fold& fold :
       {Fold{u"", 0}, Fold{u"PhysiqueCalme", 10}, Fold{u"\u00E9t\u00E9\u4E00", 0xFFFFFFFF}, Fold{u"A", 0x80000000}}) {
    std::vector<uint32_t> states;
    for (Machine* m : {&x86, &x64}) {
      m->Call("ResetFingerprint", {});
      m->Call("FoldFingerprint", {m->PutWide(fold.name), fold.value});
      states.push_back(static_cast<uint32_t>(m->Call("FingerprintState", {})));
    }
    EXPECT_EQ(states[0], states[1]) << fold.value;
  }
  std::u16string many;
  for (int i = 1; i <= 40; ++i) many += u"A" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u",";
  for (const std::u16string& text : {std::u16string(u"BFC2E8,BF58BC"), std::u16string(u" 0, 10C52F50 ,,\t977EA0"),
                                     std::u16string(u"zz"), std::u16string(u"FFFFFFFFF,1"), many}) {
    std::vector<std::vector<uint8_t>> results;
    for (Machine* m : {&x86, &x64}) {
      // 32 values, the count, then the fingerprint state.
      const uint64_t out = m->Alloc(4 * 34);
      m->Call("ResetFingerprint", {});
      m->Call("ExpertAddressList", {m->PutWide(u"EssaiPermanent"), m->PutWide(text), out, out + 4 * 32});
      m->Store<uint32_t>(out + 4 * 33, static_cast<uint32_t>(m->Call("FingerprintState", {})));
      results.push_back(m->Read(out, 4 * 34));
    }
    EXPECT_EQ(results[0], results[1]) << text.size();
  }
}

// PS4Pressure's step writes the host's physics values: a slot and the tuning in, the
// slot (velocity) and the outcome out.
struct Step {
  float velocity[2];
  float before[2];
  float target[2];
  float spring, damping, smooth, contact;
};

std::vector<uint8_t> RunStep(Machine& m, const Step& s) {
  // PressureSlot: key, velocity[2], before[2], target[2], pending (u8), sequence: 36 bytes.
  const uint64_t slot = m.Alloc(36);
  m.Write(slot + 4, s.velocity, 8);
  m.Write(slot + 12, s.before, 8);
  m.Write(slot + 20, s.target, 8);
  const float tuning[4] = {s.spring, s.damping, s.smooth, s.contact};
  const uint64_t tuningAt = m.Alloc(sizeof tuning);
  m.Write(tuningAt, tuning, sizeof tuning);
  const uint64_t outcome = m.Alloc(12);
  m.Call("StepPressure", {slot, tuningAt, outcome});
  std::vector<uint8_t> result = m.Read(slot, 36);
  const std::vector<uint8_t> out = m.Read(outcome, 9);
  result.insert(result.end(), out.begin(), out.end());
  return result;
}

TEST_F(AgreementTest, PressureStep) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  const Step cases[] = {
      {{0, 0}, {0.5f, 0.25f}, {0.6f, 0.1f}, 0.01f, 0.05f, 0.2f, 0.01f},             // contact: smoothing
      {{0.3f, -0.2f}, {0.5f, 0.25f}, {0.005f, 0.001f}, 0.01f, 0.05f, 0.2f, 0.01f},  // spring
      {{0, 0}, {-0.0f, 0.0f}, {-0.0f, 0.0f}, 0.01f, 0.05f, 0.2f, 0.01f},            // signed zeros
      {{0, 0}, {1.0f, 1.0f}, {0.00999999f, 0.01f}, 0.01f, 0.05f, 0.2f, 0.01f},      // threshold, both sides
      {{kTiny, -kTiny}, {kTiny, 0.1f}, {0.0f, kTiny}, 0.01f, 0.05f, 0.2f, 0.01f},   // denormals
      {{0, 0}, {kNaN, 0.5f}, {0.5f, kNaN}, 0.01f, 0.05f, 0.2f, 0.01f},              // NaN
      {{kInf, -kInf}, {0.5f, 0.5f}, {0.0f, 0.0f}, 0.01f, 0.05f, 0.2f, 0.01f},       // infinities
      {{1e30f, 1e-30f}, {0.999f, 0.001f}, {0.002f, 0.0f}, 1e10f, 0.999f, 3.0f, 0.5f},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(RunStep(x86, cases[i]), RunStep(x64, cases[i])) << i;
}

// The effect actors' sine and cosine: both builds give the same bits of both results.
std::vector<uint8_t> RunSinCos(Machine& m, float angle) {
  uint32_t bits;
  std::memcpy(&bits, &angle, sizeof bits);
  const uint64_t out = m.Alloc(8);
  m.Write(out, std::vector<uint8_t>(8, 0xCC).data(), 8);
  m.Call("SinCosApprox", {bits, out, out + 4});
  return m.Read(out, 8);
}

TEST_F(AgreementTest, SinCosApprox) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float angles[] = {0.0f, -0.0f, -1.5707964f, 1.5707964f, 0.6683185f, std::nextafter(0.6683185f, 0.0f),
                          std::nextafter(0.6683185f, 1.0f), 0.9083185f, std::nextafter(0.9083185f, 0.0f),
                          std::nextafter(0.9083185f, 1.0f), 3.1415927f, 6.2831855f, -7.0f, 1e4f, -1e4f, 1e-30f,
                          kNaN};
  for (float angle : angles) {
    const std::vector<uint8_t> bits = RunSinCos(x86, angle);
    EXPECT_NE(bits, std::vector<uint8_t>(8, 0xCC)) << angle;  // both results written
    EXPECT_EQ(bits, RunSinCos(x64, angle)) << angle;
  }
}

// The body bounce spring's case as the library lays it out: spring (bone, active, point,
// velocity, last anchor), anchor, frames, stiffness, damping, limit, gain; offset, length.
struct SpringCase {
  int32_t bone = -1;
  uint8_t active = 1;
  float point[3], velocity[3], last[3];
  float anchor[3];
  float frames, stiffness = 150.0f, damping = 6.0f, maxOffset = 0.04f, gain = 2.0f;
  float out[3] = {9.0f, 9.0f, 9.0f};
  float length = -1.0f;
};
static_assert(sizeof(SpringCase) == 44 + 12 + 20 + 16);

std::vector<uint8_t> RunSpring(Machine& m, const SpringCase& c) {
  const uint64_t at = m.Alloc(sizeof c);
  m.Write(at, &c, sizeof c);
  m.Call("BodySpringStepCase", {at});
  return m.Read(at, sizeof c);
}

// A spring lagging 1 cm behind (0.2, 1, 0.5) with some speed, the anchor then moved by
// move over frames frames.
SpringCase Lagging(float frames, float moveX, float moveY = 0.0f) {
  SpringCase c;
  const float last[3] = {0.2f, 1.0f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    c.last[i] = last[i];
    c.point[i] = last[i] - 0.01f;
    c.velocity[i] = 0.3f * static_cast<float>(i + 1);
    c.anchor[i] = last[i];
  }
  c.anchor[0] += moveX;
  c.anchor[1] += moveY;
  c.frames = frames;
  return c;
}

TEST_F(AgreementTest, BodySpringStep) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<SpringCase> cases;
  for (const float frames : {1.0f, 1.01f, 0.5f, 2.0f, 3.7f, 6.0f, 6.5f, 0.0f, -1.0f, 1e-40f, kNaN, kInf}) {
    cases.push_back(Lagging(frames, 0.01f));
  }
  cases.push_back(Lagging(1.0f, 0.3f));                 // a jump: restart
  cases.push_back(Lagging(1.0f, 0.2f, 0.15f));          // about 0.25 m: the border of a jump
  cases.push_back(Lagging(1.0f, kNaN));                 // a non-finite anchor: stopped
  cases.push_back(Lagging(1.0f, -kInf));
  SpringCase inactive = Lagging(1.0f, 0.01f);
  inactive.active = 0;
  cases.push_back(inactive);
  SpringCase thigh = Lagging(1.0f, 0.02f);
  thigh.stiffness = 220.0f;
  thigh.damping = 10.0f;
  thigh.maxOffset = 0.03f;
  cases.push_back(thigh);
  // Held 5 cm off with no spring force: gain 2 and the 4 cm limit pull it in.
  SpringCase held = Lagging(1.0f, 0.01f);
  held.stiffness = held.damping = 0.0f;
  held.point[1] = held.anchor[1] + 0.05f;
  held.velocity[0] = held.velocity[1] = held.velocity[2] = 0.0f;
  cases.push_back(held);
  for (const float gain : {0.0f, -1.0f, 0.5f}) {
    SpringCase c = held;
    c.gain = gain;
    cases.push_back(c);
  }
  // A velocity that overflows the point: restart with no offset.
  SpringCase overflow = Lagging(6.0f, 0.01f);
  overflow.velocity[0] = 3e38f;
  overflow.stiffness = 3e38f;
  cases.push_back(overflow);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<uint8_t> x86Bytes = RunSpring(x86, cases[i]);
    float length;
    std::memcpy(&length, x86Bytes.data() + offsetof(SpringCase, length), sizeof length);
    EXPECT_NE(length, -1.0f) << i;  // the length written
    EXPECT_EQ(x86Bytes, RunSpring(x64, cases[i])) << i;
  }
}

}  // namespace
}  // namespace emu
