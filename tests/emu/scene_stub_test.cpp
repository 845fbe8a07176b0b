// VeskRollback's scene-event stubs, built by the product's byte builders and entered as
// the host enters them: each hands its decision the arguments it names, keeps what the
// host relies on, and takes the withheld or the stock path by the decision's answer.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kSite = kHostBase + 0x1000;
constexpr uint32_t kUnseen = 0xFFFFFFFF;

class SceneStubTest : public X86Test {
 protected:
  // A cdecl decision: stores its first n arguments at seen_, scratches what a callee may,
  // and answers.
  uint64_t Decision(int arguments, uint32_t answer) {
    seen_ = m.Put(std::vector<uint8_t>(16, 0xFF));
    Code code;
    for (int i = 0; i < arguments; ++i) {
      code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})  // mov eax, [esp+4+4i]
          ({0xA3})
              .U32(seen_ + 4 * i);  // mov [seen+4i], eax
    }
    return m.PutCode(code.Append(Scratch())({0xB8}).U32(answer)({0xC3}).bytes());  // mov eax, answer; ret
  }
  uint32_t Seen(int i) { return m.Load<uint32_t>(seen_ + 4 * i); }

  // A host function at a fresh place (code once run is not written again: the emulator
  // keeps what it translated): its head, then what follows it; the head then jumps to
  // the stub (E9 and NOPs over it). Its address.
  uint64_t HostFunction(const std::vector<uint8_t>& head, const std::vector<uint8_t>& rest, const std::string& builder,
                        std::vector<uint64_t> arguments) {
    const uint64_t site = kSite + 0x100 * sites_++;
    for (uint64_t& argument : arguments) {
      if (argument == kContinuation) argument = site + head.size();
    }
    const uint64_t stub = BuildStub(m, builder, arguments);
    m.Write(site, head);
    if (!rest.empty()) m.Write(site + head.size(), rest);
    const uint64_t patch = m.Alloc(16);
    EXPECT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {site, stub, head.size(), patch})));
    m.Write(site, m.Read(patch, head.size()));
    return site;
  }
  // Stands for the function's continuation (site + head) among a builder's arguments.
  static constexpr uint64_t kContinuation = 0xC0C0C0C0;

  uint64_t seen_ = 0;
  int sites_ = 0;
};

TEST_F(SceneStubTest, KoBlockerKeepsAFatalBlowAtOneLifePoint) {
  const uint64_t armed = m.Alloc(4);
  const uint64_t count = m.Alloc(4);
  const uint64_t path = m.Alloc(4);
  const uint64_t notFatal = m.PutCode(Code()({0xC7, 0x05}).U32(path).U32(1)({0xC3}).bytes());  // mov [path], 1; ret
  const uint64_t fatal = m.PutCode(Code()({0xC7, 0x05}).U32(path).U32(2)({0xC3}).bytes());
  const uint64_t trampoline = BuildStub(m, "BuildKoTrampoline", {notFatal, fatal, armed, count});
  // The blow's record: the life left just below it, the damage field at +0x2C.
  const uint64_t record = m.Alloc(0x40) + 8;
  struct Case {
    uint16_t life;
    uint16_t damage;
    uint32_t armed;
    uint32_t path;
    uint16_t storedDamage;
  };
  const Case cases[] = {
      {100, 30, 1, 1, 0xAAAA},  // not fatal: the blow goes on unchanged
      {30, 30, 0, 2, 0xAAAA},   // fatal in a confirmed step: the stock fatal path
      {30, 50, 1, 1, 29},       // fatal in a predicted step: life - 1 of damage
      {1, 5, 1, 1, 0},
  };
  for (const Case& c : cases) {
    m.Store<uint16_t>(record - 2, c.life);
    m.Store<uint16_t>(record + 0x2C, 0xAAAA);
    m.Store<uint32_t>(armed, c.armed);
    m.Store<uint32_t>(count, 0);
    m.Store<uint32_t>(path, 0);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ESI, record);
    m.Set(UC_X86_REG_EAX, (kMarkers.eax & 0xFFFF0000u) | c.damage);
    m.SetStackPointer(kStackBase - 0x200);
    const uint64_t pad = m.ReturnPad();
    m.Push(pad);

    ASSERT_EQ(m.Run(trampoline, pad), "") << c.life;

    const bool blocked = c.storedDamage != 0xAAAA;
    EXPECT_EQ(m.Load<uint32_t>(path), c.path) << c.life;
    EXPECT_EQ(m.Load<uint32_t>(count), blocked ? 1u : 0u) << c.life;
    EXPECT_EQ(m.Load<uint16_t>(record + 0x2C), c.storedDamage) << c.life;
    const uint16_t damage = m.Get(UC_X86_REG_EAX) & 0xFFFF;
    if (blocked) EXPECT_EQ(c.life - damage, 1) << c.life;  // the round goes on at 1
    EXPECT_EQ(m.Get(UC_X86_REG_EAX) >> 16, kMarkers.eax >> 16);
    EXPECT_EQ(m.Get(UC_X86_REG_ESI), record);
  }
}

