// The FIREWORKS sky burst's physics routine copy run as host module code runs it: a
// stand-in 148-byte routine at the physics routine's host offset (this-call, ret 4)
// whose first checked call hands four arguments and a quad input in ECX to a callee
// that removes them; in the copy that call reaches OffsetEffectCall, which hands the
// host's GameEffectCall3 (this-call) the same ECX and the matrix with its translation
// moved and its last row, the stack balanced, while the second call still reaches its
// own callee. And the launch delay and launcher maths,
// bit for bit alike in the i686 and x86_64 builds at their boundaries.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kRoutine = 0x23540;
constexpr uint32_t kRoutineBytes = 148;
constexpr uint32_t kOriginal = 0x1EE80;
constexpr uint32_t kKept = 0x23210;
constexpr uint32_t kEffectCall3 = 0x1EA00;
constexpr uint32_t kModule = 0x00AB0000;
constexpr uint32_t kQuadInput = 0x00CD0000;
constexpr uint32_t kArgument = 0x0A0A0A0A;

class PhysicsCopyTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    seen_ = m.Alloc(0x100);
    data_ = m.Alloc(0x80);
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 200, 300, 1};
    const float offset[4] = {0.5f, -2.0f, 8.0f, 99.0f};
    m.Write(data_, matrix, sizeof matrix);
    m.Write(data_ + 64, offset, sizeof offset);
    m.Write(At(kRoutine), Routine());
    WriteHostCall(m, At(kRoutine + 0x7A), At(kOriginal));
    WriteHostCall(m, At(kRoutine + 0x83), At(kKept));
    // GameEffectCall3 (this-call, removes 16 bytes): ECX, a1, a4, the position and the
    // matrix copied out.
    m.Write(At(kEffectCall3), Code()({0x89, 0x0D}).U32(seen_ + 0x88)({0x56, 0x57, 0x51})
                                  ({0x8B, 0x44, 0x24, 0x10})({0xA3}).U32(seen_)
                                  ({0x8B, 0x44, 0x24, 0x1C})({0xA3}).U32(seen_ + 4)
                                  ({0x8B, 0x74, 0x24, 0x14})({0xBF}).U32(seen_ + 8)({0xB9}).U32(4)({0xF3, 0xA5})
                                  ({0x8B, 0x74, 0x24, 0x18})({0xBF}).U32(seen_ + 24)({0xB9}).U32(16)({0xF3, 0xA5})
                                  ({0x59, 0x5F, 0x5E})({0xB8}).U32(0xDEAD)({0xBA}).U32(0xDEAD)({0xC2, 0x10, 0x00})
                                  .bytes());
    // The original callee marks that it ran; the kept one notes its argument.
    m.Write(At(kOriginal), Code()({0xC7, 0x05}).U32(seen_ + 0x80).U32(1)({0xC2, 0x10, 0x00}).bytes());
    m.Write(At(kKept), Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + 0x84)({0xC3}).bytes());
  }
  // push esi; mov esi, ecx; mov ecx, quad input; jmp 0x6B; ...; push [esp+8] (a4);
  // push matrix; push offset; push esi (a1); call (0x7A); push esi; nop x3; call (0x83);
  // add esp, 4; nops; pop esi; ret 4 (0x91).
  std::vector<uint8_t> Routine() {
    std::vector<uint8_t> r(kRoutineBytes, 0xCC);
    auto put = [&r](size_t at, const std::vector<uint8_t>& bytes) { std::copy(bytes.begin(), bytes.end(), r.begin() + at); };
    put(0x00, Code()({0x56, 0x8B, 0xF1})({0xB9}).U32(kQuadInput).bytes());
    put(0x08, {0xE9, 0x5E, 0x00, 0x00, 0x00});  // jmp from 0x0D to 0x6B
    put(0x6B, Code()({0xFF, 0x74, 0x24, 0x08})({0x68}).U32(data_)({0x68}).U32(data_ + 64)({0x56}).bytes());
    put(0x7F, {0x56, 0x90, 0x90, 0x90});
    put(0x88, {0x83, 0xC4, 0x04, 0x90, 0x90, 0x90, 0x90, 0x90});
    put(0x90, {0x5E, 0xC2, 0x04, 0x00});
    return r;
  }
  uint64_t seen_ = 0, data_ = 0;
};

