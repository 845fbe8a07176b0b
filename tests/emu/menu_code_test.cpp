// The stage-select answers, the AZUCHI alias code and the stage-load pool chain, run as
// the host runs them.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kStageLoad = kHostBase + 0x436820;
constexpr uint32_t kText = 0x12345678;
constexpr uint32_t kFallback = 0x99;
constexpr uint32_t kAzuchi1 = 23;
constexpr uint32_t kAzuchi2 = 32;

using MenuCodeTest = X86Test;

// Each answer returns at once for its id (the full first argument compared); anything
// else reaches the code behind them.
TEST_F(MenuCodeTest, AnswersReturnForTheirIdsAndLeaveOtherIdsToTheFunctionBehind) {
  const uint64_t behind = m.PutCode(Code()({0xB8}).U32(kFallback)({0xC3}).bytes());  // mov eax, 0x99; ret
  const uint64_t answers = BuildStub(m, "BuildMenuAnswers", {kText, behind});
  const struct {
    uint32_t first, second, mask, answer;
  } cases[] = {
      {44, 0, 0xFFFFFFFF, kText},      // name
      {45, 0, 0xFF, 1},                // availability: AL
      {67, 0, 0xFFFFFFFF, 2},          // two levels
      {67, 1, 0xFFFFFFFF, kFallback},  // not for a non-zero second argument
      {43, 0, 0xFFFFFFFF, 0xCA0037},   // picture 55 of the sheet
      {7, 0, 0xFFFFFFFF, kFallback},
      {0x12C, 0, 0xFFFFFFFF, kFallback},
  };
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(answers, {c.first, c.second}) & c.mask, c.answer) << c.first << " " << c.second;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

// The map turns the shown ids into the played ones in the caller's argument and keeps EAX.
TEST_F(MenuCodeTest, TheAliasMapHandsThePlayedIdToTheFunction) {
  const uint64_t argument = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xC3}).bytes());  // mov eax, [esp+4]; ret
  const uint64_t mapped = BuildStub(m, "BuildAliasMap", {kAzuchi1, kAzuchi2, argument});
  for (const auto& [shown, played] : {std::pair{67u, kAzuchi1}, std::pair{68u, kAzuchi2}, std::pair{5u, 5u},
                                      std::pair{0x143u, 0x143u}}) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(mapped, {shown}), played) << shown;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
  const uint64_t returnsEax = m.PutCode({0xC3});
  const uint64_t keeping = BuildStub(m, "BuildAliasMap", {kAzuchi1, kAzuchi2, returnsEax});
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(keeping, {67}), kMarkers.eax);
}

// The menu opening adds its offset to the shown id in EDI and stores the played id.
TEST_F(MenuCodeTest, TheOpeningStoresThePlayedId) {
  const uint64_t opening = BuildStub(m, "BuildAliasOpening", {kAzuchi1, kAzuchi2});
  const uint64_t host = m.PutCode(Code()({0x55})              // push ebp
                                      ({0x8B, 0xEC})          // mov ebp, esp
                                      ({0x83, 0xEC, 0x20})    // sub esp, 0x20
                                      ({0xBA}).U32(opening)   // mov edx, opening
                                      ({0xFF, 0xD2})          // call edx (the site's call)
                                      ({0x8B, 0x45, 0xE4})    // mov eax, [ebp-0x1C]
                                      ({0x8B, 0xE5})          // mov esp, ebp
                                      ({0x5D})                // pop ebp
                                      ({0xC3})                // ret
                                      .bytes());
  const struct {
    uint32_t edi, eax, stored;
  } cases[] = {{60, 7, kAzuchi1}, {61, 7, kAzuchi2}, {1, 2, 3}, {0x100, 0x43, 0x143}};
  for (const auto& c : cases) {
    X86Registers registers = kMarkers;
    registers.edi = c.edi;
    registers.eax = c.eax;
    WriteRegisters(m, registers);
    EXPECT_EQ(m.Call(host, {}), c.stored) << c.edi << " " << c.eax;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

// A cdecl hook that appends {object, tag} to the record, tag = its second argument or
// a constant, then scratches every register and the flags (DF set).
Code Recorder(uint64_t record, uint64_t count, bool constantTag) {
  Code code;
  code({0x8B, 0x44, 0x24, 0x04});  // mov eax, [esp+4]
  if (constantTag) {
    code({0xB9}).U32(0xC);  // mov ecx, 0xC
  } else {
    code({0x8B, 0x4C, 0x24, 0x08});  // mov ecx, [esp+8]
  }
  return code({0x8B, 0x15}).U32(count)       // mov edx, [count]
      ({0x89, 0x04, 0xD5}).U32(record)       // mov [record + edx*8], eax
      ({0x89, 0x0C, 0xD5}).U32(record + 4)   // mov [record + 4 + edx*8], ecx
      ({0xFF, 0x05}).U32(count)              // inc dword [count]
      .Append(Scratch(true))({0xC3});        // ret
}

// The stage load enters the chain through the jump over its prologue: phase 0, the
// Crimson hook and phase 1 each get the load object in ECX, and the host's code goes on
// behind its prologue with every register and the direction flag as they came.
TEST_F(MenuCodeTest, ThePoolChainCallsBothPhasesAroundCrimsonWithTheHostsRegistersKept) {
  const uint64_t record = m.Alloc(64);
  const uint64_t count = m.Alloc(4);
  m.Store<uint32_t>(count, 0);
  const uint64_t hook = m.PutCode(Recorder(record, count, false).bytes());
  const uint64_t crimson = m.PutCode(Recorder(record, count, true).bytes());
  m.Write(kStageLoad, Code()({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18})  // the stock prologue
                          ({0x8B, 0xC1})                          // mov eax, ecx
                          ({0x8B, 0xE5})                          // mov esp, ebp
                          ({0x5D})                                // pop ebp
                          ({0xC3})                                // ret
                          .bytes());
  const uint64_t chain = BuildStub(m, "BuildPoolChain", {hook, crimson, kHostBase});
  const uint64_t patch = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kStageLoad, chain, 6, patch})));
  m.Write(kStageLoad, m.Read(patch, 6));

  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kStageLoad, {}), kMarkers.ecx);
  const X86Registers after = ReadRegisters(m);
  EXPECT_EQ(after.ecx, kMarkers.ecx);
  EXPECT_EQ(after.edx, kMarkers.edx);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(after.eflags & 0x400, 0u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ASSERT_EQ(m.Load<uint32_t>(count), 3u);
  const uint32_t expected[6] = {kMarkers.ecx, 0, kMarkers.ecx, 0xC, kMarkers.ecx, 1};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.Load<uint32_t>(record + 4 * i), expected[i]) << i;
}

}  // namespace
}  // namespace emu
