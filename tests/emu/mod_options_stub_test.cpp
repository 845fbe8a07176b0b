// The mod options' entries, built by the product's byte builders and reached as the host
// reaches them: through the chained entry jump over a host function's stock start, through
// a redirected host call with the caller's own arguments, or through a class-table slot.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kLabelId = kHostBase + 0x6E8CD0;
constexpr uint64_t kHelpId = kHostBase + 0x6E8A00;
constexpr uint64_t kListKnown = kHostBase + 0x6E8F90;
constexpr uint64_t kTextCall = kHostBase + 0x6EA5D8;
constexpr uint64_t kTextLookup = kHostBase + 0x745BA0;
constexpr uint64_t kDecideCall = kHostBase + 0x6F25EA;
constexpr uint64_t kMenuDecide = kHostBase + 0x7D6B10;
constexpr uint64_t kSoundCall = kHostBase + 0x6F269C;
constexpr uint64_t kSoundEntry = kHostBase + 0x557C40;
constexpr uint64_t kFrameCall = kHostBase + 0x6F0A77;
constexpr uint64_t kMenuFrame = kHostBase + 0x6EB8C0;
constexpr uint64_t kAnimatorSlot5 = kHostBase + 0xC21F6C;
constexpr uint64_t kAnimatorRoutine = kHostBase + 0x7CAC10;
constexpr uint64_t kInputUpdate = kHostBase + 0x43B7F0;
constexpr uint64_t kBuildCall = kHostBase + 0x6F0FAE;
constexpr uint64_t kMenuBuild = kHostBase + 0x6900C0;

constexpr uint32_t kHostResult = 0x5CE1;
const std::vector<uint8_t> kMenuStart = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};  // push ebp; mov ebp, esp; mov eax, [ebp+8]
const std::vector<uint8_t> kPadsStart = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C};  // push ebp; mov ebp, esp; sub esp, 0x6C

// Stores every general register and the flags into the 36-byte record at r: EAX, ECX,
// EDX, EBX, ESI, EDI, EBP, ESP, EFLAGS.
Code Record(uint64_t r) {
  return Code()({0xA3}).U32(r)     // mov [r], eax
      ({0x89, 0x0D}).U32(r + 4)    // mov [r+4], ecx
      ({0x89, 0x15}).U32(r + 8)    // mov [r+8], edx
      ({0x89, 0x1D}).U32(r + 12)   // mov [r+12], ebx
      ({0x89, 0x35}).U32(r + 16)   // mov [r+16], esi
      ({0x89, 0x3D}).U32(r + 20)   // mov [r+20], edi
      ({0x89, 0x2D}).U32(r + 24)   // mov [r+24], ebp
      ({0x89, 0x25}).U32(r + 28)   // mov [r+28], esp
      ({0x9C})                     // pushfd
      ({0x8F, 0x05}).U32(r + 32);  // pop dword [r+32]
}

Code From(const std::vector<uint8_t>& bytes) {
  Code c;
  for (const uint8_t b : bytes) c({b});
  return c;
}

enum Registre { kEax, kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kEsp, kFlags };

