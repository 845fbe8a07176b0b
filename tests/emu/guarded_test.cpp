// The i686 guarded access, run with faults where they matter. Windows' part is played
// by the harness: it hands each fault to the vectored handlers the library installed at
// its start-up, then to the frame handlers of the thread's fs:[0] chain.
#include <algorithm>
#include <numeric>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint8_t kCanary = 0xAA;
constexpr uint32_t kDefaultMxcsr = 0x1F80;
constexpr uint32_t kDefaultFpuControl = 0x037F;
constexpr uint32_t kChainEnd = 0xFFFFFFFF;
constexpr uint32_t kUnwinding = 2;             // EXCEPTION_UNWINDING in a record's flags
constexpr uint64_t kSecondBase = 0x10000000;  // where a second plug-in's copy of the library lies

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

class GuardedTest : public X86Test {
 protected:
  // A readable page whose next page is not mapped.
  uint64_t PageBeforeAHole() {
    m.Map(kFreeBase, kPage, kRead);
    return kFreeBase + kPage;
  }

  // The instruction behind the first guard mark (0F 1F 84 6B disp32) in the n bytes at start.
  uint64_t MarkedInstruction(uint64_t start, size_t n = 64) {
    const std::vector<uint8_t> code = m.Read(start, n);
    const std::vector<uint8_t> mark = {0x0F, 0x1F, 0x84, 0x6B};
    const auto found = std::search(code.begin(), code.end(), mark.begin(), mark.end());
    return found == code.end() ? 0 : start + static_cast<uint64_t>(found - code.begin()) + 8;
  }

  // The library loaded once more, as another plug-in of the suite carries it; its own
  // vectored handler is left out of the chain unless keepHandler.
  void SecondPlugin(bool keepHandler) {
    const std::vector<uint64_t> before = m.vectoredHandlers();
    m.LoadLibrary(LibraryPath(Arch::X86), kSecondBase);
    if (keepHandler) return;
    std::erase_if(m.vectoredHandlers(), [&](uint64_t handler) {
      return std::find(before.begin(), before.end(), handler) == before.end();
    });
  }
  uint64_t InSecond(const std::string& name) { return m.Symbol(name) - base + kSecondBase; }
};

TEST_F(GuardedTest, CopyFromARangeThatRunsIntoAHoleCopiesUpToTheHoleAndFails) {
  const uint64_t hole = PageBeforeAHole();
  const std::vector<uint8_t> source = Counting(16);
  m.Write(hole - 16, source);
  const uint64_t destination = m.Put(std::vector<uint8_t>(48, kCanary));
  WriteRegisters(m, kMarkers);

  EXPECT_FALSE(ReturnedTrue(m.Call("vesk_guarded_copy", {destination, hole - 16, 40})));

  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  const std::vector<uint8_t> after = m.Read(destination, 48);
  EXPECT_EQ(Slice(after, 0, 16), source);
  EXPECT_EQ(Slice(after, 16, 48), std::vector<uint8_t>(32, kCanary));
  ASSERT_EQ(m.faults().size(), 1u);
  EXPECT_EQ(m.faults()[0].address, hole);
  EXPECT_EQ(m.faults()[0].instruction, MarkedInstruction(m.Symbol("vesk_guarded_copy")));
}

TEST_F(GuardedTest, CopyIntoARangeThatRunsIntoAReadOnlyPageWritesNothingThere) {
  m.Map(kFreeBase, kPage, kReadWrite);
  m.Map(kFreeBase + kPage, kPage, kRead);
  const uint64_t readOnly = kFreeBase + kPage;
  m.Write(readOnly, std::vector<uint8_t>(kPage, kCanary));
  const std::vector<uint8_t> source = Counting(32);

  EXPECT_FALSE(ReturnedTrue(m.Call("vesk_guarded_copy", {readOnly - 16, m.Put(source), 32})));

  EXPECT_EQ(m.Read(readOnly - 16, 16), Slice(source, 0, 16));
  EXPECT_EQ(m.Read(readOnly, kPage), std::vector<uint8_t>(kPage, kCanary));
}

TEST_F(GuardedTest, CopyOfReadableMemoryCopiesEverything) {
  const std::vector<uint8_t> source = Counting(40);
  const uint64_t destination = m.Put(std::vector<uint8_t>(40, kCanary));
  WriteRegisters(m, kMarkers);

  EXPECT_TRUE(ReturnedTrue(m.Call("vesk_guarded_copy", {destination, m.Put(source), 40})));

  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Read(destination, 40), source);
  EXPECT_TRUE(m.faults().empty());
}

