// VeskRollback's Replay Takeover stubs, built by the product's byte builders and
// entered as the host enters them: through the jump over the host function's first
// bytes (or its method table's entry, or a call of the head trampoline), with the
// host's registers, flags and stack. Each keeps them for the host, replays the bytes the
// jump covers and goes on at the site + n; the reader and the input update come back
// through the after-stub to their caller with the host function's results.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kReader = kHostBase + 0x3396B0;
constexpr uint64_t kInput = kHostBase + 0x43B7F0;
constexpr uint64_t kFightLoop = kHostBase + 0x337A10;
constexpr uint64_t kPromptEntry = kHostBase + 0x250AF0;
constexpr uint64_t kTextLookup = kHostBase + 0x745BA0;
const std::vector<uint8_t> kReaderHead = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x2C};
const std::vector<uint8_t> kInputHead = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C};
const std::vector<uint8_t> kPushMinusOneHead = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};

constexpr uint32_t kObject = 0x5C0B1E00;
constexpr uint32_t kArgument = 0x0A46A46;
// What the host function leaves for its caller.
constexpr uint32_t kResultEax = 0x1234;
constexpr uint32_t kResultEcx = 0x5678;
constexpr uint32_t kResultEdx = 0x4321;
constexpr uint32_t kResultFlags = 0x883;  // OF, SF, CF

// What each participant noted, at these offsets of one block: its turn in the sequence,
// then (the host function) the flags, the general registers and its argument.
enum Seen : uint64_t {
  kSequence = 0,
  kBeforeTurn = 4,
  kForeignTurn = 8,
  kHostTurn = 12,
  kAfterTurn = 16,
  kFlags = 20,
  kEax = 24,
  kEbx = 28,
  kEcx = 32,
  kEdx = 36,
  kEsi = 40,
  kEdi = 44,
  kEbp = 48,
  kArg = 52,
  kTop = 56,
  kNoted = 60,
  kSeenBytes = 64,
};

// mov eax, [sequence]; mov [turn], eax; inc dword [sequence]
Code TakeTurn(uint64_t seen, Seen turn) {
  return Code()({0xA1}).U32(seen + kSequence)({0xA3}).U32(seen + turn)({0xFF, 0x05}).U32(seen + kSequence);
}

// The host's code after its head: notes its turn, the flags and registers it finds,
// its argument at [ebp+8] (with a frame) and the word on top of its stack; then hands
// back its results with fld1, and leaves as its head requires.
Code HostBody(uint64_t seen, bool frame, const Code& leave) {
  Code code;
  code({0x9C})({0x8F, 0x05}).U32(seen + kFlags)  // pushfd; pop [..]
      ({0xA3}).U32(seen + kEax)                  // mov [..], eax
      ({0x89, 0x1D}).U32(seen + kEbx)            // mov [..], ebx
      ({0x89, 0x0D}).U32(seen + kEcx)            // mov [..], ecx
      ({0x89, 0x15}).U32(seen + kEdx)            // mov [..], edx
      ({0x89, 0x35}).U32(seen + kEsi)            // mov [..], esi
      ({0x89, 0x3D}).U32(seen + kEdi)            // mov [..], edi
      ({0x89, 0x2D}).U32(seen + kEbp)            // mov [..], ebp
      ({0x8B, 0x04, 0x24})({0xA3}).U32(seen + kTop);  // mov eax, [esp]; mov [..], eax
  if (frame) code({0x8B, 0x45, 0x08})({0xA3}).U32(seen + kArg);  // mov eax, [ebp+8]; mov [..], eax
  code.Append(TakeTurn(seen, kHostTurn))
      ({0xB8}).U32(kResultEax)({0xB9}).U32(kResultEcx)({0xBA}).U32(kResultEdx)  // mov eax/ecx/edx
      ({0xD9, 0xE8})                                                            // fld1
      ({0x68}).U32(kResultFlags)({0x9D});                                       // push ..; popfd
  return code.Append(leave);
}

