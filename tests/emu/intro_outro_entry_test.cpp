// VeskTools' IntroOutroSkip entries in 32-bit code, built by the product's byte
// builders and entered as the host enters them: the intro call, the win-pose and KO
// class-table slots (the body runs, with the pose object for the pose, then the kept
// routine with every register, the flags and the stack as the host gave them), and the
// jump over the start of GameNextStep (the body gets the object and the caller's return
// address; answering 1 returns AL = 1 at once, else the replayed start runs on into the
// host function).
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kIntroCall = 0x3F6382;
constexpr uint32_t kIntroRoutine = 0x3F4690;
constexpr uint32_t kWinPoseRoutine = 0x417840;
constexpr uint32_t kKoRoutineA = 0x40D690;
constexpr uint32_t kKoRoutineB = 0x40CF50;
constexpr uint32_t kNextStep = 0x414670;
constexpr uint32_t kCaller = 0x500000;
constexpr uint32_t kDirectionFlag = 0x400;
constexpr uint32_t kArgument = 0x0A7A0A7A;
constexpr uint32_t kHostResult = 0x600D;

class IntroOutroEntryTest : public X86Test {
 protected:
  // The cdecl body: its two stack words, a call count and the flags it was entered with;
  // it answers the word at `answer` and scratches what a cdecl function may.
  uint64_t Body(uint64_t seen, uint64_t answer) {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen)      // mov eax, [esp+4]; mov [seen], eax
                         ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen + 4)  // mov eax, [esp+8]; mov [seen+4], eax
                         ({0xFF, 0x05}).U32(seen + 8)                      // inc dword [seen+8]
                         ({0x9C, 0x58})({0xA3}).U32(seen + 12)             // pushfd; pop eax; mov [seen+12], eax
                         .Append(Scratch())({0xA1}).U32(answer)({0xC3})    // ...; mov eax, [answer]; ret
                         .bytes());
  }
};

// Each slot entry and the intro entry: the body runs once (with ECX for the pose), DF
// clear; then the host routine starts with every register, the flags and the stack as
// the host left them.
TEST_F(IntroOutroEntryTest, EachNoteEntryRunsItsBodyThenTheKeptRoutineWithEverythingAsTheHostGaveIt) {
  struct Row {
    const char* builder;
    uint32_t routine;
    bool object;
  };
  for (const Row row : {Row{"BuildIntroOutroIntroEntry", kIntroRoutine, false},
                        Row{"BuildIntroOutroPoseEntry", kWinPoseRoutine, true},
                        Row{"BuildIntroOutroKoAEntry", kKoRoutineA, false},
                        Row{"BuildIntroOutroKoBEntry", kKoRoutineB, false}}) {
    SCOPED_TRACE(row.builder);
    const uint64_t seen = m.Alloc(16);
    const uint64_t answer = m.Put({0, 0, 0, 0});
    m.Write(At(row.routine), {0x90, 0xCC});
    const uint64_t cell = m.Alloc(4);
    m.Store<uint32_t>(cell, static_cast<uint32_t>(At(row.routine)));
    const uint64_t entry = BuildStub(m, row.builder, {Body(seen, answer), cell});
    X86Registers r = kMarkers;
    r.eflags |= kDirectionFlag;
    WriteRegisters(m, r);
    const uint64_t sp = m.Alloc(64) + 32;
    m.SetStackPointer(sp);

    EXPECT_EQ(m.Run(entry, At(row.routine)), "");

    EXPECT_EQ(ReadRegisters(m), r);
    EXPECT_EQ(m.StackPointer(), sp);
    EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u);
    EXPECT_EQ(m.Load<uint32_t>(seen + 12) & kDirectionFlag, 0u);
    if (row.object) EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx);
  }
}

