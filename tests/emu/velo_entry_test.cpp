// The Velo soft engine's i686 entries, entered as the host enters them: the three engine
// hooks (this-call) around emulated host functions, the clamp call stub from a host
// frame, and the press stub against the host's own 58 bytes it replaces.
#include <cstring>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

// Host address of the mode word. SetUp sets it to 1, the hooks are expected to show the host call
// 2 while velo is on, and the word must read 1 again once a hook returns.
constexpr uint64_t kModeWord = kHostBase + 0xCBDFF0;
// Where SetUp writes the host's 58 bytes; the run of those bytes ends at kPressReturn, since
// 0xC552E + 0x3A = 0xC5568.
constexpr uint64_t kPressSite = kHostBase + 0xC552E;
// Holds a single 0xCC byte, and Velo_PressReturn points here, so both the host bytes and the stub
// stop at the same place.
constexpr uint64_t kPressReturn = kHostBase + 0xC5568;

// Fixture for the three engine hooks and the clamp stub; each test links emulated host functions
// through SetVeloLinks before entering a hook.
class VeloEntryTest : public X86Test {
 protected:
  // Object layout as the hooks read it: word 0 a live flag, +4 the actor pointer, +76 a swing
  // index that the engine hook must leave at 3; the actor's word 0 is the character number.
  void SetUp() override {
    X86Test::SetUp();
    // Record area for HostFunction: ECX at 0, mode word at 4, stack arguments at 8 and 12, return
    // address at 16, flags at 20; a third argument would land on the return-address slot.
    seen = m.Alloc(64);
    actor = m.Alloc(0x100);
    object = m.Alloc(0x400);
    m.Store<uint32_t>(object, 1);  // live
    m.Store<uint32_t>(object + 4, static_cast<uint32_t>(actor));
    m.Store<uint32_t>(object + 76, 3);  // native swing index
    m.Store<uint32_t>(actor, 2);        // character 2: no fiche
    m.Store<uint32_t>(kModeWord, 1);
  }

  // A zero address leaves that link unset; each test passes only the host function it enters.
  void Links(uint64_t actorState, uint64_t scopedEngine, uint64_t actorUpdate, bool velo, bool bounce) {
    m.Call("SetVeloLinks", {actorState, scopedEngine, actorUpdate, velo ? 1u : 0u, bounce ? 1u : 0u});
  }

  // mov [seen + offset], eax
  Code StoreEax(uint32_t offset) { return Code()({0xA3}).U32(seen + offset); }

  // A host member function: records ECX, its stack words and the mode word, then
  // scratches what a callee may and returns, removing `arguments` words.
  uint64_t HostFunction(int arguments, uint32_t result) {
    // Code built in order: record ECX and the mode word, copy each stack argument, record return
    // address and flags, scratch, then load the result.
    Code code;
    code({0x89, 0x0D}).U32(seen);  // mov [seen], ecx
    code({0xA1}).U32(kModeWord).Append(StoreEax(4));  // mov eax, [mode]; mov [seen+4], eax
    for (int i = 0; i < arguments; ++i)
      code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)}).Append(StoreEax(8 + 4 * i));  // mov eax, [esp+4+4i]
    code({0x8B, 0x04, 0x24}).Append(StoreEax(16));  // the return address
    code({0x9C, 0x58}).Append(StoreEax(20));        // pushfd; pop eax: the flags as entered
    // Clobbers what a callee may, so a hook that counts on those registers or flags surviving the
    // host call fails the register checks.
    code.Append(Scratch());
    code({0xB8}).U32(result);  // mov eax, result
    // No arguments gives a plain ret; otherwise ret imm16 removes them, e.g. two arguments emit C2
    // 08 00 and drop 8 bytes.
    if (arguments == 0) return m.PutCode(code({0xC3}).bytes());
    return m.PutCode(code({0xC2, static_cast<uint8_t>(4 * arguments), 0x00}).bytes());
  }

  uint32_t Seen(uint32_t offset) { return m.Load<uint32_t>(seen + offset); }

  uint64_t seen = 0;
  uint64_t actor = 0;
  uint64_t object = 0;
};