// The caller's flags as a head ending in sub esp, n leaves them: the arithmetic flags
// of the subtraction from the stack pointer below the saved EBP, the others kept.
uint32_t FlagsAfterHeadSub(uint32_t caller, uint32_t esp, uint32_t n) {
  constexpr uint32_t kCarry = 0x1, kParity = 0x4, kAdjust = 0x10, kZero = 0x40, kSign = 0x80, kOverflow = 0x800;
  const uint32_t result = esp - n;
  uint32_t flags = caller & ~(kCarry | kParity | kAdjust | kZero | kSign | kOverflow);
  if (esp < n) flags |= kCarry;
  if (__builtin_parity(result & 0xFF) == 0) flags |= kParity;
  if (((esp ^ n ^ result) & 0x10) != 0) flags |= kAdjust;
  if (result == 0) flags |= kZero;
  if ((result & 0x80000000u) != 0) flags |= kSign;
  if (((esp ^ n) & (esp ^ result) & 0x80000000u) != 0) flags |= kOverflow;
  return flags;
}

const Code kLeaveFrameRet4 = Code()({0x8B, 0xE5, 0x5D, 0xC2, 0x04, 0x00});  // mov esp, ebp; pop ebp; ret 4
const Code kLeaveFrameRet = Code()({0x8B, 0xE5, 0x5D, 0xC3});               // mov esp, ebp; pop ebp; ret

class TakeoverStubTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen_ = m.Alloc(kSeenBytes);
    cells_ = m.Alloc(16);
  }
  // A plug-in function: takes its turn, notes its cdecl argument when there is one,
  // then scratches what a C function may change and the floating-point state.
  uint64_t Participant(Seen turn, bool noteArgument = false) {
    Code code = ScratchFloatingPoint().Append(TakeTurn(seen_, turn));
    if (noteArgument) code({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + kNoted);  // mov eax, [esp+4]; mov [..], eax
    return m.PutCode(code.Append(Scratch())({0xC3}).bytes());
  }
  void JumpOver(uint64_t site, uint64_t stub, uint64_t n) {
    const uint64_t jump = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {site, stub, n, jump})));
    m.Write(site, m.Read(jump, n));
  }
  // The host calls entry with ECX = the object and one stack argument.
  void HostCalls(uint64_t entry) {
    X86Registers registers = kMarkers;
    registers.ecx = kObject;
    WriteRegisters(m, registers);
    m.Set(UC_X86_REG_FPCW, 0x027F);
    stack_ = kStackBase - 0x200;
    m.SetStackPointer(stack_);
    m.Push(kArgument);
    const uint64_t pad = m.ReturnPad();
    m.Push(pad);
    ASSERT_EQ(m.Run(entry, pad), "");
  }
  uint32_t Noted(Seen what) { return m.Load<uint32_t>(seen_ + what); }
  // The host function found the caller's registers and flags (ECX the object) and its
  // argument, with the frame its head built below the return address.
  void ExpectHostSawTheCaller(bool frame, uint32_t flags = kMarkers.eflags) {
    EXPECT_EQ(Noted(kFlags), flags);
    EXPECT_EQ(Noted(kEax), kMarkers.eax);
    EXPECT_EQ(Noted(kEbx), kMarkers.ebx);
    EXPECT_EQ(Noted(kEcx), kObject);
    EXPECT_EQ(Noted(kEdx), kMarkers.edx);
    EXPECT_EQ(Noted(kEsi), kMarkers.esi);
    EXPECT_EQ(Noted(kEdi), kMarkers.edi);
    if (!frame) return;
    EXPECT_EQ(Noted(kEbp), stack_ - 12);  // below the argument, the return address and the saved EBP
    EXPECT_EQ(Noted(kArg), kArgument);
  }
  // Back at the caller with the host function's results, its own callee-saved
  // registers, the x87 result, the stack as before its call less what the host removed.
  void ExpectHostResults(uint64_t removed) {
    X86Registers expected = kMarkers;
    expected.eax = kResultEax;
    expected.ecx = kResultEcx;
    expected.edx = kResultEdx;
    expected.eflags = kResultFlags;
    EXPECT_EQ(ReadRegisters(m), expected);
    EXPECT_EQ(m.StackPointer(), stack_ - 4 + removed);
    uint8_t st0[10];
    ASSERT_EQ(uc_reg_read(m.engine(), UC_X86_REG_ST0, st0), UC_ERR_OK);
    EXPECT_EQ(std::vector<uint8_t>(st0, st0 + 10), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
    EXPECT_EQ(m.Get(UC_X86_REG_FPCW) & 0xFFFF, 0x027Fu);
  }

  uint64_t seen_ = 0;
  uint64_t cells_ = 0;  // +0 the reader, +4 the caller's return address
  uint64_t stack_ = 0;
};