// The vector copy's pieces for n bytes, as its contract gives them: 16 bytes as long as
// a whole piece fits, then 8, 4, 2 and 1 for what is left.
std::vector<size_t> VectorPieces(size_t n) {
  std::vector<size_t> pieces(n / 16, 16);
  for (size_t piece : {8, 4, 2, 1})
    if ((n & piece) != 0) pieces.push_back(piece);
  return pieces;
}

// What a copy that meets a fault k bytes in has written: the pieces that end by then.
size_t WrittenBeforeFault(size_t n, size_t k) {
  size_t written = 0;
  for (size_t piece : VectorPieces(n)) {
    if (written + piece > k) break;
    written += piece;
  }
  return written;
}

TEST_F(GuardedTest, TheVectorCopyCopiesEverySizeAndNothingPastIt) {
  for (size_t n : {0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 17, 31, 32, 44, 63, 100, 1001}) {
    const std::vector<uint8_t> source = Counting(n + 1);
    const uint64_t destination = m.Put(std::vector<uint8_t>(n + 9, kCanary)) + 1;  // not aligned
    WriteRegisters(m, kMarkers);
    EXPECT_TRUE(ReturnedTrue(m.Call("vesk_guarded_copy_vector", {destination, m.Put(source) + 1, n}))) << n;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << n;
    EXPECT_EQ(m.Read(destination, n), Slice(source, 1, n + 1)) << n;
    EXPECT_EQ(m.Read(destination + n, 8), std::vector<uint8_t>(8, kCanary)) << n;
  }
  EXPECT_TRUE(m.faults().empty());
}

// A source that runs into a hole k bytes in: the pieces before the one that meets it are
// written, nothing after; the fault is at a marked instruction and the registers and
// stack are as the caller left them.
TEST_F(GuardedTest, TheVectorCopyMeetingAHoleWritesThePiecesBeforeIt) {
  const uint64_t hole = PageBeforeAHole();
  const std::vector<uint8_t> source = Counting(64);
  m.Write(hole - 64, source);
  struct Case {
    size_t n, k;
  };
  for (const Case c : {Case{40, 16}, Case{40, 20}, Case{40, 35}, Case{15, 8}, Case{15, 13}, Case{7, 6}, Case{100, 33}}) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " k " << c.k);
    const uint64_t destination = m.Put(std::vector<uint8_t>(c.n, kCanary));
    const size_t faultsBefore = m.faults().size();
    WriteRegisters(m, kMarkers);
    EXPECT_FALSE(ReturnedTrue(m.Call("vesk_guarded_copy_vector", {destination, hole - c.k, c.n})));
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    const size_t written = WrittenBeforeFault(c.n, c.k);
    const std::vector<uint8_t> after = m.Read(destination, c.n);
    EXPECT_EQ(Slice(after, 0, written), Slice(source, 64 - c.k, 64 - c.k + written));
    EXPECT_EQ(Slice(after, written, c.n), std::vector<uint8_t>(c.n - written, kCanary));
    ASSERT_EQ(m.faults().size(), faultsBefore + 1);
    EXPECT_EQ(m.Read(m.faults().back().instruction - 8, 4), (std::vector<uint8_t>{0x0F, 0x1F, 0x84, 0x6B}));
  }
}

TEST_F(GuardedTest, TheVectorCopyIntoAReadOnlyPageWritesNothingThere) {
  m.Map(kFreeBase, kPage, kReadWrite);
  m.Map(kFreeBase + kPage, kPage, kRead);
  const uint64_t readOnly = kFreeBase + kPage;
  m.Write(readOnly, std::vector<uint8_t>(kPage, kCanary));
  const std::vector<uint8_t> source = Counting(64);
  struct Case {
    size_t n, k;
  };
  // The page starts between two pieces: a store straddling into it is the 64-bit test's
  // case, since the emulator writes its first part where a processor writes nothing.
  for (const Case c : {Case{32, 16}, Case{40, 32}, Case{12, 8}, Case{7, 6}, Case{64, 0}}) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " k " << c.k);
    m.Write(readOnly - c.k, std::vector<uint8_t>(c.k, kCanary));
    EXPECT_FALSE(ReturnedTrue(m.Call("vesk_guarded_copy_vector", {readOnly - c.k, m.Put(source), c.n})));
    const size_t written = WrittenBeforeFault(c.n, c.k);
    const std::vector<uint8_t> before = m.Read(readOnly - c.k, c.k);
    EXPECT_EQ(Slice(before, 0, written), Slice(source, 0, written));
    EXPECT_EQ(Slice(before, written, c.k), std::vector<uint8_t>(c.k - written, kCanary));
    EXPECT_EQ(m.Read(readOnly, kPage), std::vector<uint8_t>(kPage, kCanary));
  }
}