// The state hook passes the actor as the host function's one argument with ECX still the object,
// and hands back the host result.
TEST_F(VeloEntryTest, TheStateHookRunsTheHostFunctionKeepsItsResultAndRecordsTheActor) {
  Links(HostFunction(1, 0x1234), 0, 0, false, false);
  X86Registers r = kMarkers;
  r.ecx = static_cast<uint32_t>(object);
  WriteRegisters(m, r);
  EXPECT_EQ(m.Call("ActorStateHook", {actor}), 0x1234u);
  EXPECT_EQ(Seen(0), object);
  EXPECT_EQ(Seen(8), actor);
  X86Registers expected = r;
  expected.eax = 0x1234;
  // Only EAX differs from the markers, so the hook restores ECX, EDX and the flags that the host
  // function scratched.
  EXPECT_EQ(ReadRegisters(m), expected);
  // Eight bytes: the return address plus the one argument that the host function's ret 4 removed.
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << "the argument removed, as the host function does";
  // The actor the hook recorded for this object is read back through VeloSlotActor.
  EXPECT_EQ(m.Call("VeloSlotActor", {object}), actor);
}

// Runs once without velo and once with it, relinking each time, so both paths are checked against
// the same markers.
TEST_F(VeloEntryTest, TheEngineHookSwapsAroundTheHostCallAndKeepsEveryRegister) {
  for (const bool velo : {false, true}) {
    Links(0, HostFunction(0, 0x99), 0, velo, false);
    X86Registers r = kMarkers;
    r.ecx = static_cast<uint32_t>(object);
    WriteRegisters(m, r);
    m.Call("ScopedEngineHook", {});
    EXPECT_EQ(Seen(0), object) << velo;
    // Inside the call the mode word is 2 under velo, 1 otherwise; lines below check it and the
    // swing index are back as they were.
    EXPECT_EQ(Seen(4), velo ? 2u : 1u) << "the mode word inside the host call";
    EXPECT_EQ(m.Load<uint32_t>(kModeWord), 1u) << velo;
    EXPECT_EQ(m.Load<uint32_t>(object + 76), 3u) << velo;
    EXPECT_EQ(ReadRegisters(m), r) << velo;
    // Four bytes: only the return address, as the host function takes no arguments.
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << velo;
  }
}

// With both flags off the wrapper must jump, so the host function sees the caller's own return
// address and flags instead of a frame of the wrapper's.
TEST_F(VeloEntryTest, TheActorUpdateIsAJumpToItsContinuationWhileVeloAndTheBounceAreOff) {
  Links(0, 0, HostFunction(2, 0x55), false, false);
  X86Registers r = kMarkers;
  r.ecx = static_cast<uint32_t>(object);
  WriteRegisters(m, r);
  m.Call("ActorUpdateWrapper", {Bits(1.0f), 0x1000});
  EXPECT_EQ(Seen(0), object);
  EXPECT_EQ(Seen(8), Bits(1.0f));
  EXPECT_EQ(Seen(12), 0x1000u);
  EXPECT_EQ(Seen(16), m.Load<uint32_t>(m.EntryStackPointer())) << "entered with the caller's return address";
  // Only the low 12 flag bits are compared with the marker flags.
  EXPECT_EQ(Seen(20) & 0xFFF, kMarkers.eflags) << "and the caller's flags";
  EXPECT_EQ(Seen(4), 1u);
  // Twelve bytes: the return address plus the two arguments removed by the host function's ret 8.
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 12);
  // Only callee-saved registers are checked, since after a jump the host's scratch stays in the
  // volatile registers.
  ExpectCalleeSavedKept(m, r);
}

// Velo alone, then the bounce alone; either one makes the wrapper call the host function inside
// the scope instead of jumping.
TEST_F(VeloEntryTest, TheActorUpdateRunsItsContinuationInsideTheScopeWithVeloOrTheBounceOn) {
  for (const auto& [velo, bounce] : {std::pair{true, false}, std::pair{false, true}}) {
    Links(0, 0, HostFunction(2, 0x55), velo, bounce);
    X86Registers r = kMarkers;
    r.ecx = static_cast<uint32_t>(object);
    WriteRegisters(m, r);
    m.Call("ActorUpdateWrapper", {Bits(1.5f), 0x2000});
    EXPECT_EQ(Seen(0), object);
    EXPECT_EQ(Seen(8), Bits(1.5f));
    EXPECT_EQ(Seen(12), 0x2000u);
    // The mode word inside is 2 only for the velo case; with just the bounce the host sees 1.
    EXPECT_EQ(Seen(4), velo ? 2u : 1u);
    EXPECT_EQ(m.Load<uint32_t>(kModeWord), 1u);
    // Every register, EAX included, comes back as entered, so the host's 0x55 is not left in EAX.
    EXPECT_EQ(ReadRegisters(m), r);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 12);
  }
}

