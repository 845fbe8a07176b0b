// Stubs whose bytes the product writes or emits for the host to run: the code writer
// with its register convention, and the register-saving block behind a detour with
// the jump that leads into it.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kRegsResultOk = 1;
constexpr uint64_t kHostCode = kHostBase + 0x1000;

TEST_F(X86Test, TheCodeWriterTakesItsRegistersAndLeavesTheCountToTheCaller) {
  m.Protect(kHostCode, kPage, UC_PROT_READ | UC_PROT_EXEC);
  const std::vector<uint8_t> bytes = {0xE9, 0x10, 0x20, 0x30, 0x40, 0x90};
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kHostCode + 8);
  m.Set(UC_X86_REG_EDX, m.Put(bytes));

  EXPECT_EQ(m.Call("vesk_WriteCodeBytesRegs", {bytes.size()}), kRegsResultOk);

  EXPECT_EQ(m.Read(kHostCode + 8, bytes.size()), bytes);
  uint32_t protection = 0;
  ASSERT_TRUE(m.Protection(kHostCode, &protection));
  EXPECT_EQ(protection, UC_PROT_READ | UC_PROT_EXEC);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(X86Test, TheCodeWriterRefusesAnUnmappedDestinationWithoutFaulting) {
  m.Set(UC_X86_REG_ECX, kFreeBase);
  m.Set(UC_X86_REG_EDX, m.Put({0x90}));

  EXPECT_EQ(m.Call("vesk_WriteCodeBytesRegs", {1}), 0u);

  EXPECT_TRUE(m.faults().empty());
}

// A host site whose first n bytes (whole instructions) the detour displaces.
struct Displaced {
  std::vector<uint8_t> bytes;
  // What running them does to the markers (EBP points at a frame whose [ebp-8] is kLoaded).
  X86Registers expected;
};

constexpr uint32_t kLoaded = 0x12345678;

X86Registers With(X86Registers r, uint32_t eax, uint32_t ecx) {
  r.eax = eax;
  r.ecx = ecx;
  return r;
}

class SavingBlockTest : public X86Test {
 protected:
  // cdecl void(uint32_t): stores its argument at `seen`, then scratches every general
  // register but ESP, the flags (DF among them) and XMM0-XMM7.
  uint64_t Handler(uint64_t seen) {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                         ({0xA3}).U32(seen)            // mov [seen], eax
                         .Append(Scratch(true))
                         ({0xC3})  // ret
                         .bytes());
  }

  // Lays out the detour at kHostCode with the product's builders, runs the site with
  // the markers and checks what a detour must keep.
  void RunDetour(const Displaced& displaced) {
    const size_t n = displaced.bytes.size();
    m.Write(kHostCode, displaced.bytes);
    const uint64_t seen = m.Alloc(4);
    const uint64_t block = BuildStub(m, "BuildSavingBlock", {Handler(seen), m.Put(displaced.bytes), n, kHostCode});
    const uint64_t patch = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kHostCode, block, n, patch})));
    m.Write(kHostCode, m.Read(patch, n));

    const uint64_t frame = m.Alloc(16) + 8;
    m.Store<uint32_t>(frame - 8, kLoaded);
    X86Registers start = kMarkers;
    start.ebp = static_cast<uint32_t>(frame);
    WriteRegisters(m, start);
    const auto xmm = FillXmm(m, 0x11);
    const uint64_t stack = kStackBase - 0x200;
    m.SetStackPointer(stack);

    ASSERT_EQ(m.Run(kHostCode, kHostCode + n), "");

    X86Registers expected = displaced.expected;
    expected.ebp = start.ebp;
    EXPECT_EQ(ReadRegisters(m), expected);
    EXPECT_EQ(m.StackPointer(), stack);
    EXPECT_EQ(m.Load<uint32_t>(seen), start.ebp);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Xmm(m, i), xmm[i]) << "xmm" << i;
  }
};

TEST_F(SavingBlockTest, FiveDisplacedBytes) {
  RunDetour({{0xB8, 0x21, 0x43, 0x65, 0x87}, With(kMarkers, 0x87654321, kMarkers.ecx)});  // mov eax, imm32
}

TEST_F(SavingBlockTest, SixDisplacedBytesReadTheHostFrame) {
  RunDetour({{0x8B, 0x45, 0xF8, 0x8D, 0x49, 0x03},  // mov eax, [ebp-8]; lea ecx, [ecx+3]
             With(kMarkers, kLoaded, kMarkers.ecx + 3)});
}

TEST_F(SavingBlockTest, SixteenDisplacedBytes) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 5; ++i) bytes.insert(bytes.end(), {0x8D, 0x49, 0x03});  // lea ecx, [ecx+3]
  bytes.push_back(0x90);
  RunDetour({bytes, With(kMarkers, kMarkers.eax, kMarkers.ecx + 15)});
}