class ModOptionsEntryTest : public X86Test {
 protected:
  uint64_t Regs() { return m.Alloc(36); }
  uint32_t Vu(uint64_t r, Registre i) { return m.Load<uint32_t>(r + 4 * i); }
  uint32_t Marker(Registre i) {
    const uint32_t markers[9] = {kMarkers.eax, kMarkers.ecx, kMarkers.edx, kMarkers.ebx, kMarkers.esi,
                                 kMarkers.edi, kMarkers.ebp, 0,            kMarkers.eflags};
    return markers[i];
  }
  // The registers the host code saw, as the caller set them.
  void ExpectSeen(uint64_t r, std::initializer_list<Registre> which) {
    for (Registre i : which) EXPECT_EQ(Vu(r, i), Marker(i)) << "register " << i;
  }
  // What the caller has back: every register but EAX (and those named).
  void ExpectKept(std::initializer_list<Registre> which) {
    const X86Registers now = ReadRegisters(m);
    const uint32_t values[9] = {now.eax, now.ecx, now.edx, now.ebx, now.esi, now.edi, now.ebp, 0, now.eflags};
    for (Registre i : which) EXPECT_EQ(values[i], Marker(i)) << "register " << i;
  }
  // The product's chained entry jump over the host function's stock start.
  void Chain(uint64_t site, const std::vector<uint8_t>& stock, uint64_t entry, uint64_t cell) {
    const uint64_t expected = m.Put(stock);
    ASSERT_NE(m.Call("ChainEntryJump", {kHostBase, site, expected, stock.size(), entry, cell}), 0u);
    ASSERT_EQ(m.Load<uint8_t>(site), 0xE9);
  }
  // The product's call redirect of the host's E8 at site from stock to entry.
  void Redirect(uint64_t site, uint64_t stock, uint64_t entry, uint64_t cell) {
    WriteHostHeaders(m);
    WriteHostCall(m, site, stock);
    ASSERT_EQ(m.Call("ChainCallSite", {kHostBase, site, stock, entry, cell}), 0u);
    ASSERT_EQ(m.Load<uint32_t>(cell), stock);
  }
  // The host's caller of the call at site: it pushes the words of `pushes` (data the
  // test changes between calls; the code is written once), then runs `after`.
  uint64_t Caller(uint64_t site, const std::vector<uint64_t>& pushes, const Code& after) {
    Code before;
    for (uint64_t cell : pushes) before({0xFF, 0x35}).U32(static_cast<uint32_t>(cell));  // push dword [cell]
    const uint64_t start = site - before.bytes().size();
    m.Write(start, before.bytes());
    m.Write(site + 5, after.bytes());
    return start;
  }
  uint64_t Word(uint32_t value) {
    const uint64_t cell = m.Alloc(4);
    m.Store<uint32_t>(cell, value);
    return cell;
  }
};

// A handler of an argument given by address: notes the argument, then answers through
// it with the word at `mode` (1) or, when that is 0, puts 0x44 there and lets the host
// run (0).
uint64_t ArgumentHandler(Machine& m, uint64_t seen, uint64_t mode) {
  return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})   // mov eax, [esp+4]
                       ({0x8B, 0x08})                 // mov ecx, [eax]
                       ({0x89, 0x0D}).U32(seen)       // mov [seen], ecx
                       ({0xFF, 0x05}).U32(seen + 4)   // inc dword [seen+4]
                       ({0x8B, 0x0D}).U32(mode)       // mov ecx, [mode]
                       ({0xBA}).U32(0x44)             // mov edx, 0x44
                       ({0x85, 0xC9})                 // test ecx, ecx
                       ({0x0F, 0x44, 0xCA})           // cmovz ecx, edx
                       ({0x89, 0x08})                 // mov [eax], ecx
                       .Append(Scratch())
                       ({0xA1}).U32(mode)             // mov eax, [mode]
                       ({0xF7, 0xD8, 0x19, 0xC0})     // neg eax; sbb eax, eax
                       ({0xF7, 0xD8, 0xC3})           // neg eax; ret
                       .bytes());
}

// One chained entry per machine: each lookup in a test of its own.
class ModOptionsLookupTest : public ModOptionsEntryTest {
 protected:
  void AnswerOrLetTheHostRun(uint64_t site) {
    const uint64_t r = Regs();
    m.Write(site, From(kMenuStart).Append(Record(r))({0x05}).U32(kHostResult)  // add eax, 0x5CE1
                      ({0x5D, 0xC3})                                           // pop ebp; ret
                      .bytes());
    const uint64_t seen = m.Alloc(8), mode = Word(0);
    const uint64_t cell = m.Alloc(4);
    const uint64_t entry = BuildStub(m, "BuildModOptionsAnswerEntry", {ArgumentHandler(m, seen, mode), cell, 0});
    Chain(site, kMenuStart, entry, cell);
    for (const uint32_t answer : {0x2607F0u, 0u}) {
      SCOPED_TRACE(testing::Message() << std::hex << site << " " << answer);
      m.Store<uint32_t>(mode, answer);
      m.Store<uint32_t>(seen, 0);
      m.Store<uint32_t>(r + 4 * kEsp, 0);
      WriteRegisters(m, kMarkers);

      const uint64_t result = m.Call(site, {96});
      EXPECT_EQ(m.Load<uint32_t>(seen), 96u);
      if (answer != 0) {
        EXPECT_EQ(result, answer);
        EXPECT_EQ(Vu(r, kEsp), 0u) << "the host function did not run";
      } else {
        EXPECT_EQ(result, 0x44u + kHostResult) << "the host read the changed argument";
        EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 4) << "its frame pointer pushed";
        ExpectSeen(r, {kEcx, kEdx, kEbx, kEsi, kEdi});
      }
      ExpectKept({kEcx, kEdx, kEbx, kEsi, kEdi, kEbp});
      EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    }
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), 2u);
  }
};