// The host's clamp: writes (x, y, z, w) to the result, keeps the limit, returns the result.
uint64_t HostClamp(Machine& m, uint64_t limitSeen) {
  // Arguments as read: [esp+4] the result pointer, [esp+8..+0x14] the four words, [esp+0x18] the
  // limit; ret without an immediate leaves cleanup to the caller.
  Code code;
  code({0x8B, 0x44, 0x24, 0x04});  // mov eax, [esp+4]
  for (uint8_t i = 0; i < 4; ++i) {
    code({0x8B, 0x4C, 0x24, static_cast<uint8_t>(8 + 4 * i)});  // mov ecx, [esp+8+4i]
    code({0x89, 0x48, static_cast<uint8_t>(4 * i)});              // mov [eax+4i], ecx
  }
  code({0x8B, 0x4C, 0x24, 0x18})({0x89, 0x0D}).U32(limitSeen);  // the limit
  code({0xB9}).U32(0x5A5A5A5A)({0xBA}).U32(0x5A5A5A5A);         // mov ecx, edx: scratched
  // Loads fixed flags so a stub that passes the clamp's flags back would fail the register
  // comparison.
  code({0x68, 0xD5, 0x08, 0x00, 0x00, 0x9D});                  // push 0x8D5; popfd
  return m.PutCode(code({0xC3}).bytes());
}

// Scale 2 and limit 0.07 are set in the library while the call passes limit 0.04; the clamp must
// still see 0.04, the host's own word, under both split values.
TEST_F(VeloEntryTest, TheClampStubCallsTheClampWithTheHostsWordsAndItsFrameValue) {
  const uint64_t limitSeen = m.Alloc(4);
  m.StorePointer(m.Symbol("Velo_ClampOriginal"), HostClamp(m, limitSeen));
  m.Store<float>(m.Symbol("Velo_PressScale"), 2.0f);
  m.Store<float>(m.Symbol("Velo_PressLimit"), 0.07f);
  const uint64_t frame = m.Alloc(0x200) + 0x100;
  m.Store<float>(frame - 0x60, 3.0f);
  const uint64_t result = m.Alloc(16);
  // The split = 1 pass runs last, so the press vector checked after the loop comes from it.
  for (const uint8_t split : {0, 1}) {
    m.Store<uint8_t>(m.Symbol("Velo_Split"), split);
    X86Registers r = kMarkers;
    r.ebp = static_cast<uint32_t>(frame);
    WriteRegisters(m, r);
    EXPECT_EQ(m.Call("Velo_ClampBStub", {result, Bits(0.5f), Bits(0.25f), Bits(-1.0f), Bits(1.0f), Bits(0.04f)}),
              result);
    EXPECT_EQ(m.Load<float>(result), 0.5f);
    EXPECT_EQ(m.Load<float>(result + 4), 0.25f);
    EXPECT_EQ(m.Load<float>(result + 8), -1.0f);
    EXPECT_EQ(m.Load<float>(result + 12), 1.0f);
    EXPECT_EQ(m.Load<float>(limitSeen), 0.04f);
    X86Registers expected = r;
    expected.eax = static_cast<uint32_t>(result);
    EXPECT_EQ(ReadRegisters(m), expected) << int{split};
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the caller removes the words";
  }
  // Under split the press vector went through the clamp apart: y·2 + (2 − 1)·3.
  const uint64_t vec = m.Symbol("Velo_PressVec");
  // x, z and w are only scaled: 0.5·2 = 1, −1·2 = −2, 1·2 = 2; y gets 0.25·2 + 1·3 = 3.5, where 3
  // is the float at EBP−0x60.
  EXPECT_EQ(m.Load<float>(vec), 1.0f);
  EXPECT_EQ(m.Load<float>(vec + 4), 3.5f);
  EXPECT_EQ(m.Load<float>(vec + 8), -2.0f);
  EXPECT_EQ(m.Load<float>(vec + 12), 2.0f);
}

// The host's 58 bytes at the press site.
const std::vector<uint8_t> kHostPressCode = {
    0x8B, 0x4D, 0xF0, 0xF3, 0x0F, 0x7E, 0x4D, 0xB8, 0x8B, 0x41, 0x48, 0xF3, 0x0F, 0x10, 0x55, 0xB8,
    0xF3, 0x0F, 0x10, 0xAD, 0xFC, 0xFE, 0xFF, 0xFF, 0xF3, 0x0F, 0x10, 0xB5, 0x0C, 0xFF, 0xFF, 0xFF,
    0x66, 0x0F, 0xD6, 0x8D, 0xD0, 0xFE, 0xFF, 0xFF, 0xF3, 0x0F, 0x7E, 0x4D, 0xC0, 0x8D, 0x04, 0x80,
    0x66, 0x0F, 0xD6, 0x8D, 0xD8, 0xFE, 0xFF, 0xFF, 0x03, 0xC0};