// The intro entry reached through the host's own call: the routine returns to the
// caller behind the call, the stack balanced.
TEST_F(IntroOutroEntryTest, TheIntroCallReachesTheHostRoutineWhichReturnsBehindIt) {
  const uint64_t seen = m.Alloc(16);
  const uint64_t answer = m.Put({0, 0, 0, 0});
  m.Write(At(kIntroRoutine), Code()({0xB8}).U32(kHostResult)({0xC3}).bytes());  // mov eax, result; ret
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(At(kIntroRoutine)));
  const uint64_t entry = BuildStub(m, "BuildIntroOutroIntroEntry", {Body(seen, answer), cell});
  WriteHostCall(m, At(kIntroCall), entry);
  m.Write(At(kIntroCall + 5), {0xC3});
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(At(kIntroCall), {}), kHostResult);

  EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

// GameNextStep as the host has it: the six stock bytes, then the rest of a function
// that notes ECX and its frame and returns kHostResult; the module's jump over its start,
// the replay block and the entry; a caller that pushes one argument and calls it.
class IntroOutroStepTest : public IntroOutroEntryTest {
 protected:
  void SetUp() override {
    IntroOutroEntryTest::SetUp();
    hostSeen = m.Alloc(16);
    m.Write(At(kNextStep), Code()({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C})  // the stock start
                               ({0x89, 0x0D}).U32(hostSeen)               // mov [seen], ecx
                               ({0x8B, 0x45, 0x08})({0xA3}).U32(hostSeen + 4)  // mov eax, [ebp+8]; mov [seen+4], eax
                               ({0xFF, 0x05}).U32(hostSeen + 8)           // inc dword [seen+8]
                               ({0xB8}).U32(kHostResult)                  // mov eax, result
                               ({0x8B, 0xE5, 0x5D, 0xC3})                 // mov esp, ebp; pop ebp; ret
                               .bytes());
    seen = m.Alloc(16);
    answer = m.Put({0, 0, 0, 0});
    const uint64_t tramp = BuildStub(m, "BuildIntroOutroStepReplay", {At(kNextStep + 6)});
    cell = m.Alloc(4);
    m.Store<uint32_t>(cell, static_cast<uint32_t>(tramp));
    const uint64_t entry = BuildStub(m, "BuildIntroOutroStepEntry", {Body(seen, answer), cell});
    const uint64_t jump = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {At(kNextStep), entry, 6, jump})));
    m.Write(At(kNextStep), m.Read(jump, 6));
    // push argument; call GameNextStep; lea esp, [esp+4]; ret (the flags as the call left them)
    caller = At(kCaller);
    m.Write(caller, Code()({0x68}).U32(kArgument).bytes());
    WriteHostCall(m, caller + 5, At(kNextStep));
    m.Write(caller + 10, {0x8D, 0x64, 0x24, 0x04, 0xC3});
  }

  uint64_t hostSeen = 0, seen = 0, answer = 0, cell = 0, caller = 0;
};

TEST_F(IntroOutroStepTest, AnsweringOneReturnsAlOneAtOnceWithTheStackAndEveryOtherRegisterKept) {
  m.Store<uint32_t>(answer, 1);
  X86Registers r = kMarkers;
  r.eflags |= kDirectionFlag;
  WriteRegisters(m, r);

  const uint64_t eax = m.Call(caller, {});

  EXPECT_EQ(eax, (kMarkers.eax & 0xFFFFFF00u) | 1u);
  EXPECT_EQ(m.Load<uint32_t>(hostSeen + 8), 0u) << "the host function does not run";
  EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), caller + 10) << "the caller's return address";
  EXPECT_EQ(m.Load<uint32_t>(seen + 12) & kDirectionFlag, 0u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  X86Registers after = r;
  after.eax = static_cast<uint32_t>(eax);
  EXPECT_EQ(ReadRegisters(m), after);
}

TEST_F(IntroOutroStepTest, AnsweringZeroRunsTheReplayedStartIntoTheHostFunctionAsCalled) {
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(caller, {}), kHostResult);

  EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), caller + 10);
  EXPECT_EQ(m.Load<uint32_t>(hostSeen + 8), 1u);
  EXPECT_EQ(m.Load<uint32_t>(hostSeen), kMarkers.ecx) << "the host function gets the object in ECX";
  EXPECT_EQ(m.Load<uint32_t>(hostSeen + 4), kArgument) << "and its argument in its frame";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