TEST_F(ModOptionsLookupTest, TheLabelEntryAnswersOrLetsTheHostRunWithEcxAndEdxKept) { AnswerOrLetTheHostRun(kLabelId); }
TEST_F(ModOptionsLookupTest, TheHelpEntryAnswersOrLetsTheHostRunWithEcxAndEdxKept) { AnswerOrLetTheHostRun(kHelpId); }
TEST_F(ModOptionsLookupTest, TheListEntryAnswersOrLetsTheHostRunWithEcxAndEdxKept) { AnswerOrLetTheHostRun(kListKnown); }

TEST_F(ModOptionsEntryTest, ATextCallGetsTheHelpOrGoesOnIntoWhatTheSiteCalledWithItsArguments) {
  const uint64_t r = Regs();
  m.Write(kTextLookup, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x08})  // mov eax, [esp+8]
                           ({0x03, 0x44, 0x24, 0x0C})                      // add eax, [esp+12]
                           ({0xC3})
                           .bytes());
  // The handler: the help for 0xC0FF0, else null.
  const uint64_t seen = m.Alloc(8);
  const uint64_t handler = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                                         ({0xA3}).U32(seen)            // mov [seen], eax
                                         ({0xFF, 0x05}).U32(seen + 4)  // inc dword [seen+4]
                                         .Append(Scratch())
                                         ({0x31, 0xC0})                         // xor eax, eax
                                         ({0x81, 0x3D}).U32(seen).U32(0xC0FF0)  // cmp dword [seen], 0xC0FF0
                                         ({0x75, 0x05})                         // jne +5
                                         ({0xB8}).U32(0x7E47)                   // mov eax, text
                                         ({0xC3})
                                         .bytes());
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildModOptionsTextEntry", {handler, cell, 0});
  Redirect(kTextCall, kTextLookup, entry, cell);
  const Code after = Code()({0x8D, 0x64, 0x24, 0x0C, 0xC3});  // lea esp, [esp+12]; ret

  const uint64_t asked = Word(0);
  const uint64_t caller = Caller(kTextCall, {Word(0x30), asked, Word(0x10)}, after);  // pushed last to first
  for (const uint32_t id : {0xC0FF0u, 0x1234u}) {
    SCOPED_TRACE(id);
    m.Store<uint32_t>(r + 4 * kEsp, 0);
    m.Store<uint32_t>(asked, id);
    WriteRegisters(m, kMarkers);
    const uint64_t result = m.Call(caller, {});
    EXPECT_EQ(m.Load<uint32_t>(seen), id);
    if (id == 0xC0FF0) {
      EXPECT_EQ(result, 0x7E47u);
      EXPECT_EQ(Vu(r, kEsp), 0u) << "the host's lookup did not run";
    } else {
      EXPECT_EQ(result, id + 0x30) << "the lookup got the caller's three arguments";
      EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 12 - 4);
      ExpectSeen(r, {kEcx, kEdx, kEbx, kEsi, kEdi, kEbp});
    }
    ExpectKept({kEcx, kEdx, kEbx, kEsi, kEdi, kEbp});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

// A cdecl handler of (a, b) that notes both and answers `answer`.
uint64_t PairHandler(Machine& m, uint64_t seen, uint32_t answer) {
  return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                       ({0xA3}).U32(seen)            // mov [seen], eax
                       ({0x8B, 0x44, 0x24, 0x08})    // mov eax, [esp+8]
                       ({0xA3}).U32(seen + 4)        // mov [seen+4], eax
                       ({0xFF, 0x05}).U32(seen + 8)  // inc dword [seen+8]
                       .Append(Scratch(true))
                       ({0xB8}).U32(answer)({0xC3})
                       .bytes());
}

