// What two peers of a match must compute alike: the i686 product build and the x86_64
// test build of the same functions, each run in its own emulated machine with the same
// stand-ins, must give the same bits over a table of inputs.
#include <cmath>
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

}  // namespace
}  // namespace emu