// The read emitted at the call site: a 4-byte read at each distance from a hole; only a
// read wholly before it succeeds, and the fault is the marked instruction's.
TEST_F(GuardedTest, AnInlineReadSucceedsOnlyWhollyBeforeAHole) {
  const uint64_t hole = PageBeforeAHole();
  m.Write(hole - 4, std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12});
  struct Case {
    uint64_t before;
    bool read;
    uint32_t value;
  };
  for (const Case& c : {Case{4, true, 0x12345678}, Case{3, false, 0}, Case{1, false, 0}}) {
    const uint64_t out = m.Alloc(4);
    m.Store<uint32_t>(out, 0xDEADBEEF);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(ReturnedTrue(m.Call("GuardedReadU32", {hole - c.before, out})), c.read) << c.before;
    EXPECT_EQ(m.Load<uint32_t>(out), c.value) << c.before;
    ExpectCalleeSavedKept(m, kMarkers);
  }
  ASSERT_EQ(m.faults().size(), 2u);
  EXPECT_EQ(m.faults()[0].instruction, MarkedInstruction(m.Symbol("GuardedReadU32")));
}

TEST_F(GuardedTest, AnInlineStoreFailsOnAReadOnlyPageAndStoresElsewhere) {
  m.Map(kFreeBase, kPage, kReadWrite);
  m.Map(kFreeBase + kPage, kPage, kRead);
  const uint64_t writable = kFreeBase + 0x10;
  const uint64_t readOnly = kFreeBase + kPage + 0x10;

  EXPECT_TRUE(ReturnedTrue(m.Call("GuardedStoreU32", {writable, 0x12345678})));
  EXPECT_FALSE(ReturnedTrue(m.Call("GuardedStoreU32", {readOnly, 0x12345678})));

  EXPECT_EQ(m.Load<uint32_t>(writable), 0x12345678u);
  EXPECT_EQ(m.Load<uint32_t>(readOnly), 0u);
}

// cdecl (address, expected low, high, desired low, high, bool* exchanged).
TEST_F(GuardedTest, AnInlineCompareExchangeReplacesOnlyTheExpectedValueAndSurvivesAHole) {
  const uint64_t hole = PageBeforeAHole();
  const uint64_t cell = m.Alloc(8);
  m.Store<uint64_t>(cell, 0x1111111122222222);
  struct Case {
    uint64_t address;
    uint32_t expectedLow;
    bool done, exchanged;
    uint64_t after;
  };
  for (const Case& c : {Case{cell, 0x33333333, true, false, 0x1111111122222222},
                        Case{cell, 0x22222222, true, true, 0x4444444455555555},
                        Case{hole - 4, 0, false, false, 0x4444444455555555}}) {
    const uint64_t exchanged = m.Put({kCanary});
    EXPECT_EQ(ReturnedTrue(m.Call("GuardedCompareExchangeU64",
                                  {c.address, c.expectedLow, 0x11111111, 0x55555555, 0x44444444, exchanged})),
              c.done);
    EXPECT_EQ(m.Load<uint8_t>(exchanged), c.exchanged ? 1 : 0);
    EXPECT_EQ(m.Load<uint64_t>(cell), c.after);
  }
}

TEST_F(GuardedTest, AGuardedReadThatFaultsZeroFillsExactlyItsBuffer) {
  const uint64_t hole = PageBeforeAHole();
  m.Write(hole - 16, Counting(16));
  const uint64_t destination = m.Put(std::vector<uint8_t>(48, kCanary));

  EXPECT_FALSE(ReturnedTrue(m.Call("GuardedRead", {destination, hole - 16, 40})));

  const std::vector<uint8_t> after = m.Read(destination, 48);
  EXPECT_EQ(Slice(after, 0, 40), std::vector<uint8_t>(40, 0));
  EXPECT_EQ(Slice(after, 40, 48), std::vector<uint8_t>(8, kCanary));
}

// Whichever plug-in's handler sees the fault first resumes the other's marked read.
TEST_F(GuardedTest, AnotherPluginsHandlerResumesThisOnesReads) {
  SecondPlugin(false);
  const uint64_t hole = PageBeforeAHole();
  const uint64_t out = m.Alloc(4);
  m.Store<uint32_t>(out, 0xDEADBEEF);

  EXPECT_FALSE(ReturnedTrue(m.Call(InSecond("GuardedReadU32"), {hole - 2, out})));
  EXPECT_EQ(m.Load<uint32_t>(out), 0u);
  EXPECT_FALSE(ReturnedTrue(m.Call(InSecond("vesk_guarded_copy"), {m.Alloc(8), hole - 4, 8})));
}