TEST_F(ModOptionsEntryTest, AHandledChoiceReturnsMinusOneAndRemovesItsArgumentElseTheHostDecides) {
  for (const uint32_t handled : {1u, 0u}) {
    SCOPED_TRACE(handled);
    const uint64_t r = Regs();
    m.Write(kMenuDecide, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                             ({0xC2, 0x04, 0x00})                            // ret 4
                             .bytes());
    const uint64_t seen = m.Alloc(12);
    const uint64_t cell = m.Alloc(4);
    const uint64_t entry = BuildStub(m, "BuildModOptionsChoiceEntry", {PairHandler(m, seen, handled), cell});
    Redirect(kDecideCall, kMenuDecide, entry, cell);
    const uint64_t caller = Caller(kDecideCall, {Word(0x2A)}, Code()({0xC3}));
    WriteRegisters(m, kMarkers);

    const uint64_t result = m.Call(caller, {});
    EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx) << "the menu";
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), 0x2Au) << "the argument";
    if (handled != 0) {
      EXPECT_EQ(result, 0xFFFFFFFFu);
      EXPECT_EQ(Vu(r, kEsp), 0u);
    } else {
      EXPECT_EQ(result, 0x2Au);
      ExpectSeen(r, {kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
      EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 4 - 4);
    }
    ExpectKept({kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the argument removed";
  }
}

TEST_F(ModOptionsEntryTest, TheErrorSoundIsSkippedOnceWithEveryRegisterKept) {
  for (const uint32_t skip : {1u, 0u}) {
    SCOPED_TRACE(skip);
    const uint64_t r = Regs();
    m.Write(kSoundEntry, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x04})({0xC3}).bytes());  // mov eax, [esp+4]
    const uint64_t seen = m.Alloc(12);
    const uint64_t cell = m.Alloc(4);
    const uint64_t entry = BuildStub(m, "BuildModOptionsSoundEntry", {PairHandler(m, seen, skip), cell, 0});
    Redirect(kSoundCall, kSoundEntry, entry, cell);
    const uint64_t caller = Caller(kSoundCall, {Word(0), Word(0x1001A)}, Code()({0x8D, 0x64, 0x24, 0x08, 0xC3}));  // lea esp, [esp+8]; ret
    WriteRegisters(m, kMarkers);

    const uint64_t result = m.Call(caller, {});
    EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u);
    if (skip != 0) {
      EXPECT_EQ(Vu(r, kEsp), 0u) << "no sound";
      ExpectKept({kEax});
    } else {
      EXPECT_EQ(result, 0x1001Au);
      ExpectSeen(r, {kEax, kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
    }
    ExpectKept({kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

TEST_F(ModOptionsEntryTest, TheFrameKeyInTheSecondArgumentBecomesTheFrame) {
  const uint64_t r = Regs();
  m.Write(kMenuFrame, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x08})({0xC3}).bytes());  // mov eax, [esp+8]
  const uint64_t key = m.Alloc(4), frame = m.Alloc(4);
  m.Store<uint32_t>(key, 96);
  m.Store<uint32_t>(frame, 64);
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildModOptionsFrameEntry", {key, frame, cell});
  Redirect(kFrameCall, kMenuFrame, entry, cell);

  const uint64_t second = Word(0);
  const uint64_t caller = Caller(kFrameCall, {second, Word(0x77)}, Code()({0x8D, 0x64, 0x24, 0x08, 0xC3}));
  for (const auto& [asked, got] : {std::pair<uint32_t, uint32_t>{96, 64}, {95, 95}, {64, 64}}) {
    SCOPED_TRACE(asked);
    m.Store<uint32_t>(second, asked);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(caller, {}), got);
    ExpectSeen(r, {kEax, kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
    EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 8 - 4);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

TEST_F(ModOptionsEntryTest, TheAnimatorSlotHandsTheObjectToTheHandlerThenRunsTheKeptRoutine) {
  const uint64_t r = Regs();
  m.Write(kAnimatorRoutine, Code().Append(Record(r))({0xC2, 0x04, 0x00}).bytes());  // ret 4
  const uint64_t seen = m.Alloc(12);
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(kAnimatorRoutine));
  const uint64_t entry = BuildStub(m, "BuildModOptionsAnimatorEntry", {PairHandler(m, seen, 0), cell});
  m.Store<uint32_t>(kAnimatorSlot5, static_cast<uint32_t>(entry));
  // The host's call through its class table: mov ecx, object; push 9; call [slot]; ret.
  constexpr uint32_t kObject = 0x0A11A70;
  const uint64_t caller = m.PutCode(Code()({0xB9}).U32(kObject)({0x6A, 0x09})({0xFF, 0x15})
                                        .U32(kAnimatorSlot5)({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);

  m.Call(caller, {});
  EXPECT_EQ(m.Load<uint32_t>(seen), kObject);
  EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u);
  EXPECT_EQ(Vu(r, kEcx), kObject);
  ExpectSeen(r, {kEax, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
  EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 4 - 4);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(ModOptionsEntryTest, TheInputUpdateRunsFirstThenTheTickWithEveryRegisterKept) {
  const uint64_t r = Regs();
  const uint64_t count = m.Alloc(4);
  // GameInputUpdate: its stock start, one stack argument it removes itself.
  m.Write(kInputUpdate, From(kPadsStart)({0xFF, 0x05}).U32(count)  // inc dword [count]
                            ({0x8B, 0x45, 0x08})                     // mov eax, [ebp+8]
                            .Append(Record(r))
                            ({0x8B, 0xE5, 0x5D, 0xC2, 0x04, 0x00})   // mov esp, ebp; pop ebp; ret 4
                            .bytes());
  // The tick: notes how many updates ran before it.
  const uint64_t seen = m.Alloc(8);
  const uint64_t tick = m.PutCode(Code()({0xA1}).U32(count)({0xA3}).U32(seen)({0xFF, 0x05}).U32(seen + 4)
                                      .Append(Scratch(true))({0xC3})
                                      .bytes());
  const uint64_t cell = m.Alloc(4), retour = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildModOptionsPadsEntry", {tick, retour, cell});
  Chain(kInputUpdate, kPadsStart, entry, cell);
  // The host's caller: push 0x33; call GameInputUpdate; ret.
  const uint64_t caller = m.PutCode(Code()({0x6A, 0x33})({0xE8}).U32(0)({0xC3}).bytes());
  m.Write(caller + 2, Code()({0xE8}).U32(static_cast<uint32_t>(kInputUpdate - (caller + 7))).bytes());
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(caller, {}), 0x33u) << "the update's result, kept across the tick";
  EXPECT_EQ(m.Load<uint32_t>(seen), 1u) << "the tick ran after the update";
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 1u);
  EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 4 - 4 - 4 - 0x6C)
      << "the update saw its caller's stack: its argument, a return address, its frame";
  ExpectSeen(r, {kEcx, kEdx, kEbx, kEsi, kEdi});
  ExpectKept({kEcx, kEdx, kEbx, kEsi, kEdi, kEbp});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(ModOptionsEntryTest, TheMenuBuildGetsTheHandlersAnswerInPlaceOfItsArgument) {
  const uint64_t r = Regs();
  m.Write(kMenuBuild, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x04})({0xC2, 0x04, 0x00}).bytes());
  const uint64_t seen = m.Alloc(12);
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildModOptionsBuildEntry", {PairHandler(m, seen, 0x00B10C00), cell});
  Redirect(kBuildCall, kMenuBuild, entry, cell);
  const uint64_t caller = Caller(kBuildCall, {Word(0x0A56)}, Code()({0xC3}));
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(caller, {}), 0x00B10C00u);
  EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx) << "the calling object";
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 0x0A56u) << "the host's argument";
  ExpectSeen(r, {kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
  EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 4 - 4);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

// A cdecl handler of (a, b, c) that notes them and answers `answer`.
uint64_t TripleHandler(Machine& m, uint64_t seen, uint32_t answer) {
  return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})   // mov eax, [esp+4]
                       ({0xA3}).U32(seen)             // mov [seen], eax
                       ({0x8B, 0x44, 0x24, 0x08})     // mov eax, [esp+8]
                       ({0xA3}).U32(seen + 4)         // mov [seen+4], eax
                       ({0x8B, 0x44, 0x24, 0x0C})     // mov eax, [esp+12]
                       ({0xA3}).U32(seen + 8)         // mov [seen+8], eax
                       ({0xFF, 0x05}).U32(seen + 12)  // inc dword [seen+12]
                       .Append(Scratch(true))
                       ({0xB8}).U32(answer)({0xC3})
                       .bytes());
}

