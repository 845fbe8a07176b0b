// The AZUCHI2 petal field's allocator and sky fog hook entered as the host enters them:
// the allocator's class slot 24 as this-call with ECX the allocator, the callee removing
// its size and alignment, and an unserved slot with nothing on the stack; the sky hook
// put into slot 82 of a fake device's class table and called there through Direct3D 9's
// own declaration of the method (stdcall, the device first, the callee removing 28
// bytes), handing every argument to the method it replaced.
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }
constexpr uint32_t kRendererPtrB = 0xEF10F0;
constexpr uint32_t kDrawSlot = 82, kGetTextureSlot = 64;
constexpr uint32_t kDrawResult = 0x0A5E0082;
constexpr uint32_t kFileAttributeNormal = 0x80;

class Azuchi2SkyEmuTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    m.Provide("GetFileAttributesA", 4, [](Machine&, const Args&) -> uint64_t { return kFileAttributeNormal; });
    m.Provide("GetPrivateProfileIntA", 16, [](Machine&, const Args& a) -> uint64_t { return a[2] & 0xFFFFFFFF; });
  }
};

TEST_F(Azuchi2SkyEmuTest, AllocatorSlot24ServesTheReserveAndRemovesItsTwoArguments) {
  const uint64_t allocator = m.Call("DedicatedPetalAllocator", {});
  ASSERT_NE(allocator, 0u);
  const uint64_t base = m.Call("PetalReserveBase", {});
  const uint64_t out = m.Alloc(16);
  auto call = [&](Code& code, uint32_t size, uint32_t alignment, uint32_t cell) {
    code({0x68}).U32(alignment)                         // push alignment
        ({0x68}).U32(size)                              // push size
        ({0xB9}).U32(static_cast<uint32_t>(allocator))  // mov ecx, allocator
        ({0x8B, 0x01})                                  // mov eax, [ecx]
        ({0xFF, 0x50, 0x60})                            // call [eax + 24 * 4]
        ({0xA3}).U32(cell);                             // mov [cell], eax
  };
  Code code;
  code({0x89, 0x25}).U32(static_cast<uint32_t>(out));  // mov [before], esp
  call(code, 0x7FFF8, 16, static_cast<uint32_t>(out + 8));
  call(code, 100, 0, static_cast<uint32_t>(out + 12));
  code({0xB9}).U32(static_cast<uint32_t>(allocator))  // mov ecx, allocator
      ({0x8B, 0x01})                                  // mov eax, [ecx]
      ({0xFF, 0x10})                                  // call [eax]: slot 0, not served
      ({0x89, 0x25}).U32(static_cast<uint32_t>(out + 4))  // mov [after], esp
      ({0xC3});
  WriteRegisters(m, kMarkers);
  m.Call(m.PutCode(code.bytes()), {});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(m.Load<uint32_t>(out + 4), m.Load<uint32_t>(out));
  EXPECT_EQ(m.Load<uint32_t>(out + 8), static_cast<uint32_t>(base));
  EXPECT_EQ(m.Load<uint32_t>(out + 12), 0u);  // 0x7FFF8 rounds up to 0x80000: 100 more do not fit
  EXPECT_EQ(m.Call("UnexpectedAllocatorCalls", {}), 1u);
}

TEST_F(Azuchi2SkyEmuTest, TheSkyHookIsADeviceMethodThatHandsEveryArgumentOn) {
  // The method before the hook: notes its seven arguments, returns kDrawResult, ret 28.
  const uint64_t seen = m.Alloc(4 * 7 * 2);
  Code saved;
  for (uint32_t i = 0; i < 7; ++i) {
    saved({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})  // mov eax, [esp + 4 + 4i]
        ({0xA3}).U32(static_cast<uint32_t>(seen + 4 * i));    // mov [seen + 4i], eax
  }
  saved({0xB8}).U32(kDrawResult)({0xC2, 0x1C, 0x00});  // mov eax, result; ret 28
  // GetTexture (stdcall: device, stage, out): no texture bound, ret 12.
  const uint64_t getTexture = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x0C})          // mov eax, [esp + 12]
                                            ({0xC7, 0x00}).U32(0)              // mov dword [eax], 0
                                            ({0x31, 0xC0})                     // xor eax, eax
                                            ({0xC2, 0x0C, 0x00})               // ret 12
                                            .bytes());
  const uint64_t table = m.Alloc(4 * 119);
  m.Store<uint32_t>(table + 4 * kDrawSlot, static_cast<uint32_t>(m.PutCode(saved.bytes())));
  m.Store<uint32_t>(table + 4 * kGetTextureSlot, static_cast<uint32_t>(getTexture));
  const uint64_t device = m.Alloc(16);
  m.Store<uint32_t>(device, static_cast<uint32_t>(table));
  const uint64_t renderer = m.Alloc(0x100);
  m.Store<uint32_t>(renderer + 0xC4, static_cast<uint32_t>(device));
  m.Store<uint32_t>(At(kRendererPtrB), static_cast<uint32_t>(renderer));
  ASSERT_EQ(m.Call("InstallSkyFogHook", {}), 1u);
  EXPECT_EQ(m.Load<uint32_t>(table + 4 * kDrawSlot), static_cast<uint32_t>(m.Symbol("SkyDomeDrawHook")));

  for (uint32_t active : {0u, 1u}) {
    SCOPED_TRACE(active);
    m.Call("SetSkyFogActive", {active});
    const std::vector<uint64_t> arguments = {4, 2, 3, 4, 5, 600};
    EXPECT_EQ(CallInterfaceMethod(m, device, "IDirect3DDevice9::DrawIndexedPrimitive", arguments) & 0xFFFFFFFF,
              kDrawResult);
    EXPECT_TRUE(m.faults().empty());
    const uint32_t expected[7] = {static_cast<uint32_t>(device), 4, 2, 3, 4, 5, 600};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(m.Load<uint32_t>(seen + 4 * i), expected[i]) << i;
  }
}

}  // namespace
}  // namespace emu
