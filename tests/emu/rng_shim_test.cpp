// VeskExtra's routing shim on the host's random-number functions: a thiscall host
// function whose site jumps to the shim; for one of the router's two objects while a
// scope is open, the shim swaps ECX for the object the routing thunk answers, keeping
// everything else, then runs the displaced prologue and goes on at site + 7.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kSite = kHostBase + 0x1000;
// push ebp; mov ebp, esp; push ecx; push esi; mov esi, ecx
const std::vector<uint8_t> kPrologue = {0x55, 0x8B, 0xEC, 0x51, 0x56, 0x8B, 0xF1};
constexpr uint32_t kObjectA = 0x00D0A000;
constexpr uint32_t kObjectB = 0x00D0B000;
constexpr uint32_t kRouted = 0x00E0C000;
constexpr uint32_t kUntouched = 0xEEEEEEEE;

class RngShimTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Write(kSite, kPrologue);
    // cdecl (router, object): records both, the stack pointer and the SSE and x87
    // control words it runs with, scratches the rest and answers kRouted.
    thunk_ = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_)        // router
                           ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen_ + 4)      // object
                           ({0x89, 0x25}).U32(seen_ + 8)                          // mov [seen+8], esp
                           ({0x0F, 0xAE, 0x1D}).U32(seen_ + 12)                   // stmxcsr [seen+12]
                           ({0xD9, 0x3D}).U32(seen_ + 16)                         // fnstcw [seen+16]
                           .Append(ScratchFloatingPoint())
                           .Append(Scratch())({0xB8}).U32(kRouted)({0xC3})    // mov eax, kRouted; ret
                           .bytes());
    const uint64_t shim = m.PutCode(std::vector<uint8_t>(256, 0xCC));
    // ShimAddresses: code, object A, object B, the active-scope count, router, thunk, site.
    const uint32_t addresses[7] = {static_cast<uint32_t>(shim),    kObjectA, kObjectB, static_cast<uint32_t>(scopes_),
                                   kRouter, static_cast<uint32_t>(thunk_), static_cast<uint32_t>(kSite)};
    const uint64_t at = m.Alloc(sizeof addresses);
    m.Write(at, addresses, sizeof addresses);
    const uint64_t out = m.Alloc(119);
    ASSERT_TRUE(ReturnedTrue(m.Call("ShimBytes", {at, out})));
    m.Write(shim, m.Read(out, 119));
    const uint64_t jump = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kSite, shim, 7, jump})));
    m.Write(kSite, m.Read(jump, 7));
  }

  static constexpr uint32_t kRouter = 0x00D0C000;
  const uint64_t seen_ = m.Alloc(20);
  const uint64_t scopes_ = m.Alloc(4);
  uint64_t thunk_ = 0;
};

TEST_F(RngShimTest, OnlyARoutersObjectWithAnOpenScopeIsRouted) {
  struct Case {
    uint32_t object;
    uint32_t scopes;
    bool routed;
  };
  const Case cases[] = {{kObjectA, 1, true}, {kObjectB, 2, true}, {kObjectA, 0, false}, {kObjectB + 4, 1, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    m.Store<uint32_t>(scopes_, c.scopes);
    m.Write(seen_, std::vector<uint8_t>(20, 0xEE));
    X86Registers start = kMarkers;
    start.ecx = c.object;
    WriteRegisters(m, start);
    m.Set(UC_X86_REG_FPCW, 0x027F);
    m.Set(UC_X86_REG_MXCSR, 0x3F80);
    const auto xmm = FillXmm(m, 0x20);
    const uint64_t stack = kStackBase - 0x200 - 4 * i;  // every alignment
    m.SetStackPointer(stack);

    ASSERT_EQ(m.Run(kSite, kSite + kPrologue.size()), "") << i;

    const uint32_t object = c.routed ? kRouted : c.object;
    EXPECT_EQ(m.Load<uint32_t>(seen_), c.routed ? kRouter : kUntouched) << i;
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), c.routed ? c.object : kUntouched) << i;
    // The prologue ran on the caller's stack with the routed object.
    X86Registers expected = start;
    expected.ecx = object;
    expected.esi = object;
    expected.ebp = static_cast<uint32_t>(stack - 4);
    EXPECT_EQ(ReadRegisters(m), expected) << i;
    EXPECT_EQ(m.StackPointer(), stack - 12) << i;
    EXPECT_EQ(m.Load<uint32_t>(stack - 8), object) << i;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Xmm(m, x), xmm[x]) << i << " xmm" << x;
    EXPECT_EQ(m.Get(UC_X86_REG_FPCW) & 0xFFFF, 0x027Fu) << i;
    EXPECT_EQ(m.Get(UC_X86_REG_MXCSR), 0x3F80u) << i;
    if (c.routed) {
      // The thunk is called on a 16-byte aligned stack, with the default SSE and x87 modes.
      EXPECT_EQ((m.Load<uint32_t>(seen_ + 8) + 4) % 16, 0u) << i;
      EXPECT_EQ(m.Load<uint32_t>(seen_ + 12), 0x1F80u) << i;
      EXPECT_EQ(m.Load<uint16_t>(seen_ + 16), 0x037Fu) << i;
    }
  }
}

}  // namespace
}  // namespace emu
