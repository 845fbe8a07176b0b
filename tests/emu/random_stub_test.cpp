// The Random part's page code, run as 32-bit code and entered as the host enters it:
// the argument thunks as the host function they stand for, the picker stub through the
// picker's jump, the list stub from inside a host frame, and two hooks through their
// thunks and trampolines back to host stand-ins.
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t kStageOfSite = kHostBase + 0x2314A0;
constexpr uint64_t kTextIdSite = kHostBase + 0x230F70;
constexpr uint64_t kTextLookupSite = kHostBase + 0x745BA0;
constexpr uint64_t kListSite = kHostBase + 0x729B6F;
constexpr uint64_t kListTaken = kHostBase + 0x729C3B;
constexpr uint64_t kListFallThrough = kHostBase + 0x729B79;
constexpr uint32_t kHookAnswer = 0x600DF00D;
constexpr uint32_t kArguments[3] = {0x11111111, 0x22222222, 0x33333333};
constexpr uint32_t kTakenMark = 0x80000000;

using RandomStubTest = X86Test;

// A cdecl hook that notes its three stack slots, scratches the registers a callee may
// and answers kHookAnswer.
uint64_t NotingHook(Machine& m, uint64_t seen) {
  Code code;
  for (uint8_t i = 0; i < 3; ++i) {
    code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})  // mov eax, [esp + 4 + 4i]
        ({0xA3}).U32(static_cast<uint32_t>(seen + 4 * i));    // mov [seen + 4i], eax
  }
  return m.PutCode(code.Append(Scratch())({0xB8}).U32(kHookAnswer)({0xC3}).bytes());
}

TEST_F(RandomStubTest, EachThunkPassesItsArgumentsInOrderAndKeepsTheCallersRegisters) {
  for (uint32_t n = 0; n <= 3; ++n) {
    const uint64_t seen = m.Alloc(12);
    for (int i = 0; i < 3; ++i) m.Store<uint32_t>(seen + 4 * i, 0);
    const uint64_t thunk = BuildStub(m, "BuildRandomHookThunk", {NotingHook(m, seen), n});
    const std::vector<uint64_t> arguments(std::begin(kArguments), std::begin(kArguments) + n);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(thunk, arguments), kHookAnswer) << n;
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(m.Load<uint32_t>(seen + 4 * i), kArguments[i]) << n << " " << i;
    const X86Registers after = ReadRegisters(m);
    EXPECT_EQ(after.ecx, kMarkers.ecx) << n;
    EXPECT_EQ(after.edx, kMarkers.edx) << n;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << n;  // a plain return
  }
}

TEST_F(RandomStubTest, TheThunkBuilderRefusesFourArguments) {
  const uint64_t out = m.Alloc(256);
  EXPECT_EQ(m.Call("BuildRandomHookThunk", {0x5000000, 0x5000100, 4, out}), 0u);
}

TEST_F(RandomStubTest, ThePickerStubAnswersTheHooksResultAndKeepsEcxAndEdx) {
  const uint64_t seen = m.Alloc(12);
  const uint64_t stub = BuildStub(m, "BuildRandomPickerStub", {NotingHook(m, seen)});
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(stub, {}), kHookAnswer);
  const X86Registers after = ReadRegisters(m);
  EXPECT_EQ(after.ecx, kMarkers.ecx);
  EXPECT_EQ(after.edx, kMarkers.edx);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

