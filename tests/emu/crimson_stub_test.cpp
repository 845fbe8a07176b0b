// The Crimson part's stubs, run as 32-bit code and entered as the host enters them: the
// name and availability stubs through the jumps over the host functions, in front of
// the Danger Zone stubs they chain behind, and the stage-load stub through the jump
// over the stage-load function, with the request in ECX.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kNameSite = kHostBase + 0x7250F0;
constexpr uint64_t kAvailabilitySite = kHostBase + 0x724D50;
constexpr uint64_t kStageLoad = kHostBase + 0x436820;
constexpr uint32_t kOtherAnswer = 0x100;  // the stand-ins' answer: the id plus this
constexpr uint32_t kIdsToTheHost[] = {0u, 1u, 42u, 45u, 0x12Cu, 0xFFFFFF2Cu};

using CrimsonStubTest = X86Test;

// The host's name function: its stock prologue, then a stand-in that notes the stack
// pointer it arrives with and answers from EAX (the id the prologue loaded).
void WriteNameFunction(Machine& m, uint64_t arrival) {
  m.Write(kNameSite, Code()({0x55})                        // push ebp
                         ({0x8B, 0xEC})                    // mov ebp, esp
                         ({0x8B, 0x45, 0x08})              // mov eax, [ebp+8]
                         ({0x89, 0x25}).U32(arrival)       // mov [arrival], esp
                         ({0x8D, 0x80}).U32(kOtherAnswer)  // lea eax, [eax + 0x100]
                         ({0x5D})                          // pop ebp
                         ({0xC3})                          // ret
                         .bytes());
}

// The host's availability function: its stock prologue, then a stand-in answering from
// ESI (loaded by the prologue) that unwinds the frame the prologue built.
void WriteAvailabilityFunction(Machine& m, uint64_t arrival) {
  m.Write(kAvailabilitySite, Code()({0x55})                        // push ebp
                                 ({0x8B, 0xEC})                    // mov ebp, esp
                                 ({0x56})                          // push esi
                                 ({0x8B, 0x75, 0x08})              // mov esi, [ebp+8]
                                 ({0x89, 0x25}).U32(arrival)       // mov [arrival], esp
                                 ({0x8D, 0x86}).U32(kOtherAnswer)  // lea eax, [esi + 0x100]
                                 ({0x5E})                          // pop esi
                                 ({0x5D})                          // pop ebp
                                 ({0xC3})                          // ret
                                 .bytes());
}

// The jump over the first five bytes of site to target, as the Crimson record writes it.
void WriteSiteJump(Machine& m, uint64_t site, uint64_t target) {
  const uint64_t patch = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {site, target, 5, patch})));
  m.Write(site, m.Read(patch, 5));
}

TEST_F(CrimsonStubTest, TheNameChainAnswers44ThenDangerZonesTextThenTheHostFunction) {
  const uint64_t arrival = m.Alloc(4);
  const uint64_t dangerZone = m.PutWide(u"THE DANGER ZONE");
  const uint64_t crimson = m.PutWide(u"THE CRIMSON");
  WriteNameFunction(m, arrival);
  const uint64_t dnzStub = BuildStub(m, "BuildDnzNameStub", {kNameSite, dangerZone});
  const uint64_t dnzJump = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildDnzNameSiteJump", {kNameSite, dnzStub, dnzJump})));
  m.Write(kNameSite, m.Read(dnzJump, 6));
  const uint64_t stub = BuildStub(m, "BuildCrimsonNameStub", {dnzStub, crimson});
  WriteSiteJump(m, kNameSite, stub);

  for (const auto& [id, text] : {std::pair<uint32_t, uint64_t>{44, crimson}, {43, dangerZone}}) {
    m.Store<uint32_t>(arrival, 0);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kNameSite, {id}), text) << id;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << id;
    EXPECT_EQ(m.Load<uint32_t>(arrival), 0u) << id << " never reaches the host function";
  }
  // 0x12C and 0xFFFFFF2C share 44's low byte: the whole argument is compared.
  for (uint32_t id : kIdsToTheHost) {
    m.Store<uint32_t>(arrival, 0);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kNameSite, {id}), static_cast<uint32_t>(id + kOtherAnswer)) << id;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << id;
    EXPECT_EQ(m.Load<uint32_t>(arrival), m.EntryStackPointer() - 4) << id;
  }
}

