// The deterministic maths as the host reaches it: the x87 stubs over the host's sine,
// cosine and arctangent sites, with the switch off (the host's own instructions) and on
// (the product's functions), and a D3DX replacement in its stdcall shape.
#include <bit>
#include <cmath>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kCosine = kHostBase + 0xA410;
constexpr uint64_t kArcTangent = kHostBase + 0xB7EF;

class MathsStubTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    switch_ = m.Call("DetMathSwitchAddress", {});
  }

  // Emulated caller: pushes the float, calls the function, stores ST0 as a single at
  // the returned address's slot.
  uint32_t CallTrig(uint64_t function, float angle) {
    const uint64_t out = m.Alloc(4);
    const uint64_t caller = m.PutCode(Code()({0x68})
                                          .U32(std::bit_cast<uint32_t>(angle))  // push angle
                                      ({0xE8})
                                          .U32(0)           // call (patched below)
                                      ({0x83, 0xC4, 0x04})  // add esp, 4
                                      ({0xD9, 0x1D})
                                          .U32(out)  // fstp dword [out]
                                      ({0xC3})
                                          .bytes());
    m.Store<uint32_t>(caller + 6, static_cast<uint32_t>(function - (caller + 10)));
    m.Call(caller, {});
    return m.Load<uint32_t>(out);
  }

  uint64_t switch_ = 0;
};

TEST_F(MathsStubTest, CosineRunsTheHostsInstructionsWhileTheSwitchIsOff) {
  // A value function that marks itself: returns 2.0.
  const uint64_t marker = m.PutCode(Code()({0xD9, 0xE8, 0xD8, 0xC0, 0xC3}).bytes());  // fld1; fadd st0, st0; ret
  const uint64_t stub = BuildStub(m, "BuildDetCosStub", {switch_, marker});
  m.Write(kCosine, Code()({0xE9}).U32(stub - (kCosine + 5)).bytes());

  const float off = std::bit_cast<float>(CallTrig(kCosine, 1.0f));
  EXPECT_NEAR(off, std::cos(1.0), 1e-7);  // FCOS of the argument
  m.Store<uint32_t>(switch_, 1);
  EXPECT_EQ(std::bit_cast<float>(CallTrig(kCosine, 1.0f)), 2.0f);
}

TEST_F(MathsStubTest, CosineWithTheSwitchOnIsTheDeterministicOne) {
  const uint64_t stub = BuildStub(m, "BuildDetCosStub", {switch_, m.Call("DetCosValueAddress", {})});
  m.Write(kCosine, Code()({0xE9}).U32(stub - (kCosine + 5)).bytes());
  m.Store<uint32_t>(switch_, 1);
  EXPECT_EQ(CallTrig(kCosine, 1.0f), 0x3F0A5140u);
  EXPECT_EQ(CallTrig(kCosine, 0.0f), 0x3F800000u);
}

TEST_F(MathsStubTest, SineRunsFsinWhileTheSwitchIsOff) {
  const uint64_t stub = BuildStub(m, "BuildDetSinStub", {switch_, m.Call("DetCosValueAddress", {})});
  EXPECT_NEAR(std::bit_cast<float>(CallTrig(stub, 1.0f)), std::sin(1.0), 1e-7);
}