// The host's list builder as far as the test needs: a frame with the count at EBP-0x14
// and the filter object in ESI, then the site; both ends of the host's test answer the
// count, the taken one marked.
TEST_F(RandomStubTest, TheListStubAddsTheHooksCountBeforeTheHostsOwnTest) {
  const uint64_t object = m.Alloc(0x100);
  const uint64_t seen = m.Alloc(8);
  const uint64_t answer = m.Alloc(4);
  const uint64_t hook = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                                      ({0xA3}).U32(static_cast<uint32_t>(seen))  // mov [seen], eax
                                      .Append(Scratch())  // a cdecl hook keeps EBP, which the add uses
                                      ({0xA1}).U32(static_cast<uint32_t>(answer))  // mov eax, [answer]
                                      ({0xC3})
                                      .bytes());
  const uint64_t stub = BuildStub(m, "BuildRandomFilterListStub", {hook, kListTaken, kListFallThrough});
  const uint64_t patch = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kListSite, stub, 10, patch})));
  m.Write(kListSite, m.Read(patch, 10));
  m.Write(kListFallThrough, Code()({0x8B, 0x45, 0xEC})({0x8B, 0xE5})({0x5D})({0xC3}).bytes());
  m.Write(kListTaken, Code()({0x8B, 0x45, 0xEC})({0x0D}).U32(kTakenMark)({0x8B, 0xE5})({0x5D})({0xC3}).bytes());
  struct Case {
    uint32_t hostCount, hookCount, result;
  };
  const Case cases[] = {{0, 0, 0}, {0, 2, 2 | kTakenMark}, {3, 0, 3 | kTakenMark}, {3, 2, 5 | kTakenMark}};
  for (const Case& c : cases) {
    m.Store<uint32_t>(answer, c.hookCount);
    const uint64_t frame = m.PutCode(Code()({0x55})({0x8B, 0xEC})({0x83, 0xEC, 0x20})  // push ebp; mov ebp, esp; sub esp, 32
                                         ({0xC7, 0x45, 0xEC}).U32(c.hostCount)        // mov dword [ebp-0x14], count
                                         ({0xBE}).U32(static_cast<uint32_t>(object))  // mov esi, object
                                         ({0xB8}).U32(static_cast<uint32_t>(kListSite))({0xFF, 0xE0})  // jmp site
                                         .bytes());
    WriteRegisters(m, kMarkers);
    const uint32_t result = static_cast<uint32_t>(m.Call(frame, {}));
    EXPECT_EQ(result, c.result) << c.hostCount << " + " << c.hookCount;
    EXPECT_EQ(m.Load<uint32_t>(seen), static_cast<uint32_t>(object));
    const X86Registers after = ReadRegisters(m);
    EXPECT_EQ(after.ecx, kMarkers.ecx);
    EXPECT_EQ(after.edx, kMarkers.edx);
    EXPECT_EQ(after.ebx, kMarkers.ebx);
    EXPECT_EQ(after.edi, kMarkers.edi);
    EXPECT_EQ(after.ebp, kMarkers.ebp);
    EXPECT_EQ(after.esi, static_cast<uint32_t>(object));
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

// The site's stock bytes and the hook's thunk behind an E9 (and a NOP) over them, the
// trampoline handed to the hook as its host function.
void HookSite(Machine& m, uint64_t site, const std::vector<uint8_t>& stock, uint32_t which, uint32_t arguments) {
  const uint64_t stockAt = m.Alloc(16);
  m.Write(stockAt, stock);
  const uint64_t trampoline =
      BuildStub(m, "BuildRandomTrampoline", {site, stockAt, static_cast<uint64_t>(stock.size())});
  m.Call("SetRandomStagesHostCall", {which, trampoline});
  const uint64_t thunk = BuildStub(m, "BuildRandomHookThunk", {m.Call("RandomStagesHook", {which}), arguments});
  std::vector<uint8_t> jump = Code()({0xE9}).U32(static_cast<uint32_t>(thunk - (site + 5))).bytes();
  jump.resize(stock.size(), 0x90);
  m.Write(site, jump);
}

TEST_F(RandomStubTest, OtherFilterValuesReachTheHostFunctionsWithTheirArguments) {
  const uint64_t seen = m.Alloc(8);
  // value→stage: the stock prologue, then the value plus 0x100.
  m.Write(kStageOfSite, Code()({0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08})  // push ebp; mov ebp, esp; mov eax, [ebp+8]
                            ({0x05}).U32(0x100)({0x5D})({0xC3})     // add eax, 0x100; pop ebp; ret
                            .bytes());
  HookSite(m, kStageOfSite, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}, 0, 1);
  // text id: the stock prologue, the flag noted, then value * 2 + flag.
  m.Write(kTextIdSite, Code()({0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08})({0xA3}).U32(static_cast<uint32_t>(seen))
                           ({0x8B, 0x4D, 0x0C})({0x89, 0x0D}).U32(static_cast<uint32_t>(seen + 4))  // the flag
                           ({0x01, 0xC0})({0x01, 0xC8})({0x5D})({0xC3})  // add eax, eax; add eax, ecx
                           .bytes());
  HookSite(m, kTextIdSite, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}, 1, 2);

  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kStageOfSite, {1370}), 1370u + 0x100);
  EXPECT_EQ(m.Call(kStageOfSite, {1360}), 43u);
  EXPECT_EQ(m.Call(kStageOfSite, {1386}), 28u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Call(kTextIdSite, {1381, 1}), 2u * 1381 + 1);
  EXPECT_EQ(m.Load<uint32_t>(seen), 1381u);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 1u);
  EXPECT_EQ(m.Call(kTextIdSite, {1381, 0}), 0x7F430001u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

// Another plug-in's jump already at the text lookup: the Random names are answered
// first, every other text id reaches that plug-in's hook with the caller's arguments.
TEST_F(RandomStubTest, AForeignJumpAtTheTextLookupStillGetsEveryOtherTextId) {
  const uint64_t seen = m.Alloc(12);
  const uint64_t foreign = NotingHook(m, seen);
  const std::vector<uint8_t> jump = Code()({0xE9}).U32(static_cast<uint32_t>(foreign - (kTextLookupSite + 5))).bytes();
  m.Write(kTextLookupSite, jump);
  HookSite(m, kTextLookupSite, jump, 2, 3);

  EXPECT_EQ(m.ReadWide(m.Call(kTextLookupSite, {7, 0x7F430003, 9})), u"AZUCHI");
  EXPECT_EQ(m.ReadWide(m.Call(kTextLookupSite, {7, 0x7F430000, 9})), u"DANGER ZONE");
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.ReadWide(m.Call(kTextLookupSite, {7, 0x7F430006, 9})), u"TITAN");
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 0u) << "the foreign hook was not reached";
  EXPECT_EQ(m.Call(kTextLookupSite, {7, 0x7F430007, 9}), kHookAnswer);
  EXPECT_EQ(m.Load<uint32_t>(seen), 7u);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 0x7F430007u);
  EXPECT_EQ(m.Load<uint32_t>(seen + 8), 9u);
}


// The stage-to-value, availability and pick hooks, each through its thunk as the host
// enters it, going on to a host stand-in (cdecl) with the caller's argument.
TEST_F(RandomStubTest, TheValueAvailabilityAndPickHooksReachTheirHostFunctionsWithTheStackBalanced) {
  struct Case {
    uint32_t which;
    std::vector<uint64_t> arguments;
  };
  m.Call("SetRandomStagesHostBase", {kHostBase});
  for (const Case& c : {Case{3, {5}}, Case{4, {5}}, Case{5, {}}}) {
    const uint32_t words = static_cast<uint32_t>(c.arguments.size());
    const StandIn host = MakeStandIn(m, words, 0);
    host.Answer(m, kHookAnswer);
    m.Call("SetRandomStagesHostCall", {c.which, host.code});
    const uint64_t thunk = BuildStub(m, "BuildRandomHookThunk", {m.Call("RandomStagesHook", {c.which}), words});
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(thunk, c.arguments), kHookAnswer) << c.which;
    EXPECT_EQ(host.Calls(m), 1u) << c.which;
    if (words != 0) EXPECT_EQ(host.Word(m, 0), 5u) << c.which;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << c.which;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

}  // namespace
}  // namespace emu