TEST_F(PhysicsCopyTest, TheCopyRunsIntoOffsetEffectCallWithTheStackBalanced) {
  const std::vector<uint8_t> host = m.Read(At(kRoutine), kRoutineBytes);
  ASSERT_EQ(m.Call("BuildPhysicsRoutineCopy", {}) & 0xFF, 1u);
  EXPECT_EQ(m.Read(At(kRoutine), kRoutineBytes), host) << "host code untouched";
  const uint64_t copy = m.Call("PhysicsRoutineCopy", {}) & 0xFFFFFFFF;
  ASSERT_NE(copy, 0u);

  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kModule);
  m.Call(copy, {kArgument});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);  // return address and the argument
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 0x80), 0u) << "the original callee is not reached";
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 0x84), kModule) << "the second call keeps its callee";
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 0x88), kQuadInput) << "the quad input handed on in ECX";
  EXPECT_EQ(m.Load<uint32_t>(seen_), kModule);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), kArgument);
  float position[4], matrix[16];
  std::memcpy(position, m.Read(seen_ + 8, 16).data(), 16);
  std::memcpy(matrix, m.Read(seen_ + 24, 64).data(), 64);
  const float moved[4] = {100.5f, 198.0f, 308.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(position[i], moved[i]) << i;
    EXPECT_EQ(matrix[12 + i], moved[i]) << i;
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(matrix[i], static_cast<float>(i + 1)) << i;
}

TEST_F(PhysicsCopyTest, AChangedReturnRefusesTheCopy) {
  m.Write(At(kRoutine + 0x92), std::vector<uint8_t>{0x08});
  EXPECT_EQ(m.Call("BuildPhysicsRoutineCopy", {}) & 0xFF, 0u);
  EXPECT_EQ(m.Call("PhysicsRoutineCopy", {}) & 0xFFFFFFFF, 0u);
}

// The B modules' routine: a stand-in 247 bytes at 0x7CBB0 (this-call, ret 4 at 0x7CCA4)
// whose three calls each take one argument the caller removes.
constexpr uint32_t kRoutineB = 0x7CBB0;
constexpr uint32_t kRoutineBBytes = 247;
constexpr uint32_t kCalleesB[4] = {0x7B870, 0x21300, 0x21110, 0x7C0710};  // original first, new first, kept, kept

class RoutineBTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    seen_ = m.Alloc(16);
    std::vector<uint8_t> r(kRoutineBBytes, 0x90);
    auto put = [&r](size_t at, const std::vector<uint8_t>& bytes) { std::copy(bytes.begin(), bytes.end(), r.begin() + at); };
    put(0x00, {0x56, 0x8B, 0xF1, 0xE9, 0x8E, 0x00, 0x00, 0x00});  // push esi; mov esi, ecx; jmp 0x96
    put(0x96, {0xFF, 0x74, 0x24, 0x08});                          // push [esp+8]
    put(0x9F, {0x83, 0xC4, 0x04});                                // add esp, 4
    put(0xB2, {0x56});                                            // push esi
    put(0xB8, {0x83, 0xC4, 0x04});
    put(0xDA, {0x56});
    put(0xE0, {0x83, 0xC4, 0x04});
    put(0xF3, {0x5E, 0xC2, 0x04, 0x00});                          // pop esi; ret 4
    m.Write(At(kRoutineB), r);
    WriteHostCall(m, At(kRoutineB + 0x9A), At(kCalleesB[0]));
    WriteHostCall(m, At(kRoutineB + 0xB3), At(kCalleesB[2]));
    WriteHostCall(m, At(kRoutineB + 0xDB), At(kCalleesB[3]));
    // Each callee keeps its argument in its own word.
    for (uint32_t i = 0; i < 4; ++i) {
      m.Write(At(kCalleesB[i]), Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + 4 * i)({0xC3}).bytes());
    }
  }
  uint64_t seen_ = 0;
};