// A Random Filter call as the host makes it: this-call, the object in ECX, one stack
// argument the callee removes (none for the defaults).
struct FilterCall {
  uint32_t site, callee, constante, reponse, retour;
};

TEST_F(ModOptionsEntryTest, TheRandomFilterEntriesAnswerWithoutTheHostOrLetItRunWithEveryRegisterKept) {
  const FilterCall calls[] = {
      {0x232A9F, 0x231990, 0, 1, 4},  // the save
      {0x232B32, 0x230EF0, 0, 0, 4},  // the last check
      {0x232E3B, 0x231D30, 1, 1, 4},  // the hide of mode 1
      {0x233CD7, 0x2326F0, 0, 1, 0},  // the defaults
  };
  for (const FilterCall& c : calls) {
    for (const uint32_t handled : {1u, 0u}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.site << " " << handled);
      const uint64_t r = Regs();
      const uint64_t callee = kHostBase + c.callee, site = kHostBase + c.site;
      // The host function: its registers noted, then an answer of its own.
      m.Write(callee, Code().Append(Record(r))({0xB8}).U32(kHostResult)({0xC2, static_cast<uint8_t>(c.retour), 0x00}).bytes());
      const uint64_t seen = m.Alloc(16);
      const uint64_t cell = m.Alloc(4);
      const uint64_t entry = BuildStub(m, "BuildModOptionsDecisionEntry",
                                       {TripleHandler(m, seen, handled), cell, c.constante, c.reponse, c.retour});
      Redirect(site, callee, entry, cell);
      const std::vector<uint64_t> pushes = c.retour ? std::vector<uint64_t>{Word(0x2A)} : std::vector<uint64_t>{};
      const uint64_t caller = Caller(site, pushes, Code()({0xC3}));
      WriteRegisters(m, kMarkers);

      const uint64_t result = m.Call(caller, {});
      EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx) << "the object";
      if (c.retour) EXPECT_EQ(m.Load<uint32_t>(seen + 4), 0x2Au) << "the argument";
      EXPECT_EQ(m.Load<uint32_t>(seen + 8), c.constante);
      EXPECT_EQ(m.Load<uint32_t>(seen + 12), 1u);
      if (handled != 0) {
        EXPECT_EQ(result, c.reponse);
        EXPECT_EQ(Vu(r, kEsp), 0u) << "the host function did not run";
      } else {
        EXPECT_EQ(result, kHostResult);
        ExpectSeen(r, {kEax, kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
        EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 4 * pushes.size() - 4);
      }
      ExpectKept({kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
      EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the argument removed as the host function would";
    }
  }
}

TEST_F(ModOptionsEntryTest, TheCursorCallsSecondArgumentBecomesTheEntryLineInReturnModeOnly) {
  constexpr uint64_t kSetCursor = kHostBase + 0x7D77C0, kCursorCall = kHostBase + 0x6ECF33;
  const uint64_t r = Regs();
  m.Write(kSetCursor, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x08})({0xC2, 0x08, 0x00}).bytes());  // mov eax, [esp+8]; ret 8
  const uint64_t flag = Word(0), cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildModOptionsCursorEntry", {flag, 96, cell});
  Redirect(kCursorCall, kSetCursor, entry, cell);
  const uint64_t caller = Caller(kCursorCall, {Word(3), Word(0x11)}, Code()({0xC3}));
  for (const auto& [retour, line] : {std::pair<uint32_t, uint32_t>{1, 96}, {0, 3}}) {
    SCOPED_TRACE(retour);
    m.Store<uint32_t>(flag, retour);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(caller, {}), line);
    ExpectSeen(r, {kEax, kEcx, kEdx, kEbx, kEsi, kEdi, kEbp, kFlags});
    EXPECT_EQ(Vu(r, kEsp), m.EntryStackPointer() - 8 - 4);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

