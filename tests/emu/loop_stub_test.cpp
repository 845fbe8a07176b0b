// VeskRollback's frame-loop stubs between the host's step loop and its hooks, built by
// the product's byte builders and entered as the host enters them.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kHostFunction = kHostBase + 0x1000;
constexpr uint32_t kHookResult = 0x33;

// The host's GameStepCount, replaced whole: its entry jumps to the stub, which returns
// the hook's count with EDX as the caller had it.
TEST_F(X86Test, TheStepCountStubReturnsTheHooksValueWithEdxKept) {
  const uint64_t hook = m.PutCode(Scratch()({0xB8}).U32(kHookResult)({0xC3}).bytes());  // ...; mov eax, 0x33; ret
  const uint64_t stub = BuildStub(m, "BuildStepCountStub", {hook});
  const uint64_t jump = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kHostFunction, stub, 6, jump})));
  m.Write(kHostFunction, m.Read(jump, 6));
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kHostFunction, {}), kHookResult);

  EXPECT_EQ(m.Get(UC_X86_REG_EDX), kMarkers.edx);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

// GameFightStep starts with mov al, [flag byte]; the gate over it returns at once while
// the held flag is set, else replays that instruction and goes on at the next one.
TEST_F(X86Test, TheFightStepGateReturnsWhileHeldAndGoesOnOtherwise) {
  const uint64_t hostByte = m.Put({0x5C});
  const uint64_t held = m.Alloc(4);
  const Code head = Code()({0xA0}).U32(hostByte);  // mov al, [hostByte]
  m.Write(kHostFunction, head.bytes());
  m.Write(kHostFunction + 5, Code()({0xB9}).U32(0x600D)({0xC3}).bytes());  // mov ecx, 0x600D; ret
  const uint64_t gate = BuildStub(m, "BuildFightStepGate", {held, m.Put(head.bytes()), kHostFunction + 5});
  const uint64_t jump = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kHostFunction, gate, 5, jump})));
  m.Write(kHostFunction, m.Read(jump, 5));

  for (const uint32_t flag : {1u, 0x80000000u, 0u}) {
    m.Store<uint32_t>(held, flag);
    WriteRegisters(m, kMarkers);

    const uint64_t eax = m.Call(kHostFunction, {});

    EXPECT_EQ(eax, flag != 0 ? kMarkers.eax : (kMarkers.eax & ~0xFFu) | 0x5C) << flag;
    EXPECT_EQ(m.Get(UC_X86_REG_ECX), flag != 0 ? kMarkers.ecx : 0x600Du) << flag;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << flag;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

// The fight step's call target: the replaced function runs with the caller's registers
// and its results (EAX, EDX, the x87 and SSE registers, the flags) come back to the
// caller untouched by the hook that runs after it, whatever the stack's alignment.
TEST_F(X86Test, TheFightStepCallStubKeepsTheReplacedFunctionsResultsAcrossTheHook) {
  const uint64_t received = m.Alloc(12);
  const uint64_t replaced = m.PutCode(Code()({0x89, 0x0D}).U32(received)           // mov [received], ecx
                                          ({0x89, 0x15}).U32(received + 4)         // mov [received+4], edx
                                          ({0x89, 0x35}).U32(received + 8)         // mov [received+8], esi
                                          ({0xB8, 0x34, 0x12, 0x00, 0x00})         // mov eax, 0x1234
                                          ({0xBA, 0x21, 0x43, 0x00, 0x00})         // mov edx, 0x4321
                                          ({0xD9, 0xE8})                           // fld1
                                          ({0x66, 0x0F, 0x76, 0xC0})               // pcmpeqd xmm0, xmm0
                                          ({0xC3})                                 // ret
                                          .bytes());
  const uint64_t hook = m.PutCode(ScratchFloatingPoint().Append(Scratch())({0xC3}).bytes());
  const uint64_t stub = BuildStub(m, "BuildFightStepCallStub", {replaced, hook});

  for (const uint64_t misalignment : {0, 4, 8, 12}) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_FPCW, 0x027F);
    m.Set(UC_X86_REG_MXCSR, 0x3F80);
    const auto xmm = FillXmm(m, 0x10);
    const uint64_t stack = kStackBase - 0x200 - misalignment;
    m.SetStackPointer(stack);
    const uint64_t pad = m.ReturnPad();
    m.Push(pad);

    ASSERT_EQ(m.Run(stub, pad), "") << misalignment;

    EXPECT_EQ(m.Load<uint32_t>(received), kMarkers.ecx);
    EXPECT_EQ(m.Load<uint32_t>(received + 4), kMarkers.edx);
    EXPECT_EQ(m.Load<uint32_t>(received + 8), kMarkers.esi);
    X86Registers expected = kMarkers;
    expected.eax = 0x1234;
    expected.edx = 0x4321;
    EXPECT_EQ(ReadRegisters(m), expected) << misalignment;
    EXPECT_EQ(m.StackPointer(), stack);
    EXPECT_EQ(Xmm(m, 0), std::vector<uint8_t>(16, 0xFF));
    for (int i = 1; i < 8; ++i) EXPECT_EQ(Xmm(m, i), xmm[i]) << "xmm" << i;
    uint8_t st0[10];
    ASSERT_EQ(uc_reg_read(m.engine(), UC_X86_REG_ST0, st0), UC_ERR_OK);
    EXPECT_EQ(std::vector<uint8_t>(st0, st0 + 10),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));  // 1.0 in 80 bits
    EXPECT_EQ(m.Get(UC_X86_REG_FPCW) & 0xFFFF, 0x027Fu);
    EXPECT_EQ(m.Get(UC_X86_REG_MXCSR), 0x3F80u);
  }
}

}  // namespace
}  // namespace emu
