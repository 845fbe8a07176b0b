// VeskTools' ConnFilter stubs in 32-bit code, built by the product's byte builders and
// entered as the host enters them: the two calls over room page instructions, the
// page-text case the host's switch jumps to, the calls in place of the page routines,
// and the kick routine's class-table entry. The handlers are emulated code that keeps
// what it was given and scratches what cdecl allows.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kSiteTexteItem = 0x70D6B2;
constexpr uint32_t kSiteRanger = 0x70D12D;
constexpr uint32_t kBoutonKick = 0x8BFC15;
constexpr uint32_t kPage = 0x0AB0C000;
constexpr uint32_t kArgument = 0x0BADF00D;
constexpr uint32_t kHostResult = 0x600D;
constexpr uint32_t kObjet = 0x0CC0C000;
constexpr uint32_t kIndex = 3;

class ConnFilterStubTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    pageCreer = m.Alloc(4);
    seen = m.Alloc(64);
    frame = m.Alloc(0x100) + 0x80;
    markers = kMarkers;
    markers.ebp = static_cast<uint32_t>(frame);
  }

  // A cdecl handler: its first `n` stack arguments into seen, a call count at seen+32,
  // then scratching, and `result` in EAX.
  uint64_t Handler(int n, uint32_t result = 0) {
    Code code;
    for (int i = 0; i < n; ++i) {
      code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})  // mov eax, [esp+4+4i]
          ({0xA3}).U32(seen + 4 * i);                             // mov [seen+4i], eax
    }
    code({0xFF, 0x05}).U32(seen + 32);  // inc dword [seen+32]
    return m.PutCode(code.Append(Scratch())({0xB8}).U32(result)({0xC3}).bytes());
  }

  // A host thiscall routine removing `arguments` words: ECX and its first argument into
  // seen+40 and seen+44, a call count at seen+48, the result answered.
  uint64_t HostRoutine(uint16_t arguments) {
    Code code;
    code({0x89, 0x0D}).U32(seen + 40);                      // mov [seen+40], ecx
    if (arguments > 0) code({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen + 44);  // mov eax, [esp+4]; mov [seen+44], eax
    code({0xFF, 0x05}).U32(seen + 48);                      // inc dword [seen+48]
    code.Append(Scratch())({0xB8}).U32(kHostResult);
    if (arguments == 0) return m.PutCode(code({0xC3}).bytes());
    return m.PutCode(code({0xC2, static_cast<uint8_t>(4 * arguments), 0x00}).bytes());
  }

  uint64_t Cell(uint64_t value) {
    const uint64_t cell = m.Alloc(4);
    m.Store<uint32_t>(cell, static_cast<uint32_t>(value));
    return cell;
  }

  // The host's call over the instruction at site: E8 to the stub, NOP fill, then a ret.
  void HostCall(uint32_t site, uint64_t stub, size_t length) {
    WriteHostCall(m, kHostBase + site, stub);
    for (size_t i = 5; i < length; ++i) m.Write(kHostBase + site + i, std::vector<uint8_t>{0x90});
    m.Write(kHostBase + site + length, std::vector<uint8_t>{0xC3});
  }

  uint64_t pageCreer = 0;
  uint64_t seen = 0;
  uint64_t frame = 0;
  X86Registers markers{};
};