TEST_F(ModOptionsEntryTest, ANameCallGetsTheOptionsNameWithItsSetOrGoesOnIntoTheHostsLookup) {
  constexpr uint64_t kNameCall = kHostBase + 0x232F33;
  const uint64_t r = Regs();
  m.Write(kTextLookup, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x08})({0xC3}).bytes());  // mov eax, [esp+8]
  const uint64_t seen = m.Alloc(12);
  // The handler: a name for box text 0x2014C of set 1, else null.
  const uint64_t handler = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen)   // the set
                                         ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen + 4)  // the id
                                         ({0xFF, 0x05}).U32(seen + 8)
                                         .Append(Scratch())
                                         ({0x31, 0xC0})
                                         ({0x81, 0x3D}).U32(seen + 4).U32(0x2014C)
                                         ({0x75, 0x05})({0xB8}).U32(0x7E47)({0xC3})
                                         .bytes());
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildModOptionsNameEntry", {handler, cell, 1, 0});
  Redirect(kNameCall, kTextLookup, entry, cell);
  const uint64_t asked = Word(0);
  const uint64_t caller = Caller(kNameCall, {Word(0x30), asked, Word(0x10)}, Code()({0x8D, 0x64, 0x24, 0x0C, 0xC3}));
  for (const uint32_t id : {0x2014Cu, 0x2014Du}) {
    SCOPED_TRACE(id);
    m.Store<uint32_t>(r + 4 * kEsp, 0);
    m.Store<uint32_t>(asked, id);
    WriteRegisters(m, kMarkers);
    const uint64_t result = m.Call(caller, {});
    EXPECT_EQ(m.Load<uint32_t>(seen), 1u);
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), id);
    if (id == 0x2014C) {
      EXPECT_EQ(result, 0x7E47u);
      EXPECT_EQ(Vu(r, kEsp), 0u);
    } else {
      EXPECT_EQ(result, id);
      ExpectSeen(r, {kEcx, kEdx, kEbx, kEsi, kEdi, kEbp});
    }
    ExpectKept({kEcx, kEdx, kEbx, kEsi, kEdi, kEbp});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