class GuardedCallTest : public GuardedTest {
 protected:
  // cdecl void(void* context): stores 1 at *context.
  uint64_t Completes() {
    return m.PutCode({
        0x8B, 0x44, 0x24, 0x04,              // mov eax, [esp+4]
        0xC7, 0x00, 0x01, 0x00, 0x00, 0x00,  // mov dword [eax], 1
        0xC3,                                // ret
    });
  }

  // cdecl void(void*): host code that registers its own frame handler (which passes
  // the exception on and ORs the record's flags into `seenFlags`), changes the SSE and
  // x87 control words, scratches the callee-saved registers and the stack, then runs
  // `faulting`.
  uint64_t Faults(const std::vector<uint8_t>& faulting) {
    const uint64_t passOn = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]: record
                                          ({0x8B, 0x40, 0x04})         // mov eax, [eax+4]: flags
                                          ({0x09, 0x05}).U32(seenFlags)  // or [seenFlags], eax
                                          ({0xB8, 0x01, 0x00, 0x00, 0x00})  // mov eax, 1 (continue search)
                                          ({0xC3})                          // ret
                                          .bytes());
    Code code;
    code({0x68}).U32(passOn)                        // push passOn
        ({0x64, 0xFF, 0x35, 0x00, 0x00, 0x00, 0x00})  // push dword fs:[0]
        ({0x64, 0x89, 0x25, 0x00, 0x00, 0x00, 0x00})  // mov fs:[0], esp
        ({0x68, 0x80, 0x7F, 0x00, 0x00})              // push 0x7F80 (round toward zero)
        ({0x0F, 0xAE, 0x14, 0x24})                    // ldmxcsr [esp]
        ({0x68, 0x7F, 0x0F, 0x00, 0x00})              // push 0x0F7F (truncate)
        ({0xD9, 0x2C, 0x24})                          // fldcw [esp]
        ({0xBB, 0x11, 0x11, 0x11, 0x11})              // mov ebx, 0x11111111
        ({0xBE, 0x22, 0x22, 0x22, 0x22})              // mov esi, 0x22222222
        ({0xBF, 0x33, 0x33, 0x33, 0x33})              // mov edi, 0x33333333
        ({0xBD, 0x44, 0x44, 0x44, 0x44});             // mov ebp, 0x44444444
    std::vector<uint8_t> bytes = code.bytes();
    bytes.insert(bytes.end(), faulting.begin(), faulting.end());
    bytes.push_back(0xC3);  // ret
    return m.PutCode(bytes);
  }
  uint64_t Faults() { return Faults(ReadsAHole()); }
  std::vector<uint8_t> ReadsAHole() { return Code()({0xA1}).U32(kFreeBase).bytes(); }  // mov eax, [kFreeBase]

  // cdecl void(void* context), context = {GuardedInvoke, inner function, result}:
  // result = GuardedInvoke(inner, 0).
  uint64_t CallsGuarded() {
    return m.PutCode({
        0x8B, 0x44, 0x24, 0x04,  // mov eax, [esp+4]
        0x50,                    // push eax
        0x6A, 0x00,              // push 0
        0xFF, 0x70, 0x04,        // push dword [eax+4]
        0xFF, 0x10,              // call [eax]
        0x83, 0xC4, 0x08,        // add esp, 8
        0x59,                    // pop ecx
        0x89, 0x41, 0x08,        // mov [ecx+8], eax
        0xC3,                    // ret
    });
  }

  void ExpectAbleToGuardAgain() {
    const uint64_t ran = m.Put({0, 0, 0, 0});
    EXPECT_TRUE(ReturnedTrue(m.Call("GuardedInvoke", {Completes(), ran})));
    EXPECT_EQ(m.Load<uint32_t>(ran), 1u);
    EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);
  }

  uint64_t seenFlags = m.Alloc(4);
};