// The host's sound entry: the stock prologue, then a body that returns its request.
const std::vector<uint8_t> kSoundPrologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
const std::vector<uint8_t> kSoundBody = {0x8B, 0x45, 0x08, 0x8B, 0xE5, 0x5D, 0xC3};  // mov eax, [ebp+8]; leave; ret

TEST_F(SceneStubTest, SoundWrapperDropsOrHandsOnTheRequest) {
  const uint64_t continuation = m.Alloc(4);
  const uint64_t alternative = m.Alloc(4);
  const uint64_t other = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04, 0x05})  // mov eax, [esp+4]; add eax, 0x100
                                       .U32(0x100)({0xC3})
                                       .bytes());
  struct Case {
    uint32_t answer;
    uint64_t alternative;
    uint32_t result;
  };
  const Case cases[] = {{0, 0, 0x1234}, {1, 0, 0xFFFFFFFF}, {0, other, 0x1334}, {1, other, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    const uint64_t site = HostFunction(kSoundPrologue, kSoundBody, "BuildSoundEntryWrapper",
                                       {Decision(2, c.answer), continuation, alternative});
    m.Store<uint32_t>(continuation, static_cast<uint32_t>(site + 6));
    m.Store<uint32_t>(alternative, static_cast<uint32_t>(c.alternative));
    WriteRegisters(m, kMarkers);

    EXPECT_EQ(m.Call(site, {0x1234}), c.result) << c.answer;

    EXPECT_EQ(Seen(0), 0x1234u);
    EXPECT_EQ(Seen(1), m.Load<uint32_t>(m.EntryStackPointer()));  // the caller's return address
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(SceneStubTest, ObjectEventStubWithholdsOrForwardsToTheMethod) {
  // The thunk of slot 25 over an outer object -> inner object -> method table.
  const std::vector<uint8_t> thunk = {0x55, 0x8B, 0xEC, 0x8B, 0x09, 0x8B, 0x01, 0x8B, 0x40, 0x64, 0x5D, 0xFF, 0xE0};
  const uint64_t method =
      m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04, 0x40, 0xC2, 0x04, 0x00}).bytes());  // arg + 1; ret 4
  const uint64_t table = m.Alloc(0x100);
  m.Store<uint32_t>(table + 0x64, static_cast<uint32_t>(method));
  const uint64_t inner = m.Alloc(8);
  m.Store<uint32_t>(inner, static_cast<uint32_t>(table));
  const uint64_t outer = m.Alloc(8);
  m.Store<uint32_t>(outer, static_cast<uint32_t>(inner));
  for (const uint32_t answer : {0u, 1u}) {
    const uint64_t site = HostFunction({thunk.begin(), thunk.begin() + 5}, {thunk.begin() + 5, thunk.end()},
                                       "BuildObjectEventStub", {0x64, Decision(3, answer)});
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, outer);

    EXPECT_EQ(m.Call(site, {41}), answer == 0 ? 42u : 0u);

    EXPECT_EQ(Seen(0), outer);
    EXPECT_EQ(Seen(1), 25u);
    EXPECT_EQ(Seen(2), m.EntryStackPointer() + 4);  // the first argument
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(SceneStubTest, FlowStateCallReturnsOrRunsTheState) {
  const uint64_t state = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x07, 0xC3}).bytes());  // arg + 7
  for (const uint32_t answer : {0u, 1u}) {
    const uint64_t stub = BuildStub(m, "BuildUpperFlowStub", {Decision(0, answer), state});
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(stub, {5}), answer == 0 ? 12u : 1u);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(SceneStubTest, SceneCommandReturnsSixOrRunsTheCommand) {
  const uint64_t command = m.PutCode(Code()({0xB8}).U32(0x77)({0xC3}).bytes());
  for (const uint32_t answer : {0u, 1u}) {
    const uint64_t stub = BuildStub(m, "BuildSceneCommandStub", {145, Decision(1, answer), command});
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(stub, {}), answer == 0 ? 0x77u : 6u);
    EXPECT_EQ(Seen(0), 145u);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(SceneStubTest, HeapReleaseIsSkippedOrRuns) {
  const std::vector<uint8_t> head = {0x55, 0x8B, 0xEC, 0x8B, 0xC1};  // push ebp; mov ebp, esp; mov eax, ecx
  for (const uint32_t answer : {0u, 1u}) {
    const uint64_t site =
        HostFunction(head, {0x5D, 0xC2, 0x04, 0x00},  // pop ebp; ret 4
                     "BuildHeapFreeStub", {Decision(3, answer), m.Put(head), head.size(), kContinuation});
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, 0xA110C);

    EXPECT_EQ(m.Call(site, {0xB10C}), answer == 0 ? 0xA110Cu : 1u);

    EXPECT_EQ(Seen(0), 0xA110Cu);
    EXPECT_EQ(Seen(1), 0xB10Cu);
    EXPECT_EQ(Seen(2), m.EntryStackPointer());
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(SceneStubTest, SequenceLaunchIsWithheldOrRuns) {
  const std::vector<uint8_t> head = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};  // push ebp; mov ebp, esp; push -1
  // add esp, 4; mov eax, [ebp+0x0C] (the sequence); pop ebp; ret 0x10
  const std::vector<uint8_t> rest = {0x83, 0xC4, 0x04, 0x8B, 0x45, 0x0C, 0x5D, 0xC2, 0x10, 0x00};
  for (const uint32_t answer : {0u, 1u}) {
    const uint64_t site = HostFunction(head, rest, "BuildSequenceLaunchStub",
                                       {Decision(4, answer), m.Put(head), head.size(), kContinuation});
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, 0x5CE4E);

    EXPECT_EQ(m.Call(site, {0x5C41, 77, 3, 4}), answer == 0 ? 77u : 1u);

    EXPECT_EQ(Seen(0), 0x5CE4Eu);
    EXPECT_EQ(Seen(1), 0x5C41u);
    EXPECT_EQ(Seen(2), 77u);
    EXPECT_EQ(Seen(3), m.EntryStackPointer());
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 20);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(SceneStubTest, CinematicRequestsAreSkippedOrProcessed) {
  // push ebp; mov ebp, esp; push ecx; movss xmm0, [ebp+8]
  const std::vector<uint8_t> head = {0x55, 0x8B, 0xEC, 0x51, 0xF3, 0x0F, 0x10, 0x45, 0x08};
  const std::vector<uint8_t> rest = {0x8B, 0xE5, 0x5D, 0xB8, 0xEE,
                                     0x05, 0x00, 0x00, 0xC3};  // leave; mov eax, 0x5EE; ret
  for (const uint32_t answer : {0u, 1u}) {
    const uint64_t site = HostFunction(head, rest, "BuildCinematicRequestStub",
                                       {Decision(0, answer), m.Put(head), head.size(), kContinuation});
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(site, {0x3F800000}), answer == 0 ? 0x5EEu : 1u);
    if (answer == 0) EXPECT_EQ(Xmm(m, 0)[3], 0x3F);  // the head's movss ran
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

TEST_F(SceneStubTest, ScriptEndKeepsEveryRegister) {
  const uint64_t path = m.Alloc(4);
  const uint64_t pad = m.ReturnPad();
  // mov dword [path], n; push pad; ret: nothing but memory changes on the way out.
  auto exit = [&](uint32_t n) {
    return m.PutCode(Code()({0xC7, 0x05}).U32(path).U32(n)({0x68}).U32(pad)({0xC3}).bytes());
  };
  const uint64_t keepsRunning = exit(1);
  const uint64_t ends = exit(2);
  const uint64_t script = m.Alloc(0x20);
  struct Case {
    uint8_t flag;
    uint32_t answer;
    uint32_t path;
    bool asked;
  };
  const Case cases[] = {{1, 0, 1, false}, {0, 1, 1, true}, {0, 0, 2, true}};
  for (const Case& c : cases) {
    const uint64_t site = HostFunction({0x80, 0x7E, 0x0C, 0x00, 0x74, 0x04}, {}, "BuildSequenceEndStub",
                                       {Decision(1, c.answer), ends, keepsRunning});
    m.Store<uint8_t>(script + 0x0C, c.flag);
    X86Registers start = kMarkers;
    start.esi = static_cast<uint32_t>(script);
    WriteRegisters(m, start);
    m.SetStackPointer(kStackBase - 0x200);

    ASSERT_EQ(m.Run(site, pad), "");

    EXPECT_EQ(m.Load<uint32_t>(path), c.path) << int(c.flag) << c.answer;
    EXPECT_EQ(Seen(0), c.asked ? static_cast<uint32_t>(script) : kUnseen);
    X86Registers after = ReadRegisters(m);
    after.eflags = start.eflags;
    EXPECT_EQ(after, start);
    EXPECT_EQ(m.StackPointer(), kStackBase - 0x200);
  }
}

TEST_F(SceneStubTest, ZoneSwitchIsNotedAndRuns) {
  const std::vector<uint8_t> head = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};  // push ebp; mov ebp, esp; mov eax, [ebp+8]
  const uint64_t site =
      HostFunction(head, {0x5D, 0xC3},  // pop ebp; ret
                   "BuildZoneSwitchStub", {Decision(2, 0x1234), m.Put(head), head.size(), kContinuation});
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(site, {3}), 3u);

  EXPECT_EQ(Seen(0), 3u);
  EXPECT_EQ(Seen(1), m.Load<uint32_t>(m.EntryStackPointer()));
  EXPECT_EQ(m.Get(UC_X86_REG_ECX), kMarkers.ecx);
  EXPECT_EQ(m.Get(UC_X86_REG_EDX), kMarkers.edx);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