TEST_F(ConnFilterStubTest, TheItemTextStubWritesTheCreationPagesTextOnlyThereWithTheFlagsKept) {
  const uint64_t stub = BuildStub(m, "BuildConnFilterItemTextStub", {pageCreer});
  HostCall(kSiteTexteItem, stub, 7);
  for (const auto& [creer, texte] : {std::pair{0u, 0x0014006Cu}, std::pair{1u, 0x001401DFu}}) {
    m.Store<uint32_t>(pageCreer, creer);
    m.Store<uint32_t>(frame - 0x40, 0x11111111);
    WriteRegisters(m, markers);
    m.Call(kHostBase + kSiteTexteItem, {});
    EXPECT_EQ(m.Load<uint32_t>(frame - 0x40), texte) << creer;
    EXPECT_EQ(ReadRegisters(m), markers) << creer;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

TEST_F(ConnFilterStubTest, TheValidationStubHandsEsiOnAndKeepsEveryRegisterAndTheFlags) {
  const uint64_t stub = BuildStub(m, "BuildConnFilterValidationStub", {Handler(1)});
  HostCall(kSiteRanger, stub, 6);
  X86Registers r = markers;
  r.esi = kPage;
  WriteRegisters(m, r);
  m.Call(kHostBase + kSiteRanger, {});
  EXPECT_EQ(m.Load<uint32_t>(seen), kPage);
  EXPECT_EQ(m.Load<uint32_t>(seen + 32), 1u);
  EXPECT_EQ(ReadRegisters(m), r);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(ConnFilterStubTest, ThePageTextCaseGoesOnAtTheConnectionTextOnlyOnTheCreationPage) {
  const uint64_t conn = m.PutCode({0x90, 0xCC});
  const uint64_t region = m.PutCode({0x90, 0xCC});
  const uint64_t stub = BuildStub(m, "BuildConnFilterPageTextStub", {pageCreer, Cell(conn), Cell(region)});
  for (const auto& [creer, cible] : {std::pair{1u, conn}, std::pair{0u, region}}) {
    m.Store<uint32_t>(pageCreer, creer);
    WriteRegisters(m, markers);
    const uint64_t sp = m.Alloc(64) + 32;
    m.SetStackPointer(sp);
    EXPECT_EQ(m.Run(stub, cible), "") << creer;
    EXPECT_EQ(ReadRegisters(m), markers) << creer;
    EXPECT_EQ(m.StackPointer(), sp) << creer;
  }
}

TEST_F(ConnFilterStubTest, ThePageStubRunsTheHostsRoutineThenTheHandlerWithThePageAndArgument) {
  const uint64_t stub = BuildStub(m, "BuildConnFilterPageStub", {Cell(HostRoutine(1)), Handler(2)});
  X86Registers r = markers;
  r.ecx = kPage;
  WriteRegisters(m, r);
  EXPECT_EQ(m.Call(stub, {kArgument}), kHostResult);
  EXPECT_EQ(m.Load<uint32_t>(seen + 40), kPage) << "the host routine's page in ECX";
  EXPECT_EQ(m.Load<uint32_t>(seen + 44), kArgument);
  EXPECT_EQ(m.Load<uint32_t>(seen + 48), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen), kPage);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), kArgument);
  EXPECT_EQ(m.Load<uint32_t>(seen + 32), 1u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << "the argument removed, as the host routine does";
  ExpectCalleeSavedKept(m, r);
}

TEST_F(ConnFilterStubTest, TheLoadStubRunsTheHostsLoadThenTheHandlerWithThePage) {
  const uint64_t stub = BuildStub(m, "BuildConnFilterLoadStub", {Cell(HostRoutine(0)), Handler(1)});
  X86Registers r = markers;
  r.ecx = kPage;
  WriteRegisters(m, r);
  EXPECT_EQ(m.Call(stub, {}), kHostResult);
  EXPECT_EQ(m.Load<uint32_t>(seen + 40), kPage);
  EXPECT_EQ(m.Load<uint32_t>(seen + 48), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen), kPage);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, r);
}

// The decision as the module takes it: only a call returning to the Kick button's
// place is taken (0), every other one goes on into the host routine (1).
TEST_F(ConnFilterStubTest, TheKickStubContinuesIntoTheHostUnlessCalledFromTheKickButton) {
  const uint64_t decision = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen)      // object
                                          ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen + 4)   // index
                                          ({0x8B, 0x44, 0x24, 0x0C})({0xA3}).U32(seen + 8)   // return address
                                          ({0x8B, 0x44, 0x24, 0x10})({0xA3}).U32(seen + 12)  // caller frame
                                          .Append(Scratch())
                                          ({0x31, 0xC0})                                     // xor eax, eax
                                          ({0x81, 0x7C, 0x24, 0x0C}).U32(kHostBase + kBoutonKick)  // cmp [esp+12], imm32
                                          ({0x0F, 0x95, 0xC0})                               // setne al
                                          ({0xC3})
                                          .bytes());
  const uint64_t stub = BuildStub(m, "BuildConnFilterKickStub", {decision, Cell(HostRoutine(1))});
  // push index; call [entry]; ret: from the button's code the call returns to its place.
  const Code appel = Code()({0x68}).U32(kIndex)({0xFF, 0x15}).U32(Cell(stub))({0xC3});
  const uint64_t bouton = kHostBase + kBoutonKick - 11;
  m.Write(bouton, appel.bytes());
  const uint64_t ailleurs = m.PutCode(appel.bytes());
  for (const auto& [depuis, pris] : {std::pair{bouton, true}, std::pair{ailleurs, false}}) {
    m.Store<uint32_t>(seen + 48, 0);
    X86Registers r = markers;
    r.ecx = kObjet;
    WriteRegisters(m, r);
    const uint64_t eax = m.Call(depuis, {});
    EXPECT_EQ(m.Load<uint32_t>(seen), kObjet) << pris;
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), kIndex) << pris;
    EXPECT_EQ(m.Load<uint32_t>(seen + 12), frame) << "the caller's EBP";
    if (pris) {
      EXPECT_EQ(m.Load<uint32_t>(seen + 8), kHostBase + kBoutonKick);
      EXPECT_EQ(eax & 0xFFFFFFFF, 0u);
      EXPECT_EQ(m.Load<uint32_t>(seen + 48), 0u) << "the host routine did not run";
    } else {
      EXPECT_EQ(eax, kHostResult);
      EXPECT_EQ(m.Load<uint32_t>(seen + 48), 1u);
      EXPECT_EQ(m.Load<uint32_t>(seen + 40), kObjet) << "the host routine's object in ECX";
      EXPECT_EQ(m.Load<uint32_t>(seen + 44), kIndex);
    }
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << pris;
    EXPECT_EQ(m.Get(UC_X86_REG_EBP), frame);
  }
}

}  // namespace
}  // namespace emu