TEST_F(GuardedCallTest, AFaultDeepInHostCodeReturnsFailureWithTheCallersStateBack) {
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_MXCSR, kDefaultMxcsr);
  m.Set(UC_X86_REG_FPCW, kDefaultFpuControl);

  EXPECT_FALSE(ReturnedTrue(m.Call("GuardedInvoke", {Faults(), 0})));

  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);
  EXPECT_EQ(m.Get(UC_X86_REG_MXCSR), kDefaultMxcsr);
  EXPECT_EQ(m.Get(UC_X86_REG_FPCW) & 0xFFFF, kDefaultFpuControl);
  ASSERT_EQ(m.faults().size(), 1u);
  EXPECT_EQ(m.faults()[0].address, kFreeBase);
  // The host's handler was asked first, then called again while its frame was unwound.
  EXPECT_EQ(m.Load<uint32_t>(seenFlags), kUnwinding);
  ExpectAbleToGuardAgain();
}

// A fault of every kind that host code leaves unhandled ends the call with failure.
TEST_F(GuardedCallTest, EveryKindOfUnhandledExceptionFailsTheCall) {
  const struct {
    const char* kind;
    std::vector<uint8_t> faulting;
  } cases[] = {
      {"access violation", ReadsAHole()},
      {"breakpoint", {0xCC}},                      // int3
      {"illegal instruction", {0x0F, 0x0B}},       // ud2
      {"divide by zero", {0x31, 0xC9, 0xF7, 0xF1}},  // xor ecx, ecx; div ecx
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReturnedTrue(m.Call("GuardedInvoke", {Faults(c.faulting), 0}))) << c.kind;
    EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd) << c.kind;
    ExpectAbleToGuardAgain();
  }
}

// Host code that handles its own fault (its frame handler resumes it at a recovery
// point) completes inside the guarded call, which succeeds.
TEST_F(GuardedCallTest, HostCodeThatRecoversFromItsOwnFaultCompletes) {
  const uint64_t recovery = m.Alloc(4);
  const uint64_t handler = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x0C})  // mov eax, [esp+12]: context
                                         ({0x8B, 0x0D}).U32(recovery)  // mov ecx, [recovery]
                                         ({0x89, 0x88, 0xB8, 0x00, 0x00, 0x00})  // mov [eax+0xB8], ecx: Eip
                                         ({0x31, 0xC0})                          // xor eax, eax (continue)
                                         ({0xC3})                                // ret
                                         .bytes());
  const Code prologue = Code()({0x68}).U32(handler)         // push handler
                        ({0x64, 0xFF, 0x35, 0x00, 0x00, 0x00, 0x00})  // push dword fs:[0]
                        ({0x64, 0x89, 0x25, 0x00, 0x00, 0x00, 0x00})  // mov fs:[0], esp
                        ({0xA1}).U32(kFreeBase);                      // mov eax, [kFreeBase]
  const uint64_t host = m.PutCode(Code()
                                      .Append(prologue)                       // then the recovery point:
                                      ({0x8B, 0x44, 0x24, 0x0C})              // mov eax, [esp+12]: context
                                      ({0xC7, 0x00, 0x01, 0x00, 0x00, 0x00})  // mov dword [eax], 1
                                      ({0x58})                                // pop eax
                                      ({0x64, 0xA3, 0x00, 0x00, 0x00, 0x00})  // mov fs:[0], eax
                                      ({0x83, 0xC4, 0x04})                    // add esp, 4
                                      ({0xC3})                                // ret
                                      .bytes());
  m.Store<uint32_t>(recovery, static_cast<uint32_t>(host + prologue.bytes().size()));
  const uint64_t ran = m.Put({0, 0, 0, 0});

  EXPECT_TRUE(ReturnedTrue(m.Call("GuardedInvoke", {host, ran})));

  EXPECT_EQ(m.Load<uint32_t>(ran), 1u);
  EXPECT_EQ(m.faults().size(), 1u);
  EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);
}

// A guarded call inside another, the inner one of this plug-in or of another: a fault
// inside fails only the inner call.
TEST_F(GuardedCallTest, AFaultInAnInnerGuardedCallFailsOnlyThatCall) {
  SecondPlugin(true);
  for (const bool otherPlugin : {false, true}) {
    const uint64_t context = m.Alloc(12);
    m.Store<uint32_t>(context, static_cast<uint32_t>(otherPlugin ? InSecond("GuardedInvoke") : m.Symbol("GuardedInvoke")));
    m.Store<uint32_t>(context + 4, static_cast<uint32_t>(Faults()));
    m.Store<uint32_t>(context + 8, 0xFFFFFFFF);
    WriteRegisters(m, kMarkers);

    EXPECT_TRUE(ReturnedTrue(m.Call("GuardedInvoke", {CallsGuarded(), context}))) << otherPlugin;

    EXPECT_EQ(m.Load<uint32_t>(context + 8) & 0xFF, 0u) << otherPlugin;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);
  }
}

}  // namespace
}  // namespace emu
