// The i686 guarded routines, run with faults inside their ranges. Windows' part is
// played by the harness: it hands each fault to the handlers the library installed at
// its start-up, which resume the routine at its failure exit.
#include <numeric>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint8_t kCanary = 0xAA;
constexpr uint32_t kDefaultMxcsr = 0x1F80;
constexpr uint32_t kDefaultFpuControl = 0x037F;
constexpr uint32_t kChainEnd = 0xFFFFFFFF;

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
  EXPECT_EQ(m.faults()[0].instruction, m.Symbol("vesk_copy_fault_begin"));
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

// The same routine inside another plug-in (same bytes, another address): whichever
// module's handler sees the fault first resumes that copy at its own failure exit.
TEST_F(GuardedTest, ACopyOfTheRoutineElsewhereIsResumedAtItsOwnExit) {
  const uint64_t start = m.Symbol("vesk_guarded_copy");
  const uint64_t elsewhere = m.PutCode(m.Read(start, m.Symbol("vesk_copy_end") - start));
  const uint64_t hole = PageBeforeAHole();
  const uint64_t destination = m.Put(std::vector<uint8_t>(8, kCanary));

  EXPECT_FALSE(ReturnedTrue(m.Call(elsewhere, {destination, hole - 4, 8})));

  EXPECT_EQ(m.Read(destination + 4, 4), std::vector<uint8_t>(4, kCanary));
  ASSERT_EQ(m.faults().size(), 1u);
  EXPECT_EQ(m.faults()[0].instruction, elsewhere + (m.Symbol("vesk_copy_fault_begin") - start));
}

// A 4-byte read at each distance from a hole: only a read wholly before it succeeds.
TEST_F(GuardedTest, ReadU32SucceedsOnlyWhollyBeforeAHole) {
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
    EXPECT_EQ(ReturnedTrue(m.Call("vesk_guarded_read_u32", {hole - c.before, out})), c.read) << c.before;
    EXPECT_EQ(m.Load<uint32_t>(out), c.value) << c.before;
    ExpectCalleeSavedKept(m, kMarkers);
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
  // the exception on), changes the SSE and x87 control words, scratches the
  // callee-saved registers and the stack, then reads an unmapped address.
  uint64_t Faults() {
    const uint64_t passOn = m.PutCode({0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});  // mov eax, 1 (continue search); ret
    return m.PutCode(Code()
                         ({0x68}).U32(passOn)                        // push passOn
                         ({0x64, 0xFF, 0x35, 0x00, 0x00, 0x00, 0x00})  // push dword fs:[0]
                         ({0x64, 0x89, 0x25, 0x00, 0x00, 0x00, 0x00})  // mov fs:[0], esp
                         ({0x68, 0x80, 0x7F, 0x00, 0x00})              // push 0x7F80 (round toward zero)
                         ({0x0F, 0xAE, 0x14, 0x24})                    // ldmxcsr [esp]
                         ({0x68, 0x7F, 0x0F, 0x00, 0x00})              // push 0x0F7F (truncate)
                         ({0xD9, 0x2C, 0x24})                          // fldcw [esp]
                         ({0xBB, 0x11, 0x11, 0x11, 0x11})              // mov ebx, 0x11111111
                         ({0xBE, 0x22, 0x22, 0x22, 0x22})              // mov esi, 0x22222222
                         ({0xBF, 0x33, 0x33, 0x33, 0x33})              // mov edi, 0x33333333
                         ({0xBD, 0x44, 0x44, 0x44, 0x44})              // mov ebp, 0x44444444
                         ({0xA1}).U32(kFreeBase)                       // mov eax, [kFreeBase]
                         ({0xC3})                                      // ret
                         .bytes());
  }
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

  const uint64_t ran = m.Put({0, 0, 0, 0});
  EXPECT_TRUE(ReturnedTrue(m.Call("GuardedInvoke", {Completes(), ran})));
  EXPECT_EQ(m.Load<uint32_t>(ran), 1u);
}

TEST_F(GuardedCallTest, AFaultInAnInnerGuardedCallFailsOnlyThatCall) {
  // cdecl void(void* context), context = {GuardedInvoke, inner function, result}:
  // result = GuardedInvoke(inner, 0).
  const uint64_t outer = m.PutCode({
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
  const uint64_t context = m.Alloc(12);
  m.Store<uint32_t>(context, static_cast<uint32_t>(m.Symbol("GuardedInvoke")));
  m.Store<uint32_t>(context + 4, static_cast<uint32_t>(Faults()));
  m.Store<uint32_t>(context + 8, 0xFFFFFFFF);
  WriteRegisters(m, kMarkers);

  EXPECT_TRUE(ReturnedTrue(m.Call("GuardedInvoke", {outer, context})));

  EXPECT_EQ(m.Load<uint32_t>(context + 8) & 0xFF, 0u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Load<uint32_t>(m.Teb()), kChainEnd);
}

}  // namespace
}  // namespace emu