TEST_F(RoutineBTest, TheCopysFirstCallReachesItsNewTargetAndTheOthersKeepTheirs) {
  const std::vector<uint8_t> host = m.Read(At(kRoutineB), kRoutineBBytes);
  ASSERT_EQ(m.Call("PrepareBurstRoutineB", {}) & 0xFF, 1u);
  EXPECT_EQ(m.Read(At(kRoutineB), kRoutineBBytes), host) << "host code untouched";
  const uint64_t copy = m.Call("BurstRoutineBCopy", {}) & 0xFFFFFFFF;
  ASSERT_NE(copy, 0u);
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kModule);
  m.Call(copy, {kArgument});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);
  EXPECT_EQ(m.Load<uint32_t>(seen_), 0u) << "the original first callee is not reached";
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), kArgument);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 8), kModule);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 12), kModule);
}

TEST_F(RoutineBTest, AChangedReturnRefusesTheCopy) {
  m.Write(At(kRoutineB + 0xF5), std::vector<uint8_t>{0x08});
  EXPECT_EQ(m.Call("PrepareBurstRoutineB", {}) & 0xFF, 0u);
  EXPECT_EQ(m.Call("BurstRoutineBCopy", {}) & 0xFFFFFFFF, 0u);
}

class FireworksMathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x86.LoadLibrary(LibraryPath(Arch::X86));
    x64.LoadLibrary(LibraryPath(Arch::X64));
  }
  Machine x86{Arch::X86};
  Machine x64{Arch::X64};
};

TEST_F(FireworksMathsTest, TheLaunchDelayAgreesAtItsBoundaries) {
  const float times[] = {0.50000012f, 0.5f, std::nextafter(0.5f, 0.0f), 94.5f, std::nextafter(94.5f, 0.0f),
                         95.0f, std::nextafter(95.5f, 100.0f), 1e-8f, -1e-8f, 3.0e9f, NAN};
  for (uint32_t kind : {0u, 3u, 16u, 44u, 48u, 49u}) {
    for (float t : times) {
      const int32_t a = static_cast<int32_t>(x86.Call("BallLaunchDelayBits", {kind, Bits(t)}));
      const int32_t b = static_cast<int32_t>(x64.Call("BallLaunchDelayBits", {kind, Bits(t)}));
      EXPECT_EQ(a, b) << kind << " " << t;
    }
  }
  EXPECT_EQ(static_cast<int32_t>(x86.Call("BallLaunchDelayBits", {16, Bits(0.50000012f)})), 94)
      << "single precision: 93.99999988 is 94.0";
}

std::vector<uint8_t> RunLaunch(Machine& m, uint32_t launcher, const std::vector<float>& in) {
  const uint64_t values = m.Alloc(32);
  m.Write(values, in.data(), 32);
  const uint64_t out = m.Alloc(28);
  m.Call("SkyLaunchCase", {launcher, values, out});
  return m.Read(out, 28);
}

TEST_F(FireworksMathsTest, TheLauncherMathsAgreeAtTheirBoundaries) {
  const float top = std::nextafter(1.0f, 0.0f);
  const std::vector<std::vector<float>> cases = {
      {0, 0, 0, 0, 0, 0, 1, 0},
      {1, 1, 1, 1, 1, 1, 0, 1},
      {top, 0.2475f, top, top, top, top, 0.6f, -0.8f},
      {0.5f, 0.2499999f, 0.5f, 0.5f, 0.5f, 0.5f, -1, 0},
      {0.996f, 0.7475f, 0.123f, 0.987f, 0.4f, 0.9999f, 0.70710677f, 0.70710677f},
      {1e-9f, 0.75f, 0.33f, 0.66f, 0.0526316f, 0.0526315f, 0, -1},
  };
  for (uint32_t launcher = 0; launcher < 6; ++launcher) {
    for (const std::vector<float>& in : cases) {
      EXPECT_EQ(RunLaunch(x86, launcher, in), RunLaunch(x64, launcher, in)) << launcher << " " << in[1];
    }
  }
}

}  // namespace
}  // namespace emu
