// Danger Zone's availability stub, entered as the host's stage select enters the
// availability function: a call with the stage id as the first stack argument.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kSite = kHostBase + 0x724D50;
constexpr uint32_t kOtherAnswer = 0x100;  // the stand-in's answer: the id plus this

using DangerZoneStubTest = X86Test;

// The host function: its stock prologue, then at +7 a stand-in that notes the stack
// pointer it arrives with, answers from ESI (loaded by the prologue) and unwinds the
// frame the prologue built.
void WriteHostFunction(Machine& m, uint64_t arrival) {
  m.Write(kSite, Code()({0x55})                        // push ebp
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

TEST_F(DangerZoneStubTest, AcceptsStage43AndLeavesEveryOtherIdToTheStockFunction) {
  const uint64_t arrival = m.Alloc(4);
  WriteHostFunction(m, arrival);
  const uint64_t stub = BuildStub(m, "BuildDnzAvailabilityStub", {kSite});
  const uint64_t jump = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildDnzSiteJump", {kSite, stub, jump})));
  m.Write(kSite, m.Read(jump, 7));

  m.Store<uint32_t>(arrival, 0);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kSite, {43}) & 0xFF, 1u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  EXPECT_EQ(m.Load<uint32_t>(arrival), 0u) << "43 never reaches the host function";

  // 0x12B and 0xFFFFFF2B share 43's low byte: the whole argument is compared.
  for (uint32_t id : {0u, 1u, 42u, 44u, 0x12Bu, 0xFFFFFF2Bu}) {
    m.Store<uint32_t>(arrival, 0);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kSite, {id}), static_cast<uint32_t>(id + kOtherAnswer)) << id;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << id;
    // Behind the prologue's two pushes, as if the host function had been called itself.
    EXPECT_EQ(m.Load<uint32_t>(arrival), m.EntryStackPointer() - 8) << id;
  }
}

}  // namespace
}  // namespace emu