// The host's code around the arctangent: y and x on the x87 stack, the result stored
// into [esp+0x18]; the stub stands where fpatan and the fstp stood.
class ArcTangentTest : public MathsStubTest {
 protected:
  // Runs the site with the markers and checks what the stub keeps; the slot's bits.
  uint32_t RunSite(uint64_t store, float y, float x) {
    const uint64_t stub = BuildStub(m, "BuildDetAtan2Stub", {switch_, store});
    const uint64_t values = m.Put(Code().U32(std::bit_cast<uint32_t>(y)).U32(std::bit_cast<uint32_t>(x)).bytes());
    // A fresh place each time: the emulator keeps the code it translated.
    const uint64_t start = kArcTangent - 12 + 0x40 * runs_++;
    const uint64_t call = start + 12;
    const Code site = Code()({0xD9, 0x05})
                          .U32(values)  // fld dword [y]
                      ({0xD9, 0x05})
                          .U32(values + 4)  // fld dword [x]
                      ({0xE8})
                          .U32(stub - (call + 5))({0x90});  // call stub; nop
    m.Write(start, site.bytes());
    WriteRegisters(m, kMarkers);
    const auto xmm = FillXmm(m, 0x20);
    const uint64_t stack = kStackBase - 0x200;
    m.SetStackPointer(stack);
    const uint64_t topBefore = (m.Get(UC_X86_REG_FPSW) >> 11) & 7;

    EXPECT_EQ(m.Run(start, call + 5), "");

    EXPECT_EQ(ReadRegisters(m), kMarkers);
    EXPECT_EQ(m.StackPointer(), stack);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Xmm(m, i), xmm[i]) << "xmm" << i;
    EXPECT_EQ((m.Get(UC_X86_REG_FPSW) >> 11) & 7, topBefore);  // both values popped
    return m.Load<uint32_t>(stack + 0x18);
  }

  int runs_ = 0;
};

TEST_F(ArcTangentTest, SwitchOffRunsFpatan) {
  const uint64_t unused = m.PutCode(Code()({0xCC}).bytes());
  EXPECT_NEAR(std::bit_cast<float>(RunSite(unused, 1.0f, -2.0f)), std::atan2(1.0, -2.0), 1e-6);
}

TEST_F(ArcTangentTest, SwitchOnStoresTheDeterministicValue) {
  m.Store<uint32_t>(switch_, 1);
  const uint64_t store = m.Call("DetAtan2StoreAddress", {});
  EXPECT_EQ(RunSite(store, 1.0f, 1.0f), 0x3F490FDBu);    // pi/4
  EXPECT_EQ(RunSite(store, 0.0f, -0.0f), 0x40490FDBu);   // pi
  EXPECT_EQ(RunSite(store, -0.0f, -0.0f), 0xC0490FDBu);  // -pi
  EXPECT_EQ(RunSite(store, 0.0f, 0.0f), 0u);
}

// DetMatrixMultiply is stdcall: it removes its three arguments; with the switch off it
// hands them to the replaced function, whose result it returns.
TEST_F(MathsStubTest, MatrixReplacementKeepsTheLibrarysConvention) {
  const uint64_t seen = m.Alloc(12);
  const uint64_t replaced = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04, 0xA3})
                                          .U32(seen)  // mov eax, [esp+4]; mov [seen], eax
                                      ({0x8B, 0x44, 0x24, 0x08, 0xA3})
                                          .U32(seen + 4)  // second
                                      ({0x8B, 0x44, 0x24, 0x0C, 0xA3})
                                          .U32(seen + 8)  // third
                                      ({0xB8})
                                          .U32(0x600D)({0xC2, 0x0C, 0x00})  // mov eax, 0x600D; ret 12
                                          .bytes());
  m.Call("SetReplacedD3dx", {0, replaced});
  const uint64_t multiply = m.Call("DetMatrixMultiplyAddress", {});
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const uint64_t a = m.Alloc(64);
  m.Write(a, identity, sizeof identity);
  const uint64_t out = m.Alloc(64);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(multiply, {out, a, a}), 0x600Du);
  EXPECT_EQ(m.Read(seen, 12), Code().U32(out).U32(a).U32(a).bytes());
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 16);
  ExpectCalleeSavedKept(m, kMarkers);

  m.Store<uint32_t>(switch_, 1);
  EXPECT_EQ(m.Call(multiply, {out, a, a}), out);
  EXPECT_EQ(m.Read(out, 64), m.Read(a, 64));
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 16);
}

}  // namespace
}  // namespace emu