TEST_F(ModOptionsEntryTest, ThePlaySlotRunsTheKeptRoutineFirstThenHandsObjectAndAnimationToTheHandler) {
  constexpr uint64_t kPlayRoutine = kHostBase + 0x7CA000, kSlot2 = kHostBase + 0xC21F60;
  const uint64_t r = Regs();
  // The kept routine: this-call, the animation removed; it answers, scratches ECX and EDX.
  m.Write(kPlayRoutine, Code().Append(Record(r))({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                            ({0xB9}).U32(0x5A5A5A5A)({0xBA}).U32(0x6B6B6B6B)   // mov ecx, ...; mov edx, ...
                            ({0xC2, 0x04, 0x00})
                            .bytes());
  const uint64_t seen = m.Alloc(12);
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(kPlayRoutine));
  const uint64_t entry = BuildStub(m, "BuildModOptionsPlayEntry", {PairHandler(m, seen, 0), cell});
  m.Store<uint32_t>(kSlot2, static_cast<uint32_t>(entry));
  constexpr uint32_t kObject = 0x0A11A70, kAnimation = 0x1C30006;
  const uint64_t caller = m.PutCode(Code()({0xB9}).U32(kObject)({0x68}).U32(kAnimation)({0xFF, 0x15})
                                        .U32(static_cast<uint32_t>(kSlot2))({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(caller, {}), kAnimation) << "the routine's answer";
  EXPECT_EQ(Vu(r, kEcx), kObject);
  ExpectSeen(r, {kEdx, kEbx, kEsi, kEdi, kEbp});
  EXPECT_EQ(m.Load<uint32_t>(seen), kObject) << "the object, whatever the routine left in ECX";
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), kAnimation);
  EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u);
  ExpectKept({kEbx, kEsi, kEdi, kEbp});
  EXPECT_EQ(ReadRegisters(m).edx, 0x6B6B6B6Bu) << "the routine's registers, not the handler's";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the animation removed";
}

}  // namespace
}  // namespace emu
