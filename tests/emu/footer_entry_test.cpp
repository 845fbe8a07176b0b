// VeskExtra's costume footer entries, built by the product's byte builders and entered as
// the host enters them: the costume screen's slot-33 function through the class table
// (this-call) and the host's text routine through the jump at its first byte (cdecl).
// The host's own code runs first on what the caller gave, then the plug-in's function
// gets the same arguments, and the host's result comes back.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kHostUpdate = kHostBase + 0x6BDAE0;
constexpr uint64_t kTextRoutine = kHostBase + 0x7C7E30;

class FooterEntryTest : public X86Test {
 protected:
  // cdecl: records its first two stack arguments and what the host left in done_ when
  // it ran, then scratches what a callee may.
  uint64_t After() {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3})
                         .U32(after_)  // mov eax, [esp+4]; mov [after], eax
                     ({0x8B, 0x44, 0x24, 0x08})({0xA3})
                         .U32(after_ + 4)  // mov eax, [esp+8]; mov [after+4], eax
                     ({0xA1})
                         .U32(done_)({0xA3})
                         .U32(after_ + 8)  // mov eax, [done]; mov [after+8], eax
                         .Append(Scratch())({0xC3})
                         .bytes());
  }

  const uint64_t seen_ = m.Alloc(8);
  const uint64_t done_ = m.Alloc(4);
  const uint64_t after_ = m.Alloc(12);
};

TEST_F(FooterEntryTest, TheSlotEntryCallsTheHostFunctionWithTheSameObjectThenThePlugIn) {
  // The host's function: records ECX, marks that it ran, returns 0x6BDA with ECX scratched.
  m.Write(kHostUpdate, Code()({0x89, 0x0D})
                           .U32(seen_)  // mov [seen], ecx
                       ({0xC7, 0x05})
                           .U32(done_)
                           .U32(1)  // mov dword [done], 1
                       ({0xB8})
                           .U32(0x6BDA)({0xB9})
                           .U32(0x5A5A5A5A)({0xC3})  // mov eax; mov ecx; ret
                           .bytes());
  const uint64_t entry = BuildStub(m, "BuildFooterUpdateEntry", {kHostUpdate, After()});
  const uint64_t table = m.Alloc(34 * 4);
  m.Store<uint32_t>(table + 33 * 4, static_cast<uint32_t>(entry));
  // The host's call through slot 33: mov ecx, object; mov eax, [table]; call [eax + 0x84]; ret.
  const uint64_t caller = m.PutCode(Code()({0xB8})
                                        .U32(static_cast<uint32_t>(table))({0xFF, 0x90})
                                        .U32(33 * 4)({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(caller, {}), 0x6BDAu);

  EXPECT_EQ(m.Load<uint32_t>(seen_), kMarkers.ecx);
  EXPECT_EQ(m.Load<uint32_t>(after_), kMarkers.ecx);
  EXPECT_EQ(m.Load<uint32_t>(after_ + 8), 1u);  // the host ran first
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(FooterEntryTest, TheTextEntryRunsTheHostRoutineThroughItsTrampolineAndKeepsTheCallersStack) {
  // The host's routine: its stock prologue (push ebp; mov ebp, esp; push -1), records its
  // two arguments, marks that it ran, and returns 0x77 with EDX and ECX scratched.
  m.Write(kTextRoutine, Code()({0x55, 0x8B, 0xEC, 0x6A, 0xFF})({0x8B, 0x45, 0x08})({0xA3})
                            .U32(seen_)  // mov eax, [ebp+8]; mov [seen], eax
                        ({0x8B, 0x45, 0x0C})({0xA3})
                            .U32(seen_ + 4)  // mov eax, [ebp+12]; mov [seen+4], eax
                        ({0xC7, 0x05})
                            .U32(done_)
                            .U32(1)                       // mov dword [done], 1
                        ({0x83, 0xC4, 0x04, 0x5D})        // add esp, 4; pop ebp
                        ({0xB8})
                            .U32(0x77)({0xBA})
                            .U32(0x5A5A5A5A)({0xB9})
                            .U32(0x5A5A5A5A)({0xC3})      // mov eax; mov edx; mov ecx; ret
                            .bytes());
  const uint64_t displaced = m.Put({0x55, 0x8B, 0xEC, 0x6A, 0xFF});
  const uint64_t trampoline = BuildStub(m, "BuildTrampoline", {displaced, 5, kTextRoutine + 5});
  const uint64_t entry = BuildStub(m, "BuildFooterTextEntry", {trampoline, After()});
  const uint64_t jump = m.Alloc(16);
  ASSERT_EQ(m.Call("BuildCostumeJumpPatch", {kTextRoutine, entry, 5, jump}), 5u);
  m.Write(kTextRoutine, m.Read(jump, 5));
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kTextRoutine, {0x11223344, 0x55667788}), 0x77u);

  EXPECT_EQ(m.Load<uint32_t>(seen_), 0x11223344u);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), 0x55667788u);
  EXPECT_EQ(m.Load<uint32_t>(after_), 0x11223344u);
  EXPECT_EQ(m.Load<uint32_t>(after_ + 4), 0x55667788u);
  EXPECT_EQ(m.Load<uint32_t>(after_ + 8), 1u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);  // the caller removes its two arguments
  EXPECT_EQ(m.Load<uint32_t>(m.EntryStackPointer() + 4), 0x11223344u);  // and finds them as it left them
  EXPECT_EQ(m.Load<uint32_t>(m.EntryStackPointer() + 8), 0x55667788u);
}

}  // namespace
}  // namespace emu