TEST_F(TakeoverStubTest, TheReaderHookKeepsEcxRunsTheReaderWholeAndThenTheAfterStub) {
  m.Write(kReader, kReaderHead);
  m.Write(kReader + 6, HostBody(seen_, true, kLeaveFrameRet4).bytes());
  const uint64_t after = BuildStub(m, "BuildAfterStub", {Participant(kAfterTurn), cells_ + 4});
  const uint64_t hook = BuildStub(m, "BuildReaderHookStub",
                                  {cells_, cells_ + 4, after, m.Put(kReaderHead), kReaderHead.size(), kReader + 6});
  JumpOver(kReader, hook, 6);

  HostCalls(kReader);

  EXPECT_EQ(m.Load<uint32_t>(cells_), kObject);
  ExpectHostSawTheCaller(true, FlagsAfterHeadSub(kMarkers.eflags, static_cast<uint32_t>(stack_ - 12), 0x2C));
  EXPECT_EQ(Noted(kHostTurn), 0u);
  EXPECT_EQ(Noted(kAfterTurn), 1u);
  ExpectHostResults(4);
}

TEST_F(TakeoverStubTest, TheInputHookCallsBeforeThenTheUpdateWithTheCallersRegistersThenAfter) {
  m.Write(kInput, kInputHead);
  m.Write(kInput + 6, HostBody(seen_, true, kLeaveFrameRet4).bytes());
  const uint64_t after = BuildStub(m, "BuildAfterStub", {Participant(kAfterTurn), cells_ + 4});
  const uint64_t hook =
      BuildStub(m, "BuildInputHookStub",
                {Participant(kBeforeTurn), cells_ + 4, after, m.Put(kInputHead), kInputHead.size(), kInput + 6});
  JumpOver(kInput, hook, 6);

  HostCalls(kInput);

  EXPECT_EQ(Noted(kBeforeTurn), 0u);
  EXPECT_EQ(Noted(kHostTurn), 1u);
  EXPECT_EQ(Noted(kAfterTurn), 2u);
  ExpectHostSawTheCaller(true, FlagsAfterHeadSub(kMarkers.eflags, static_cast<uint32_t>(stack_ - 12), 0x6C));
  ExpectHostResults(4);
}

