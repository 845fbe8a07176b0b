// The skin module's pass stub as the host enters it: the host's call just before its
// scene function, redirected to SkinPassStub, runs SkinPasses (which reaches the device)
// and arrives in the host function with every register, the flags and the stack the
// host's call gave it.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kCaller = kHostBase + 0x36C525;  // push 0x5EED, then the call site
constexpr uint64_t kCallSite = kHostBase + 0x36C52A;
constexpr uint64_t kSceneTarget = kHostBase + 0x37D4D0;
constexpr uint32_t kArgument = 0x5EED;
constexpr uint32_t kGetRenderTargetSlot = 38;
constexpr uint32_t kFailed = 0x80004005;  // E_FAIL

TEST_F(X86Test, TheSkinPassStubKeepsEveryRegisterAndTheFlagsAndReachesTheHostTargetWithTheHostsStack) {
  const uint64_t seen = m.Alloc(64);
  m.Write(seen, std::vector<uint8_t>(64, 0));
  // The device: GetRenderTarget (stdcall, three arguments) counts its calls, scratches
  // what a callee may (the flags, DF among them, and EAX, ECX, EDX) and fails, so that
  // SkinPasses goes no further.
  const uint64_t getRenderTarget = m.PutCode(Code()({0xFF, 0x05}).U32(seen)  // inc dword [seen]
                                                 .Append(Scratch())
                                                 ({0xB8}).U32(kFailed)  // mov eax, E_FAIL
                                                 ({0xC2, 0x0C, 0x00})   // ret 12
                                                 .bytes());
  const uint64_t table = m.Alloc(119 * 4);
  m.Write(table, std::vector<uint8_t>(119 * 4, 0));
  m.Store<uint32_t>(table + kGetRenderTargetSlot * 4, static_cast<uint32_t>(getRenderTarget));
  const uint64_t device = m.Alloc(4);
  m.Store<uint32_t>(device, static_cast<uint32_t>(table));
  m.Call("SkinPassScenario", {device});

  // The host function notes every register, the flags, its stack pointer, its return
  // address and its argument as it is entered, then returns (cdecl).
  Code target;
  target({0xA3}).U32(seen + 4);  // mov [seen+4], eax
  const uint8_t stores[] = {0x1D, 0x0D, 0x15, 0x35, 0x3D, 0x2D, 0x25};  // ebx ecx edx esi edi ebp esp
  for (size_t i = 0; i < sizeof stores; ++i) target({0x89, stores[i]}).U32(seen + 8 + 4 * i);
  target({0x9C})({0x8F, 0x05}).U32(seen + 36)      // pushfd; pop dword [seen+36]
      ({0x8B, 0x04, 0x24})({0xA3}).U32(seen + 40)  // mov eax, [esp]; mov [seen+40], eax
      ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen + 44)  // mov eax, [esp+4]; mov [seen+44], eax
      ({0xC3});
  m.Write(kSceneTarget, target.bytes());
  m.Store<uint32_t>(m.Symbol("SkinCallTarget"), static_cast<uint32_t>(kSceneTarget));
  // The host: push the argument, call the scene function through the redirected site.
  m.Write(kCaller, Code()({0x68}).U32(kArgument).bytes());
  WriteHostCall(m, kCallSite, m.Symbol("SkinPassStub"));
  m.Write(kCallSite + 5, Code()({0x83, 0xC4, 0x04})({0xC3}).bytes());  // add esp, 4; ret

  WriteRegisters(m, kMarkers);
  m.Call(kCaller, {});
  EXPECT_EQ(m.Load<uint32_t>(seen), 1u);  // SkinPasses asked the device for its render target
  const X86Registers entered = {m.Load<uint32_t>(seen + 4),  m.Load<uint32_t>(seen + 8),
                                m.Load<uint32_t>(seen + 12), m.Load<uint32_t>(seen + 16),
                                m.Load<uint32_t>(seen + 20), m.Load<uint32_t>(seen + 24),
                                m.Load<uint32_t>(seen + 28), m.Load<uint32_t>(seen + 36)};
  EXPECT_EQ(entered, kMarkers);
  EXPECT_EQ(m.Load<uint32_t>(seen + 32), m.EntryStackPointer() - 8);  // the argument, then the return address
  EXPECT_EQ(m.Load<uint32_t>(seen + 40), kCallSite + 5);
  EXPECT_EQ(m.Load<uint32_t>(seen + 44), kArgument);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