// Call sites in host code: E8 rel32 as the processor follows it, read and re-pointed.
class CallSiteTest : public X86Test {
 protected:
  uint64_t Returns(uint32_t value) { return m.PutCode(Code()({0xB8}).U32(value)({0xC3}).bytes()); }  // mov eax; ret

  // opcode rel32 at site (the displacement wraps in 32 bits, as the processor's does), then ret.
  void Place(uint64_t site, uint64_t target, uint8_t opcode = 0xE8) {
    m.Write(site, Code()({opcode}).U32(target - (site + 5))({0xC3}).bytes());
  }
};

// Displacements that wrap around the top of the 32-bit space, both ways.
TEST_F(CallSiteTest, TheTargetReadIsWhereTheProcessorGoes) {
  m.Map(0x1000, kPage, kAll);
  m.Map(0xFFFFF000, kPage, kAll);
  struct Case {
    uint64_t site, target;
  };
  for (const Case& c : {Case{kHostCode, kCodeBase + 0x800}, Case{kHostCode + 0x40, kHostBase + 0x10},
                        Case{0x1000, 0xFFFFF000}, Case{0xFFFFF040, 0x1040}}) {
    m.Write(c.target, Code()({0xB8}).U32(c.target)({0xC3}).bytes());  // mov eax, its own address; ret
    Place(c.site, c.target);
    EXPECT_EQ(m.Call(c.site, {}), c.target) << Hex(c.site);
    EXPECT_EQ(m.Call("ReadCallTarget", {c.site}), c.target) << Hex(c.site);
  }
}

// The host's call is re-pointed when it still leads to the expected function, or, with
// somewhere to keep it, to another module's code; never over anything else.
TEST_F(CallSiteTest, ARedirectedCallLeadsToTheNewTargetOnlyFromAnAcceptedOne) {
  const uint64_t expected = Returns(1);
  const uint64_t replacement = Returns(2);
  const uint64_t otherModule = m.Symbol("FingerprintState");
  const uint64_t stranger = Returns(3);
  struct Case {
    uint64_t current;
    bool keepsPrevious;
    bool redirected;
  };
  const uint64_t site = kHostCode + 0x80;
  for (const Case& c : {Case{expected, false, true}, Case{expected, true, true}, Case{otherModule, true, true},
                        Case{otherModule, false, false}, Case{stranger, true, false}}) {
    m.Protect(kHostCode, kPage, kAll);
    Place(site, c.current);
    const std::vector<uint8_t> before = m.Read(site, 5);
    m.Protect(kHostCode, kPage, UC_PROT_READ | UC_PROT_EXEC);
    const uint64_t previous = c.keepsPrevious ? m.Alloc(4) : 0;

    EXPECT_EQ(ReturnedTrue(m.Call("RedirectCallSite", {kHostBase, kHostSize, site, expected, replacement, previous})),
              c.redirected)
        << Hex(c.current);

    if (c.redirected) {
      EXPECT_EQ(m.Call("ReadCallTarget", {site}), replacement);
      EXPECT_EQ(m.Call(site, {}), 2u);
      if (previous != 0) EXPECT_EQ(m.Load<uint32_t>(previous), c.current);
    } else {
      EXPECT_EQ(m.Read(site, 5), before);
    }
    uint32_t protection = 0;
    ASSERT_TRUE(m.Protection(site, &protection));
    EXPECT_EQ(protection, UC_PROT_READ | UC_PROT_EXEC);
  }
}

TEST_F(CallSiteTest, AJumpIsExchangedOnlyWhileItLeadsToTheExpectedTarget) {
  const uint64_t expected = Returns(1);
  const uint64_t replacement = Returns(2);
  for (const bool leadsThere : {true, false}) {
    const uint64_t site = kHostCode + (leadsThere ? 0 : 0x40);
    Place(site, leadsThere ? expected : Returns(3), 0xE9);
    const uint64_t exchanged = m.Alloc(4);

    EXPECT_TRUE(ReturnedTrue(m.Call("ExchangeRel32Target", {site, 0xE9, expected, replacement, exchanged})));

    EXPECT_EQ(m.Load<uint8_t>(exchanged), leadsThere ? 1 : 0);
    EXPECT_EQ(m.Call(site, {}), leadsThere ? 2u : 3u);
  }
}