TEST_F(CrimsonStubTest, TheAvailabilityChainAccepts44And43AndLeavesEveryOtherIdToTheHost) {
  const uint64_t arrival = m.Alloc(4);
  WriteAvailabilityFunction(m, arrival);
  const uint64_t dnzStub = BuildStub(m, "BuildDnzAvailabilityStub", {kAvailabilitySite});
  const uint64_t dnzJump = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildDnzSiteJump", {kAvailabilitySite, dnzStub, dnzJump})));
  m.Write(kAvailabilitySite, m.Read(dnzJump, 7));
  const uint64_t stub = BuildStub(m, "BuildCrimsonAvailabilityStub", {dnzStub});
  WriteSiteJump(m, kAvailabilitySite, stub);

  for (uint32_t id : {44u, 43u}) {
    m.Store<uint32_t>(arrival, 0);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kAvailabilitySite, {id}) & 0xFF, 1u) << id;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << id;
    EXPECT_EQ(m.Load<uint32_t>(arrival), 0u) << id << " never reaches the host function";
  }
  for (uint32_t id : kIdsToTheHost) {
    m.Store<uint32_t>(arrival, 0);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kAvailabilitySite, {id}), static_cast<uint32_t>(id + kOtherAnswer)) << id;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << id;
    EXPECT_EQ(m.Load<uint32_t>(arrival), m.EntryStackPointer() - 8) << id;
  }
}

// The host's load enters the stub through the jump over its prologue: the hook gets the
// request from ECX as its cdecl argument and scratches every register and the flags;
// the host's code then runs behind its own prologue with everything as it came.
TEST_F(CrimsonStubTest, TheStageLoadStubHandsTheRequestToTheHookAndKeepsEveryRegisterAndTheFlags) {
  const uint64_t seen = m.Alloc(8);
  const uint64_t calls = m.Alloc(4);
  m.Store<uint32_t>(calls, 0);
  const uint64_t hook = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                                      ({0xA3}).U32(seen)            // mov [seen], eax
                                      ({0xFF, 0x05}).U32(calls)     // inc dword [calls]
                                      .Append(Scratch(true))({0xC3})  // ret
                                      .bytes());
  // The stock prologue, then a stand-in that notes its stack pointer and the flags it
  // arrives with (DF is the one the prologue's sub leaves as it was), answers ECX and
  // unwinds the frame.
  m.Write(kStageLoad, Code()({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18})  // the stock prologue
                          ({0x89, 0x25}).U32(seen + 4)            // mov [seen + 4], esp
                          ({0x8B, 0xC1})                          // mov eax, ecx
                          ({0x8B, 0xE5})                          // mov esp, ebp
                          ({0x5D})                                // pop ebp
                          ({0xC3})                                // ret
                          .bytes());
  const uint64_t stub = BuildStub(m, "BuildCrimsonStageLoadStub", {hook, kStageLoad});
  const uint64_t patch = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kStageLoad, stub, 6, patch})));
  m.Write(kStageLoad, m.Read(patch, 6));

  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kStageLoad, {}), kMarkers.ecx);
  EXPECT_EQ(m.Load<uint32_t>(calls), 1u);
  EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx);  // the request
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), m.EntryStackPointer() - 4 - 0x18);
  const X86Registers after = ReadRegisters(m);
  EXPECT_EQ(after.ecx, kMarkers.ecx);
  EXPECT_EQ(after.edx, kMarkers.edx);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(after.eflags & 0x400, 0u);  // the hook's DF did not come back
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