// One run's outcome for comparing the host bytes with the stub: all registers, the eight XMM
// registers, and the 16 output bytes below EBP.
struct PressRun {
  X86Registers registers;
  std::vector<std::vector<uint8_t>> xmm;
  std::vector<uint8_t> out;  // EBP-0x130 .. EBP-0x121
  // Defaulted equality compares all three members, so a stub matches only if every register, XMM
  // register and output byte agrees.
  bool operator==(const PressRun&) const = default;
};

class VeloPressTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    // The size must be 58 or kPressReturn would no longer be the end of the host bytes.
    ASSERT_EQ(kHostPressCode.size(), 58u);
    m.Write(kPressSite, kHostPressCode);
    m.Write(kPressReturn, std::vector<uint8_t>{0xCC});
    m.StorePointer(m.Symbol("Velo_PressReturn"), kPressReturn);
    // EBP sits 0x180 into a 0x200 allocation, so the negative frame offsets used below stay inside
    // it.
    frame = m.Alloc(0x200) + 0x180;
    const uint64_t owner = m.Alloc(0x100);
    // The owner word at +0x48 and the floats at EBP−0x104 and EBP−0xF4 are frame inputs shared by
    // both runs, filled once in SetUp.
    m.Store<uint32_t>(owner + 0x48, 7);
    m.Store<uint32_t>(frame - 0x10, static_cast<uint32_t>(owner));
    m.Store<float>(frame - 0x104, 0.125f);
    m.Store<float>(frame - 0xF4, -0.75f);
    const float pressVec[4] = {9.0f, 8.0f, 7.0f, 6.0f};
    // The same 9, 8, 7, 6 as the test's pressVec, which the host run is given whenever the stub is
    // expected to take the press vector.
    m.Write(m.Symbol("Velo_PressVec"), pressVec, sizeof pressVec);
  }

  // Each run rewrites the input vector at EBP−0x48, refills the output with 0xEE so bytes left
  // unwritten show, and resets registers, XMM and stack before running to the return byte.
  PressRun RunFrom(uint64_t start, const uint32_t (&vector)[4]) {
    m.Write(frame - 0x48, vector, sizeof vector);
    m.Write(frame - 0x130, std::vector<uint8_t>(16, 0xEE));
    X86Registers r = kMarkers;
    r.ebp = static_cast<uint32_t>(frame);
    WriteRegisters(m, r);
    FillXmm(m, 0x31);
    // A fresh stack for every run, so one run's pushes cannot feed the next.
    m.SetStackPointer(m.Alloc(64) + 32);
    // An empty string means the run reached kPressReturn.
    EXPECT_EQ(m.Run(start, kPressReturn), "");
    PressRun run{ReadRegisters(m), {}, m.Read(frame - 0x130, 16)};
    for (int i = 0; i < 8; ++i) run.xmm.push_back(Xmm(m, i));
    return run;
  }

  uint64_t frame = 0;
};

// Under split the stub takes the press vector only when the vector has any bit set other than sign
// bits; a vector of zeros and minus zeros keeps its own value.
TEST_F(VeloPressTest, ThePressStubLeavesWhatTheHostsBytesLeaveTakingThePressVectorOnlyUnderSplit) {
  constexpr uint32_t kMinusZero = 0x80000000;
  const uint32_t pressVec[4] = {Bits(9.0f), Bits(8.0f), Bits(7.0f), Bits(6.0f)};
  struct Case {
    uint8_t split;
    uint32_t vector[4];
    bool fromPressVec;
  };
  const Case cases[] = {
      {0, {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f)}, false},
      {1, {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f)}, true},
      {1, {kMinusZero, 0, kMinusZero, kMinusZero}, false},  // zero but for sign bits
      {1, {0, 0, 0, 1}, true},                              // one bit of the last word
      {1, {0, 0, 0, 0}, false},
      {0, {0, 0, 0, 0}, false},
  };
  const uint64_t stub = m.Symbol("Velo_PressStub");
  for (const Case& c : cases) {
    m.Store<uint8_t>(m.Symbol("Velo_Split"), c.split);
    // The host bytes are run on the vector the stub should end up using, which makes the two runs
    // comparable.
    const PressRun host = RunFrom(kPressSite, c.fromPressVec ? pressVec : c.vector);
    const PressRun ours = RunFrom(stub, c.vector);
    EXPECT_EQ(ours, host) << int{c.split} << " " << c.vector[0] << " " << c.vector[3];
    // EDX still holds its marker, and EAX is 70 in every case.
    EXPECT_EQ(ours.registers.edx, kMarkers.edx);
    EXPECT_EQ(ours.registers.eax, 70u);
  }
}

}  // namespace
}  // namespace emu