// Another module's jump stood over the input update: the stub continues into that
// module's hook, which replays the head itself and goes on in the host.
TEST_F(TakeoverStubTest, TheChainedInputHookReachesTheForeignTargetBetweenBeforeAndAfter) {
  m.Write(kInput + 6, HostBody(seen_, true, kLeaveFrameRet4).bytes());
  // The other module keeps EAX for the host (push eax; its turn; pop eax).
  Code foreign = Code()({0x50}).Append(TakeTurn(seen_, kForeignTurn))({0x58});
  foreign({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C});  // the head: push ebp; mov ebp, esp; sub esp, 6C
  const uint64_t foreignAt = m.PutCode(std::vector<uint8_t>(64, 0xCC));
  const uint64_t jumpBack = foreignAt + foreign.bytes().size();
  foreign({0xE9}).U32(static_cast<uint32_t>(kInput + 6 - (jumpBack + 5)));  // jmp site + 6
  m.Write(foreignAt, foreign.bytes());
  const uint64_t after = BuildStub(m, "BuildAfterStub", {Participant(kAfterTurn), cells_ + 4});
  const uint64_t hook =
      BuildStub(m, "BuildInputHookStub", {Participant(kBeforeTurn), cells_ + 4, after, m.Put({0x90}), 0, foreignAt});
  JumpOver(kInput, hook, 5);
  m.Write(kInput + 5, {0x6C});

  HostCalls(kInput);

  EXPECT_EQ(Noted(kBeforeTurn), 0u);
  EXPECT_EQ(Noted(kForeignTurn), 1u);
  EXPECT_EQ(Noted(kHostTurn), 2u);
  EXPECT_EQ(Noted(kAfterTurn), 3u);
  ExpectHostSawTheCaller(true, FlagsAfterHeadSub(kMarkers.eflags, static_cast<uint32_t>(stack_ - 12), 0x6C));
  ExpectHostResults(4);
}

TEST_F(TakeoverStubTest, TheFightLoopStubCallsBeforeThenReplaysTheHeadAtItsSite) {
  m.Write(kFightLoop, kPushMinusOneHead);
  m.Write(kFightLoop + 5, HostBody(seen_, true, kLeaveFrameRet).bytes());
  const uint64_t stub = BuildStub(m, "BuildNoteStub", {Participant(kBeforeTurn), 0, m.Put(kPushMinusOneHead),
                                                       kPushMinusOneHead.size(), kFightLoop + 5});
  JumpOver(kFightLoop, stub, 5);

  HostCalls(kFightLoop);

  EXPECT_EQ(Noted(kBeforeTurn), 0u);
  EXPECT_EQ(Noted(kHostTurn), 1u);
  EXPECT_EQ(Noted(kTop), 0xFFFFFFFFu);  // the head's push -1
  ExpectHostSawTheCaller(true);
  ExpectHostResults(0);
}

// The prompt's method table entry leads to the stub: it notes the object (ECX) and goes
// on in the host function the entry held, which finds its call as the host made it.
TEST_F(TakeoverStubTest, ThePromptStubNotesEcxAndGoesOnInThePreviousEntry) {
  const Code ret4 = Code()({0xC2, 0x04, 0x00});
  m.Write(kPromptEntry, HostBody(seen_, false, ret4).bytes());
  const uint64_t stub =
      BuildStub(m, "BuildNoteStub", {Participant(kBeforeTurn, true), 1, m.Put({0x90}), 0, kPromptEntry});

  HostCalls(stub);

  EXPECT_EQ(Noted(kNoted), kObject);
  EXPECT_EQ(Noted(kBeforeTurn), 0u);
  EXPECT_EQ(Noted(kHostTurn), 1u);
  ExpectHostSawTheCaller(false);
  EXPECT_EQ(Noted(kTop), m.Load<uint32_t>(stack_ - 8));  // its caller's return address on top
  ExpectHostResults(4);
}

// The help line's continuation: the text lookup's head as a function of its own, called
// by the hook with the host's three arguments (cdecl).
TEST_F(TakeoverStubTest, TheHeadTrampolineRunsTheTextLookupsHeadAndGoesOnAtPlusFive) {
  m.Write(kTextLookup + 5, Code()({0x8B, 0x45, 0x0C})  // mov eax, [ebp+0C]: the text id
                               ({0x03, 0x45, 0x10})    // add eax, [ebp+10]
                               ({0x8B, 0x4D, 0xFC})    // mov ecx, [ebp-4]: the head's -1
                               .Append(kLeaveFrameRet)
                               .bytes());
  const uint64_t trampoline =
      BuildStub(m, "BuildHeadTrampoline", {m.Put(kPushMinusOneHead), kPushMinusOneHead.size(), kTextLookup + 5});
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(trampoline, {1, 0x20, 0x300}), 0x320u);

  EXPECT_EQ(m.Get(UC_X86_REG_ECX), 0xFFFFFFFFu);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