// A jump patch reaches any target of the 32-bit space: its displacement wraps, as the
// processor's sum does, also beyond 2 GiB either way.
TEST_F(CallSiteTest, AJumpPatchReachesTargetsBeyondTwoGibibytesEitherWay) {
  m.Map(0xF0000000, kPage, kAll);
  struct Case {
    uint64_t site, target;
    std::vector<uint8_t> bytes;  // target - (site + 5) modulo 2^32, worked out by hand
  };
  for (const Case& c : {Case{kHostCode, 0xF0000000, {0xE9, 0xFB, 0xEF, 0xBF, 0xEF, 0x90}},
                        Case{0xF0000000 + 0x40, kHostCode + 0x200, {0xE9, 0xBB, 0x11, 0x40, 0x10, 0x90}}}) {
    m.Write(c.target, Code()({0xB8}).U32(c.target)({0xC3}).bytes());  // mov eax, its own address; ret
    const uint64_t out = m.Alloc(16);

    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {c.site, c.target, 6, out}))) << Hex(c.site);

    EXPECT_EQ(m.Read(out, 6), c.bytes) << Hex(c.site);
    m.Write(c.site, c.bytes);
    EXPECT_EQ(m.Call(c.site, {}), c.target) << Hex(c.site);
  }
}

// Six bytes of code replaced in one locked 8-byte exchange: the bytes around them stay,
// the page keeps its protection, and nothing is written over other bytes.
TEST_F(CallSiteTest, AnUntornWriteReplacesOnlyItsBytesAndOnlyOverTheExpectedOnes) {
  const std::vector<uint8_t> stock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
  const std::vector<uint8_t> patch = {0xE9, 0x10, 0x20, 0x30, 0x40, 0x90};
  const std::vector<uint8_t> other(6, 0x90);
  const std::vector<uint8_t> around(4, 0xCC);
  const uint64_t site = kHostCode + 0x103;
  for (const bool stockThere : {true, false}) {
    m.Protect(kHostCode, kPage, kAll);
    m.Write(site - 4, around);
    m.Write(site, stockThere ? stock : other);
    m.Write(site + 6, around);
    m.Protect(kHostCode, kPage, UC_PROT_READ | UC_PROT_EXEC);

    EXPECT_EQ(ReturnedTrue(m.Call("WriteCodeUntorn", {site, m.Put(stock), m.Put(patch), 6})), stockThere);

    EXPECT_EQ(m.Read(site, 6), stockThere ? patch : other);
    EXPECT_EQ(m.Read(site - 4, 4), around);
    EXPECT_EQ(m.Read(site + 6, 4), around);
    uint32_t protection = 0;
    ASSERT_TRUE(m.Protection(site, &protection));
    EXPECT_EQ(protection, UC_PROT_READ | UC_PROT_EXEC);
  }
}

// ChainCallSite's answers, in their order.
enum Chained : uint64_t { kInstalled, kNotACall, kAlreadyHooked, kRefusedTarget };

// The host's keyboard-event call, chained to a stdcall hook that passes the event on
// through the chain: the host's call reaches the hook, then what the call led to.
TEST_F(CallSiteTest, AChainedCallRunsTheHookThenWhatTheCallLedTo) {
  WriteHostHeaders(m);

  const uint64_t seen = m.Alloc(8);
  const uint64_t chain = m.Alloc(4);
  // stdcall (event): records it, answers 0x77.
  const Code routine = Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen + 4)  // mov eax, [esp+4]; mov [seen+4], eax
                           ({0xB8}).U32(0x77)({0xC2, 0x04, 0x00});              // mov eax, 0x77; ret 4
  const uint64_t stock = kHostCode + 0x200;
  m.Write(stock, routine.bytes());
  const uint64_t foreign = m.PutCode(routine.bytes());
  // stdcall (event): records it, passes it on through the chain.
  const uint64_t hook = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen)  // mov eax, [esp+4]; mov [seen], eax
                                      ({0xFF, 0x74, 0x24, 0x04})                    // push dword [esp+4]
                                      ({0xFF, 0x15}).U32(chain)                     // call [chain]
                                      ({0xC2, 0x04, 0x00})                          // ret 4
                                      .bytes());
  const uint64_t site = kHostCode + 0x105;
  struct Case {
    uint64_t current;
    Chained answer;
  };
  for (const Case& c : {Case{stock, kInstalled}, Case{foreign, kInstalled}, Case{hook, kAlreadyHooked},
                        Case{kHostCode + 0x300, kRefusedTarget}, Case{m.Alloc(16), kRefusedTarget}}) {
    m.Write(kHostCode + 0x100, Code()({0x68}).U32(0xE7E7)  // push event
                                   .bytes());
    Place(site, c.current);  // call current; ret
    m.Store<uint32_t>(chain, 0);

    EXPECT_EQ(m.Call("ChainCallSite", {kHostBase, site, stock, hook, chain}), c.answer) << Hex(c.current);

    if (c.answer != kInstalled) continue;
    EXPECT_EQ(m.Load<uint32_t>(chain), c.current);
    m.Write(seen, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(m.Call(kHostCode + 0x100, {}), 0x77u);
    EXPECT_EQ(m.Load<uint32_t>(seen), 0xE7E7u);
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), 0xE7E7u);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

}  // namespace
}  // namespace emu
